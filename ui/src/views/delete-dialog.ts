// The delete dialog the page carries: one question, two answers, no keyboard or backdrop exit.

/** Asks whether to delete the named pack; answers true only for "Delete Permanently". */
export function askDeletePack(packName: string): Promise<boolean> {
  const overlay = document.getElementById('deleteModalOverlay');
  const name = overlay?.querySelector<HTMLElement>('#deletePackName');
  const confirm = overlay?.querySelector<HTMLButtonElement>('#deleteConfirmBtn');
  const cancel = overlay?.querySelector<HTMLButtonElement>('#deleteCancelBtn');
  if (!overlay || !name || !confirm || !cancel) return Promise.resolve(window.confirm('Are you sure?'));
  const returnFocus = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  name.textContent = packName;
  overlay.hidden = false;
  overlay.setAttribute('aria-hidden', 'false');
  overlay.classList.add('visible');
  cancel.focus();
  return new Promise((resolve) => {
    const finish = (answer: boolean) => {
      confirm.removeEventListener('click', onConfirm);
      cancel.removeEventListener('click', onCancel);
      overlay.hidden = true;
      overlay.setAttribute('aria-hidden', 'true');
      overlay.classList.remove('visible');
      if (returnFocus?.isConnected) returnFocus.focus();
      resolve(answer);
    };
    const onConfirm = () => finish(true);
    const onCancel = () => finish(false);
    confirm.addEventListener('click', onConfirm);
    cancel.addEventListener('click', onCancel);
  });
}

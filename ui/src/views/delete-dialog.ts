// The delete dialog: one question, two answers, no keyboard or backdrop exit.

const DIALOG_MARKUP = `
  <div class="delete-modal" role="alertdialog" aria-modal="true" aria-labelledby="deleteModalTitle">
    <h2 id="deleteModalTitle" class="delete-modal-title">Delete Pack</h2>
    <p class="delete-modal-message">Are you sure you want to permanently delete <strong id="deletePackName"></strong>?</p>
    <p class="delete-modal-warning">This will permanently remove the quiz pack and it will be lost if you do not have a backup .qvquiz file.</p>
    <div class="delete-modal-actions">
      <button type="button" id="deleteConfirmBtn" class="delete-modal-confirm">Delete Permanently</button>
      <button type="button" id="deleteCancelBtn" class="delete-modal-cancel">Cancel</button>
    </div>
  </div>`;

/** Fills the overlay when the page carries it empty. */
function dialogParts(overlay: HTMLElement) {
  if (!overlay.querySelector('#deleteConfirmBtn')) overlay.innerHTML = DIALOG_MARKUP;
  return {
    name: overlay.querySelector<HTMLElement>('#deletePackName'),
    confirm: overlay.querySelector<HTMLButtonElement>('#deleteConfirmBtn'),
    cancel: overlay.querySelector<HTMLButtonElement>('#deleteCancelBtn'),
  };
}

/** Asks whether to delete the named pack; answers true only for "Delete Permanently". */
export function askDeletePack(packName: string): Promise<boolean> {
  const overlay = document.getElementById('deleteModalOverlay');
  if (!overlay) return Promise.resolve(window.confirm('Are you sure?'));
  const { name, confirm, cancel } = dialogParts(overlay);
  if (!name || !confirm || !cancel) return Promise.resolve(window.confirm('Are you sure?'));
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

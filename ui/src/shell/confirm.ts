// The in-page confirmation dialog. It answers true only for an explicit click on the confirm
// button; every other way out, and missing markup, answers false, so a guarded action is never
// taken without a clear yes.
interface ConfirmOptions {
  title?: string;
  message?: string;
  confirmText?: string;
  cancelText?: string;
  /** The button that has the focus (so Return answers it); Cancel unless told. */
  focus?: 'confirm' | 'cancel';
}

const DEFAULTS: Required<Omit<ConfirmOptions, 'focus'>> = {
  title: 'Please confirm',
  message: 'Are you sure you want to continue?',
  confirmText: 'Continue',
  cancelText: 'Cancel',
};

// Set while a dialog is open, so a second caller closes the first (answering false) instead of
// leaving it with handlers nobody removes.
let finishOpen: ((value: boolean) => void) | null = null;

function canTakeFocus(el: Element | null): el is HTMLElement {
  return el instanceof HTMLElement && el.isConnected && el !== document.body
    && typeof el.focus === 'function' && !(el as HTMLButtonElement).disabled;
}

function text(value: unknown, fallback: string): string {
  return value === undefined || value === null ? fallback : String(value);
}

export function showQuorvaneConfirm(options: ConfirmOptions = {}): Promise<boolean> {
  const overlay = document.getElementById('confirmationModalOverlay');
  const title = document.getElementById('confirmationModalTitle');
  const message = document.getElementById('confirmationModalMessage');
  const confirmBtn = document.getElementById('confirmationModalConfirmBtn');
  const cancelBtn = document.getElementById('confirmationModalCancelBtn');
  if (!overlay || !title || !message || !confirmBtn || !cancelBtn) return Promise.resolve(false);

  finishOpen?.(false);

  const opts = options ?? {};
  const previousFocus = document.activeElement;
  // Plain text only: titles and messages often quote pack names.
  title.textContent = text(opts.title, DEFAULTS.title);
  message.textContent = text(opts.message, DEFAULTS.message);
  confirmBtn.textContent = text(opts.confirmText, DEFAULTS.confirmText);
  cancelBtn.textContent = text(opts.cancelText, DEFAULTS.cancelText);

  return new Promise<boolean>((resolve) => {
    const onConfirm = (): void => finish(true);
    const onCancel = (): void => finish(false);
    const onBackdrop = (event: MouseEvent): void => {
      if (event.target === overlay) finish(false);
    };
    const onKey = (event: KeyboardEvent): void => {
      if (event.key === 'Tab') {
        // Keep keyboard focus on the dialog's two buttons while it is open.
        event.preventDefault();
        (document.activeElement === cancelBtn ? confirmBtn! : cancelBtn!).focus();
        return;
      }
      if (event.key === 'Escape' || event.key === 'Esc') {
        // The dialog is the topmost layer: Escape closes it and nothing underneath.
        event.preventDefault();
        event.stopImmediatePropagation();
        finish(false);
      }
    };

    function finish(value: boolean): void {
      if (finishOpen !== finish) return;
      finishOpen = null;
      overlay!.hidden = true;
      overlay!.setAttribute('aria-hidden', 'true');
      confirmBtn!.removeEventListener('click', onConfirm);
      cancelBtn!.removeEventListener('click', onCancel);
      overlay!.removeEventListener('click', onBackdrop);
      document.removeEventListener('keydown', onKey, true);
      if (canTakeFocus(previousFocus)) previousFocus.focus();
      resolve(value);
    }

    finishOpen = finish;
    overlay.hidden = false;
    overlay.setAttribute('aria-hidden', 'false');
    confirmBtn.addEventListener('click', onConfirm);
    cancelBtn.addEventListener('click', onCancel);
    overlay.addEventListener('click', onBackdrop);
    document.addEventListener('keydown', onKey, true);
    (opts.focus === 'confirm' ? confirmBtn : cancelBtn).focus();
  });
}

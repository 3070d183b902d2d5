// The duplicate dialog and the drop overlay, both carried hidden by the page.

const FOCUS_CANCEL_DELAY_MS = 10;

export type DuplicateAnswer = 'replace' | 'keepBoth' | 'cancel';

function setShown(overlay: HTMLElement | null, shown: boolean): void {
  if (!overlay) return;
  overlay.hidden = !shown;
  overlay.setAttribute('aria-hidden', shown ? 'false' : 'true');
  overlay.classList.toggle('visible', shown);
}

const ANSWER_BY_BUTTON: Record<string, DuplicateAnswer> = {
  duplicateReplaceBtn: 'replace',
  duplicateKeepBothBtn: 'keepBoth',
  duplicateCancelBtn: 'cancel',
};

let answerHandler: ((answer: DuplicateAnswer) => void) | null = null;
let focusTimer: ReturnType<typeof setTimeout> | null = null;

/** Binds the dialog's three buttons once; each press goes to `onAnswer`. */
export function bindDuplicateDialog(onAnswer: (answer: DuplicateAnswer) => void): void {
  answerHandler = onAnswer;
  const overlay = document.getElementById('duplicateModalOverlay');
  if (overlay) bindButtons(overlay);
}

function bindButtons(overlay: HTMLElement): void {
  if (overlay.dataset.bound === 'true') return;
  overlay.dataset.bound = 'true';
  for (const [id, answer] of Object.entries(ANSWER_BY_BUTTON)) {
    overlay.querySelector<HTMLButtonElement>(`#${id}`)?.addEventListener('click', () => answerHandler?.(answer));
  }
  // Only the buttons answer: keys pressed in the dialog never reach the screens behind it (a
  // quiz may be running), and Tab stays among the three buttons.
  overlay.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key !== 'Tab') return;
    const buttons = Array.from(overlay.querySelectorAll<HTMLButtonElement>('button'));
    if (!buttons.length) return;
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = (at + (event.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
    event.preventDefault();
    buttons[at < 0 ? 0 : next]!.focus();
  });
}

/** Shows the dialog naming the pack (as plain text); Cancel takes the focus a moment later. */
export function showDuplicateDialog(packName: string): void {
  const overlay = document.getElementById('duplicateModalOverlay');
  if (!overlay) return;
  bindButtons(overlay);
  const name = overlay.querySelector<HTMLElement>('#duplicatePackName');
  if (name) name.textContent = packName;
  setShown(overlay, true);
  if (focusTimer !== null) clearTimeout(focusTimer);
  focusTimer = setTimeout(() => {
    focusTimer = null;
    overlay.querySelector<HTMLButtonElement>('#duplicateCancelBtn')?.focus();
  }, FOCUS_CANCEL_DELAY_MS);
}

export function hideDuplicateDialog(): void {
  if (focusTimer !== null) {
    clearTimeout(focusTimer);
    focusTimer = null;
  }
  const overlay = document.getElementById('duplicateModalOverlay');
  // A hidden button keeps no focus, so the screen behind gets its keys back.
  const focused = document.activeElement;
  if (overlay && focused instanceof HTMLElement && overlay.contains(focused)) focused.blur();
  setShown(overlay, false);
}

export function showDropOverlay(): void {
  setShown(document.getElementById('dropzoneOverlay'), true);
}

export function hideDropOverlay(): void {
  setShown(document.getElementById('dropzoneOverlay'), false);
}

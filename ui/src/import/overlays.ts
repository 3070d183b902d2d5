// The duplicate dialog and the drop overlay. Both start hidden in the page; the markup below
// fills them when the page carries them empty.

export const DUPLICATE_MARKUP = `
  <div class="duplicate-modal" role="alertdialog" aria-modal="true" aria-labelledby="duplicateModalTitle">
    <h2 id="duplicateModalTitle" class="duplicate-modal-title">Duplicate Pack Detected</h2>
    <p class="duplicate-modal-line">A quiz pack named <strong id="duplicatePackName"></strong> already exists in your library.</p>
    <p class="duplicate-modal-line">How would you like to handle this?</p>
    <div class="duplicate-modal-actions">
      <button type="button" id="duplicateReplaceBtn" class="duplicate-btn duplicate-btn-danger">Replace Existing</button>
      <button type="button" id="duplicateKeepBothBtn" class="duplicate-btn duplicate-btn-secondary">Keep Both</button>
      <button type="button" id="duplicateCancelBtn" class="duplicate-btn duplicate-btn-primary">Cancel</button>
    </div>
  </div>`;

export const DROPZONE_MARKUP = `
  <div class="dropzone-content">
    <div class="dropzone-glyph" aria-hidden="true">📦</div>
    <h2 id="dropzoneHeading" class="dropzone-heading">Drop .qvquiz package here to import!</h2>
  </div>`;

export const FOCUS_CANCEL_DELAY_MS = 10;

export type DuplicateAnswer = 'replace' | 'keepBoth' | 'cancel';

function ensureMarkup(overlay: HTMLElement, probeId: string, markup: string): void {
  if (!overlay.querySelector(`#${probeId}`)) overlay.innerHTML = markup;
}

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
  ensureMarkup(overlay, 'duplicateCancelBtn', DUPLICATE_MARKUP);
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

export function isDuplicateDialogShown(): boolean {
  const overlay = document.getElementById('duplicateModalOverlay');
  return !!overlay && !overlay.hidden;
}

export function showDropOverlay(): void {
  const overlay = document.getElementById('dropzoneOverlay');
  if (!overlay) return;
  ensureMarkup(overlay, 'dropzoneHeading', DROPZONE_MARKUP);
  setShown(overlay, true);
}

export function hideDropOverlay(): void {
  setShown(document.getElementById('dropzoneOverlay'), false);
}

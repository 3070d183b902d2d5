// The studio keeps a draft of unsaved work in Web Storage, with the picked files staged by the
// host. When the app was closed or stopped with unsaved work, the next visit to the studio
// library offers it back; throwing it away takes a second, explicit yes.
import { invokeCommand, isHostPresent, releaseStagedPath } from '../host/index';
import { showQuorvaneConfirm } from '../shell/index';
import { restoreCreatorDraft } from './editor';
import { Editor, adoptHostDraft, draftStagedPaths, draftUnsavedFiles, readDraft, removeDraft, type DraftRecord } from './state';

const RESTORE_TITLE = 'Restore unsaved quiz?';
const DISCARD_TITLE = 'Discard the unsaved quiz?';

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

function restoreOfferMessage(draft: DraftRecord): string {
  const name = draft.name || 'My Quiz Pack';
  let text = `"${name}" (${plural(draft.questions.length, 'question')}) has unsaved changes from your last session. `
    + 'Restore it in the editor?';
  const lost = draftUnsavedFiles(draft);
  if (lost > 0) {
    text += ` ${plural(lost, 'picked media file')} had not been saved and cannot come back: `
      + `pick ${lost === 1 ? 'it' : 'them'} again after restoring.`;
  }
  return text;
}

/** Removes the draft and the staged files only it named. */
function discardDraft(draft: DraftRecord): void {
  removeDraft();
  for (const path of draftStagedPaths(draft)) releaseStagedPath(path);
}

let offering = false;

/** Offers a draft that no open editor owns. Restoring is the default; discarding asks again. */
export async function offerDraftRestore(): Promise<void> {
  await draftReady;
  if (offering || Editor.hasUnsavedChanges) return;
  const draft = readDraft();
  if (!draft) return;
  offering = true;
  try {
    const restore = await showQuorvaneConfirm({
      title: RESTORE_TITLE,
      message: restoreOfferMessage(draft),
      confirmText: 'Restore draft',
      cancelText: 'Discard draft…',
      focus: 'confirm',
    });
    if (restore) {
      await restoreCreatorDraft(draft);
      return;
    }
    const discard = await showQuorvaneConfirm({
      title: DISCARD_TITLE,
      message: `"${draft.name || 'My Quiz Pack'}" and its unsaved changes will be lost for good.`,
      confirmText: 'Discard for good',
      cancelText: 'Keep the draft',
    });
    // Kept: offered again on the next visit.
    if (discard) discardDraft(draft);
  } finally {
    offering = false;
  }
}

let draftReady: Promise<void> = Promise.resolve();

/**
 * At start: the draft the host kept takes its place, then the host drops what past runs staged,
 * except the files that draft still names.
 */
export function prepareDraft(): void {
  if (!isHostPresent()) return;
  draftReady = adoptHostDraft()
    .then(() => invokeCommand('library.pruneStaging', { keep: draftStagedPaths(readDraft()) }))
    .then(() => undefined, (error) => console.error('Staged files of past runs could not be removed:', error));
}

// The studio keeps a draft of unsaved work in Web Storage. When the app was closed or crashed
// with unsaved work, the next visit to the studio library offers it back.
import { showQuorvaneConfirm } from '../shell/index';
import { restoreCreatorDraft } from './editor';
import { Editor, readDraft, removeDraft, type DraftRecord } from './state';

const RESTORE_TITLE = 'Restore unsaved quiz?';

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

function restoreOfferMessage(draft: DraftRecord): string {
  const name = draft.name || 'My Quiz Pack';
  let text = `"${name}" (${plural(draft.questions.length, 'question')}) has unsaved changes from your last session. `
    + 'Restore it in the editor?';
  const lost = draft.questions.filter((q) => typeof q._unsavedFile === 'string').length;
  if (lost > 0) {
    text += ` ${plural(lost, 'picked media file')} had not been saved and cannot come back: `
      + `pick ${lost === 1 ? 'it' : 'them'} again after restoring.`;
  }
  return text;
}

let offering = false;

/** Offers a draft that no open editor owns; declining removes it. */
export async function offerDraftRestore(): Promise<void> {
  if (offering || Editor.hasUnsavedChanges) return;
  const draft = readDraft();
  if (!draft) return;
  offering = true;
  try {
    const restore = await showQuorvaneConfirm({
      title: RESTORE_TITLE,
      message: restoreOfferMessage(draft),
      confirmText: 'Restore draft',
      cancelText: 'Discard draft',
    });
    if (restore) await restoreCreatorDraft(draft);
    else removeDraft();
  } finally {
    offering = false;
  }
}

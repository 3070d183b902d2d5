// The studio: the pack editor, its save, export and CSV load, and the draft restore offer.
import { hasBeenShown, routerHooks } from '../shell/index';
import { bindEditor } from './editor';
import { offerDraftRestore, prepareDraft } from './draft-restore';
import { exportCreatorCSV, exportCreatorPack, finalizeCreatorQuiz, importCSVToEditor } from './save';
import { CreatorUnsavedChanges } from './state';

export { CreatorUnsavedChanges } from './state';
export { openCreatorCopy, openCreatorCoverPicker, openCreatorEdit, openCreatorNew } from './editor';
export { exportCreatorPack, finalizeCreatorQuiz, importCSVToEditor } from './save';

export function init(): void {
  // The router asks before the editor is left with unsaved changes.
  routerHooks.unsavedChanges.on(() => CreatorUnsavedChanges);
  prepareDraft();
  bindEditor({
    save: (redirect) => finalizeCreatorQuiz(redirect),
    exportPack: exportCreatorPack,
    importCSV: importCSVToEditor,
    exportCSV: exportCreatorCSV,
  });
  window.addEventListener('app-navigated', (event) => {
    if ((event as CustomEvent<{ screenName?: string }>).detail?.screenName === 'studioLibrary') void offerDraftRestore();
  });
  // The studio starts after the first paint: its library may have been shown before that.
  if (hasBeenShown('studioLibrary')) void offerDraftRestore();
}

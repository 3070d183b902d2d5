// The studio: the pack editor, its save, export and CSV load, and the draft restore offer.
import { bindEditor } from './editor';
import { offerDraftRestore } from './draft-restore';
import { exportCreatorPack, finalizeCreatorQuiz, importCSVToEditor } from './save';

export { CreatorUnsavedChanges } from './state';
export { openCreatorCopy, openCreatorCoverPicker, openCreatorEdit, openCreatorNew } from './editor';
export { exportCreatorPack, finalizeCreatorQuiz, importCSVToEditor } from './save';

function init(): void {
  bindEditor({
    save: (redirect) => finalizeCreatorQuiz(redirect),
    exportPack: exportCreatorPack,
    importCSV: importCSVToEditor,
  });
  window.addEventListener('app-navigated', (event) => {
    if ((event as CustomEvent<{ screenName?: string }>).detail?.screenName === 'studioLibrary') void offerDraftRestore();
  });
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init, { once: true });
else init();

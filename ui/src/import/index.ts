// The import area. Inside the desktop app the host's drag, drop and open events are listened to
// at once (a document opened at a cold start may arrive any moment) and the duplicate dialog is
// bound; in a plain browser only the import buttons' notice is set up.
import { isHostPresent } from '../host/bridge';
import { bindImportDialog } from './flow';
import { bindOpenedFiles } from './opened';
import { isAudienceView } from '../presenter/protocol';

export { executeImport, importAndSelectPack, triggerImportFlow } from './flow';

// The audience window leaves opened documents and drops to the main window.
if (isHostPresent() && !isAudienceView()) {
  void bindOpenedFiles();
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bindImportDialog, { once: true });
  else bindImportDialog();
}

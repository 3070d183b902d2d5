// The update notice, the about dialog and the settings screen's about card.
import { AppUpdateService } from './app-update';
import { bindAboutDialog } from './diagnostics';

export { AppUpdateService } from './app-update';
export { loadDiagnosticsInfo } from './diagnostics';

/** The update notice first, then the about dialog (the main window only: the audience never checks). */
export function init(): void {
  AppUpdateService.init();
  bindAboutDialog();
}

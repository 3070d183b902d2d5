// The update notice, the about dialog and the settings screen's about card. They bind when the
// document is ready, the update notice first.
import { AppUpdateService } from './app-update';
import { bindAboutDialog } from './diagnostics';
import { isAudienceView } from '../presenter/protocol';

export { AppUpdateService } from './app-update';
export { loadDiagnosticsInfo } from './diagnostics';

function bind(): void {
  // The audience window never checks for updates; the main window does.
  if (isAudienceView()) return;
  AppUpdateService.init();
  bindAboutDialog();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bind, { once: true });
else bind();

// The update notice, the about dialog and the settings screen's about card. They bind when the
// document is ready, the update notice first.
import { AppUpdateService } from './app-update';
import { bindAboutDialog } from './diagnostics';

export { AppUpdateService } from './app-update';
export { loadDiagnosticsInfo } from './diagnostics';

function bind(): void {
  AppUpdateService.init();
  bindAboutDialog();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bind, { once: true });
else bind();

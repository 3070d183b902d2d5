// Modules of this area are imported here, in load order.
import { publish } from '../globals';
import { showToast } from './toast';
import { showQuorvaneConfirm, type ConfirmOptions } from './confirm';
import { AppRouter, showScreen, type AppRouterService } from './router';

export { showToast } from './toast';
export { showQuorvaneConfirm } from './confirm';
export { AppRouter, showScreen } from './router';
export * from './screens';

declare global {
  interface Window {
    AppRouter: AppRouterService;
    showScreen: (screenName: string, skipScroll?: boolean) => boolean;
    showQuorvaneConfirm: (options?: ConfirmOptions) => Promise<boolean>;
    showToast: (message: string) => void;
  }
}

publish({ AppRouter, showScreen, showQuorvaneConfirm, showToast });

import { bindImageFallbacks } from './images';
import { bindPendingFeatures } from './pending-features';

function bindChrome(): void {
  bindImageFallbacks();
  bindPendingFeatures();
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', bindChrome, { once: true });
} else {
  bindChrome();
}

// Modules of this area are imported here, in load order.
import { bindImageFallbacks } from './images';
import { bindPendingFeatures } from './pending-features';

export { showToast } from './toast';
export { showQuorvaneConfirm } from './confirm';
export { AppRouter, routerHooks, showScreen } from './router';
export * from './screens';

function bindChrome(): void {
  bindImageFallbacks();
  bindPendingFeatures();
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', bindChrome, { once: true });
} else {
  bindChrome();
}

// Modules of this area are imported here, in load order.
import { bindImageFallbacks } from './images';

export { showToast } from './toast';
export { showQuorvaneConfirm } from './confirm';
export { AppRouter, routerHooks, showScreen } from './router';
export * from './screens';

function bindChrome(): void {
  bindImageFallbacks();
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', bindChrome, { once: true });
} else {
  bindChrome();
}

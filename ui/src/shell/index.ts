// The shell: the screen router, its events, toasts, the confirm dialog and the chrome.
import { bindImageFallbacks } from './images';
import { AppRouter } from './router';

export { showToast } from './toast';
export { showQuorvaneConfirm } from './confirm';
export {
  AppRouter, STUDIO_LEAVE_QUESTION, hasBeenShown, isPreviewActive, onScreenView, routerHooks, showScreen,
} from './router';
export type { RouterHooks, UnsavedChangesGuard } from './router';
export * from './screens';

export function init(): void {
  bindImageFallbacks();
  AppRouter.init();
}

// The appearance area: themes, then light and dark.
import { activePackFollowers } from '../library/index';
import { onScreenView, routerHooks } from '../shell/index';
import { AppearanceService } from './appearance';
import { updateTheme } from './themes';

export { DEFAULT_THEME_ID, THEME_REGISTRY, applyTheme, initThemeSelectors, resolveTheme, updateTheme } from './themes';
export { AppearanceService } from './appearance';

/** The saved light or dark mode, applied before the first paint. */
export function applySavedAppearance(): void {
  AppearanceService.init();
}

/** The theme follows the screen and the active pack; the settings screen shows the saved mode. */
export function init(): void {
  AppearanceService.bindSelector();
  routerHooks.screenShown.on(() => updateTheme());
  activePackFollowers.theme.on(() => updateTheme());
  onScreenView('settings', () => AppearanceService.bindSelector());
}

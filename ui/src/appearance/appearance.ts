// Light, dark or system appearance of the shell: `data-appearance` on the root element.
type AppearanceMode = 'system' | 'dark' | 'light';

const STORAGE_KEY = 'app_appearance';
const MODES: readonly AppearanceMode[] = ['system', 'dark', 'light'];
const DARK_QUERY = '(prefers-color-scheme: dark)';

function isMode(value: unknown): value is AppearanceMode {
  return typeof value === 'string' && (MODES as readonly string[]).includes(value);
}

function prefersDark(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

function selector(): HTMLSelectElement | null {
  const el = document.getElementById('settingsAppearanceSelect');
  return el instanceof HTMLSelectElement ? el : null;
}

let osListenerBound = false;

export const AppearanceService = {
  getSavedAppearance(): AppearanceMode {
    try {
      const saved = window.localStorage.getItem(STORAGE_KEY);
      return isMode(saved) ? saved : 'system';
    } catch {
      return 'system';
    }
  },

  applyAppearance(mode: unknown): void {
    const chosen = isMode(mode) ? mode : 'system';
    const effective = chosen === 'system' ? (prefersDark() ? 'dark' : 'light') : chosen;
    const root = document.documentElement;
    // Only touch the attribute when it changes: no needless repaint.
    if (root.getAttribute('data-appearance') !== effective) root.setAttribute('data-appearance', effective);
  },

  setAppearance(mode: unknown): void {
    const chosen: AppearanceMode = isMode(mode) ? mode : 'system';
    try {
      window.localStorage.setItem(STORAGE_KEY, chosen);
    } catch (error) {
      console.error('Failed to save the appearance setting:', error);
    }
    AppearanceService.applyAppearance(chosen);
    const select = selector();
    if (select) select.value = chosen;
  },

  bindSelector(): void {
    const select = selector();
    if (!select) return;
    select.value = AppearanceService.getSavedAppearance();
    if (select.dataset.appearanceBound !== 'true') {
      select.dataset.appearanceBound = 'true';
      select.addEventListener('change', () => AppearanceService.setAppearance(select.value));
    }
  },

  init(): void {
    AppearanceService.applyAppearance(AppearanceService.getSavedAppearance());
    if (!osListenerBound && typeof window.matchMedia === 'function') {
      osListenerBound = true;
      const query = window.matchMedia(DARK_QUERY);
      const onChange = () => {
        if (AppearanceService.getSavedAppearance() === 'system') AppearanceService.applyAppearance('system');
      };
      if (typeof query.addEventListener === 'function') query.addEventListener('change', onChange);
      else if (typeof (query as MediaQueryList).addListener === 'function') (query as MediaQueryList).addListener(onChange);
    }
    AppearanceService.bindSelector();
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', () => AppearanceService.bindSelector(), { once: true });
    }
  },
};

// Application start-up: document-ready handlers in their fixed order, and the library start-up
// that ends on the home screen.
import { CatalogueService } from './catalogue/service';
import { provider } from './globals';
import { ActivePack, loadActivePack } from './library/active-pack';
import { quizStorage } from './library/storage';

function documentReady(): void {
  for (const name of ['AppUpdateService', 'AppearanceService:bindSelector', 'AppRouter', 'HomeService',
    'LibraryService', 'StudioLibraryService']) {
    const [service, method = 'init'] = name.split(':');
    const target = provider<Record<string, unknown>>(service);
    const fn = target?.[method];
    if (typeof fn === 'function') {
      try {
        (fn as () => void).call(target);
      } catch (error) {
        console.error(`${service}.${method} failed`, error);
      }
    }
  }
  try {
    CatalogueService.init();
  } catch (error) {
    console.error('CatalogueService.init failed', error);
  }
}

function errorJson(error: unknown): string {
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

/** The start-up failure banner: red, at the very top, above every overlay. Plain text only. */
function showInitializationError(error: unknown): void {
  const err = error as { message?: unknown; stack?: unknown } | null;
  const banner = document.createElement('div');
  banner.id = 'initializationError';
  banner.setAttribute('role', 'alert');
  banner.style.cssText = 'position:fixed;top:0;left:0;right:0;z-index:2147483647;background:#b91c1c;'
    + 'color:#fff;padding:16px 20px;font:16px/1.45 monospace;white-space:pre-wrap;max-height:60vh;overflow:auto;'
    + 'box-shadow:0 4px 16px rgba(0,0,0,.4)';
  banner.textContent = `Initialization Error:\n${errorJson(error)}\nMessage: ${String(err?.message ?? error)}`
    + `\nStack: ${String(err?.stack ?? '')}`;
  document.body.prepend(banner);
}

async function callOptional(name: string): Promise<void> {
  const fn = provider<() => unknown>(name);
  if (typeof fn === 'function') await fn();
}

/** Library first, then teams, theme selectors, the remembered pack, the theme, and home. */
async function libraryStartup(ready: Promise<void>): Promise<void> {
  try {
    await quizStorage.init();
    // The router and views bind on document ready; the first navigation must come after that.
    await ready;
    await callOptional('restoreTeams');
    await callOptional('initThemeSelectors');
    await loadActivePack();
    const name = document.getElementById('currentQuizName');
    if (name) name.textContent = ActivePack.name;
    await callOptional('updateTheme');
    provider<{ navigate(name: string): boolean }>('AppRouter')?.navigate('home');
    document.documentElement.dataset.startup = 'ready';
  } catch (error) {
    console.error('Application start-up failed', error);
    showInitializationError(error);
    document.documentElement.dataset.startup = 'failed';
  }
}

export function startApplication(): Promise<void> {
  let markReady!: () => void;
  const ready = new Promise<void>((resolve) => {
    markReady = resolve;
  });
  // The library starts opening at once; the document-ready handlers run while it waits.
  const started = libraryStartup(ready);
  const run = (): void => {
    documentReady();
    markReady();
  };
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', run, { once: true });
  } else {
    run();
  }
  return started;
}

// Application start-up: document-ready handlers in their fixed order, and the library start-up
// that ends on the home screen.
import { AppearanceService } from './appearance/appearance';
import { initThemeSelectors, updateTheme } from './appearance/themes';
import { CatalogueService } from './catalogue/service';
import { ActivePack, loadActivePack } from './library/active-pack';
import { quizStorage } from './library/storage';
import { restoreTeams } from './presentation/results/teams';
import { AppRouter } from './shell/router';
import { HomeService, LibraryService, StudioLibraryService } from './views/services';

/** The document-ready handlers, in their fixed order; one failing never stops the next. */
const DOCUMENT_READY: ReadonlyArray<[string, () => void]> = [
  ['AppearanceService.bindSelector', () => AppearanceService.bindSelector()],
  ['AppRouter.init', () => AppRouter.init()],
  ['HomeService.init', () => HomeService.init()],
  ['LibraryService.init', () => LibraryService.init()],
  ['StudioLibraryService.init', () => StudioLibraryService.init()],
  ['CatalogueService.init', () => CatalogueService.init()],
];

function documentReady(): void {
  for (const [label, run] of DOCUMENT_READY) {
    try {
      run();
    } catch (error) {
      console.error(`${label} failed`, error);
    }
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

/** Library first, then teams, theme selectors, the remembered pack, the theme, and home. */
async function libraryStartup(ready: Promise<void>): Promise<void> {
  try {
    await quizStorage.init();
    // The router and views bind on document ready; the first navigation must come after that.
    await ready;
    restoreTeams();
    initThemeSelectors();
    await loadActivePack();
    const name = document.getElementById('currentQuizName');
    if (name) name.textContent = ActivePack.name;
    await updateTheme();
    AppRouter.navigate('home');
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

// Application start-up: each area's `init` in the stated order, and the library start-up that
// ends on the home screen. Areas bind nothing when imported; this file is the one place that
// decides when each starts. What the document's load does not wait for is `later.ts`, a chunk of
// its own that is imported once the document has loaded; home is shown after it has started.
import * as appearance from './appearance/index';
import * as importArea from './import/index';
import { ActivePack, loadActivePack, quizStorage } from './library/index';
import * as shell from './shell/index';

type Step = readonly [string, () => void];
type Later = typeof import('./later');

/**
 * What cannot wait for the document: the saved light or dark mode before the first paint, and
 * the host's opened-document events (a document opened at a cold start may arrive any moment).
 */
const AT_LOAD: readonly Step[] = [
  ['appearance.applySavedAppearance', appearance.applySavedAppearance],
  ['import.listenForOpenedFiles', importArea.listenForOpenedFiles],
];

/**
 * The entry's areas once the document is ready, lower layers first, so an area's
 * listeners are subscribed before anything above it can announce. One failing never stops the
 * next. The areas of `later.ts` start after these and before the home screen is shown.
 */
const AT_READY: readonly Step[] = [
  ['shell.init', shell.init],
  ['appearance.init', appearance.init],
  ['import.init', importArea.init],
];

/**
 * Runs `run` in a task of its own after the document's load event: never inside the load it
 * would otherwise delay, and as a rule after the first paint (the window paints while the first
 * screen's pictures still arrive). A message, not a timer or a frame, so a page whose clock is
 * stopped (or a window that does not paint) still starts.
 */
function afterLoad(run: () => void): void {
  const soon = (): void => {
    const channel = new MessageChannel();
    channel.port1.onmessage = (): void => {
      channel.port1.close();
      run();
    };
    channel.port2.postMessage(null);
  };
  if (document.readyState === 'complete') soon();
  else window.addEventListener('load', soon, { once: true });
}

function runSteps(steps: readonly Step[]): void {
  for (const [label, run] of steps) {
    try {
      run();
    } catch (error) {
      console.error(`${label} failed`, error);
    }
    performance.mark(`qv:${label}`);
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

/**
 * Library first, then the later areas, teams, theme selectors, the remembered pack, the theme,
 * and home: the home screen comes up with every area started.
 */
async function libraryStartup(ready: Promise<void>, later: Promise<Later>): Promise<void> {
  try {
    await quizStorage.init();
    performance.mark('qv:library-open');
    // The areas start on document ready; the first navigation must come after that.
    await ready;
    const areas = await later;
    areas.restoreTeams();
    appearance.initThemeSelectors();
    await loadActivePack();
    const name = document.getElementById('currentQuizName');
    if (name) name.textContent = ActivePack.name;
    await appearance.updateTheme();
    shell.AppRouter.navigate('home');
    performance.mark('qv:home');
    document.documentElement.dataset.startup = 'ready';
    // A night the app did not end (a crash, a kill) is offered back once the app is up.
    void areas.offerNightResume();
  } catch (error) {
    console.error('Application start-up failed', error);
    showInitializationError(error);
    document.documentElement.dataset.startup = 'failed';
  }
}

/**
 * The style sheet of the areas in `later.ts`, which the build names in the document (a page
 * without it has every sheet already). Resolves once the sheet applies.
 */
export function loadLaterSheet(): Promise<void> {
  const href = document.querySelector<HTMLMetaElement>('meta[name="qv-later-sheet"]')?.content;
  if (!href) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = href;
    link.addEventListener('load', () => resolve(), { once: true });
    link.addEventListener('error', () => reject(new Error(`The style sheet ${href} could not be loaded.`)), { once: true });
    document.head.append(link);
  });
}

/**
 * Imports `later.ts` and its style sheet once the document has loaded, starts its areas and
 * publishes its names.
 */
function loadLater(): Promise<Later> {
  return new Promise<void>((resolve) => afterLoad(resolve))
    .then(() => Promise.all([import('./later'), loadLaterSheet()]))
    .then(([later]) => {
      performance.mark('qv:later-loaded');
      runSteps(later.INITS);
      later.publishLaterGlobals();
      return later;
    });
}

export function startApplication(): Promise<void> {
  let markReady!: () => void;
  const ready = new Promise<void>((resolve) => {
    markReady = resolve;
  });
  runSteps(AT_LOAD);
  const later = loadLater();
  // A failed import is reported by the start-up that awaits it, not as an unhandled rejection.
  later.catch(() => undefined);
  // The library starts opening at once; the areas' inits run while it waits.
  const started = libraryStartup(ready, later);
  const run = (): void => {
    runSteps(AT_READY);
    markReady();
  };
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', run, { once: true });
  } else {
    run();
  }
  return started;
}

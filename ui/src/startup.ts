// Application start-up: each area's `init` in the stated order, and the library start-up that
// ends on the home screen. Areas bind nothing when imported; this file is the one place that
// decides when each starts.
import * as about from './about/index';
import * as appearance from './appearance/index';
import * as catalogue from './catalogue/index';
import * as importArea from './import/index';
import { ActivePack, loadActivePack, quizStorage } from './library/index';
import * as presentation from './presentation/index';
import * as presenter from './presenter/index';
import * as room from './room/index';
import * as sheets from './sheets/index';
import * as shell from './shell/index';
import * as studio from './studio/index';
import * as views from './views/index';

type Step = readonly [string, () => void];

/**
 * What cannot wait for the document: the saved light or dark mode before the first paint, and
 * the host's opened-document events (a document opened at a cold start may arrive any moment).
 */
const AT_LOAD: readonly Step[] = [
  ['appearance.applySavedAppearance', appearance.applySavedAppearance],
  ['import.listenForOpenedFiles', importArea.listenForOpenedFiles],
];

/**
 * Each area's init once the document is ready, lower layers first, so an area's listeners are
 * subscribed before anything above it can announce. One failing never stops the next.
 */
const AT_READY: readonly Step[] = [
  ['shell.init', shell.init],
  ['appearance.init', appearance.init],
  ['presentation.init', presentation.init],
  ['room.init', room.init],
  ['sheets.init', sheets.init],
  ['import.init', importArea.init],
  // The studio listens for the first visit to its library (to offer a draft back) at once.
  ['studio.init', studio.init],
  ['views.init', views.init],
];

/**
 * What the first screen does not need, started once it has been painted: the presenter view,
 * the update check (and the about dialog) and the catalogue. Nothing below them announces
 * anything at start-up that they would miss, and each only binds its own controls.
 */
const AFTER_FIRST_PAINT: readonly Step[] = [
  ['presenter.init', presenter.init],
  ['about.init', about.init],
  ['catalogue.init', catalogue.init],
];

/**
 * Runs `run` in a task of its own after the next frame or the document's load, whichever comes
 * first: after the first paint, and never inside the load it would otherwise delay. A message,
 * not a timer, so a page whose clock is stopped (or a window that does not paint) still starts.
 */
function afterFirstPaint(run: () => void): void {
  let done = false;
  const soon = (): void => {
    const channel = new MessageChannel();
    channel.port1.onmessage = (): void => {
      channel.port1.close();
      if (done) return;
      done = true;
      run();
    };
    channel.port2.postMessage(null);
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(soon);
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
 * Library first, then teams, theme selectors, the remembered pack, the theme, and home. The page
 * counts as started once the work after the first paint has run too.
 */
async function libraryStartup(ready: Promise<void>, painted: Promise<void>): Promise<void> {
  try {
    await quizStorage.init();
    performance.mark('qv:library-open');
    // The areas start on document ready; the first navigation must come after that.
    await ready;
    presentation.restoreTeams();
    appearance.initThemeSelectors();
    await loadActivePack();
    const name = document.getElementById('currentQuizName');
    if (name) name.textContent = ActivePack.name;
    await appearance.updateTheme();
    shell.AppRouter.navigate('home');
    performance.mark('qv:home');
    await painted;
    document.documentElement.dataset.startup = 'ready';
    // A night the app did not end (a crash, a kill) is offered back once the app is up.
    void presentation.offerNightResume();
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
  let markPainted!: () => void;
  const painted = new Promise<void>((resolve) => {
    markPainted = resolve;
  });
  runSteps(AT_LOAD);
  // The library starts opening at once; the areas' inits run while it waits.
  const started = libraryStartup(ready, painted);
  const run = (): void => {
    runSteps(AT_READY);
    markReady();
    afterFirstPaint(() => {
      runSteps(AFTER_FIRST_PAINT);
      markPainted();
    });
  };
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', run, { once: true });
  } else {
    run();
  }
  return started;
}

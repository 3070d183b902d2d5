// Every name the UI document shares through `window`, and who needs it. Inside the bundle the
// areas import each other as modules; nothing here is read back by the bundle except the two
// names other scripts write (QuorvaneHost, QuorvaneGeneratedPacks). The names of the part that
// loads after the first paint are published by `later.ts` when it has loaded.
import { ActivePack, loadQuizPackById } from './library/index';
import { BrowserStorageDriver } from './library/index';
import { quizStorage } from './library/index';
import { AppearanceService } from './appearance/index';
import { applyTheme, updateTheme } from './appearance/index';
import type { QuorvaneHostApi } from './host/index';
import { importAndSelectPack } from './import/index';
import type { LaterGlobals } from './later';
import { showQuorvaneConfirm } from './shell/index';
import { AppRouter, showScreen } from './shell/index';
import { showToast } from './shell/index';

/** Names the page publishes. */
const PUBLISHED = {
  // The product's own published operations: the screen switch and the theme.
  showScreen,
  updateTheme,
  applyTheme,
  // Tests of the real app (browser and desktop end-to-end) drive and observe the page with these.
  AppRouter,
  quizStorage,
  BrowserStorageDriver,
  AppearanceService,
  ActivePack,
  loadQuizPackById,
  importAndSelectPack,
  showToast,
  showQuorvaneConfirm,
};

type Published = typeof PUBLISHED;

declare global {
  interface Window extends Published, LaterGlobals {
    /** Written by the desktop host's user script at document start; absent in a plain browser. */
    QuorvaneHost?: QuorvaneHostApi;
    /** Written by the generated assets/packs/bundled-packs.js, loaded just before the bundle. */
    QuorvaneGeneratedPacks?: unknown;
    /**
     * The pack service base address: a page setting that the host, a test or an embedding page
     * may set before the UI loads; the catalogue's configuration sets the vendor's otherwise.
     */
    QV_SERVER_URL?: string;
  }
}

/** Puts the first screen's names on `window`; the entry point calls it once, before start-up. */
export function publishGlobals(): void {
  Object.assign(window, PUBLISHED);
}

// Every name the UI document shares through `window`, and who needs it. Inside the bundle the
// areas import each other as modules; nothing here is read back by the bundle except the two
// names other scripts write (QuorvaneHost, QuorvaneGeneratedPacks).
import { ActivePack, loadQuizPackById } from './library/active-pack';
import { BrowserStorageDriver } from './library/browser-driver';
import { quizStorage } from './library/storage';
import { AppearanceService } from './appearance/appearance';
import { applyTheme, updateTheme } from './appearance/themes';
import type { QuorvaneHostApi } from './host/bridge';
import { importAndSelectPack } from './import/flow';
import { PresentationState, setPresentationPack } from './presentation/flow/state';
import { updateQuizMetadataUI } from './presentation/flow/flow';
import { showQuorvaneConfirm } from './shell/confirm';
import { AppRouter, showScreen } from './shell/router';
import { showToast } from './shell/toast';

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
  PresentationState,
  setPresentationPack,
  updateQuizMetadataUI,
};

type Published = typeof PUBLISHED;

declare global {
  interface Window extends Published {
    /** Written by the desktop host's user script at document start; absent in a plain browser. */
    QuorvaneHost?: QuorvaneHostApi;
    /** Written by the generated assets/packs/bundled-packs.js, loaded just before the bundle. */
    QuorvaneGeneratedPacks?: unknown;
  }
}

/** Puts the published names on `window`; the entry point calls it once, after every area has loaded. */
export function publishGlobals(): void {
  Object.assign(window, PUBLISHED);
}

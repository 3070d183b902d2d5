// Every name the UI document shares through `window`, and who needs it. Inside the bundle the
// areas import each other as modules; nothing here is read back by the bundle except the two
// names other scripts write (QuorvaneHost, QuorvaneGeneratedPacks).
import { ActivePack, loadQuizPackById } from './library/index';
import { BrowserStorageDriver } from './library/index';
import { quizStorage } from './library/index';
import { AppearanceService } from './appearance/index';
import { applyTheme, updateTheme } from './appearance/index';
import type { QuorvaneHostApi } from './host/index';
import { importAndSelectPack } from './import/index';
import {
  continueAfterScoreEntry, continueQuiz, openHelp, playAgain, renderQuestion, returnToStart, updateQuizMetadataUI,
} from './presentation/index';
import { registerStudioRows, startPreviewMode } from './presentation/index';
import { PresentationState, roundQuestions, setPresentationPack, totalRounds } from './presentation/index';
import { TimerState, skipSplash, stopTimer } from './presentation/index';
import { revealAllAnswers, revealNextAnswer, reviewAnswers, showAnswers } from './presentation/index';
import { Fireworks } from './presentation/index';
import { showScoreEntry } from './presentation/index';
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
  // The browser tests of the presentation hand it a pack held in memory and step a night
  // through its screens with these, and watch the clock and the fireworks.
  PresentationState,
  setPresentationPack,
  updateQuizMetadataUI,
  renderQuestion,
  continueQuiz,
  continueAfterScoreEntry,
  playAgain,
  returnToStart,
  openHelp,
  roundQuestions,
  totalRounds,
  TimerState,
  skipSplash,
  stopTimer,
  showAnswers,
  revealNextAnswer,
  revealAllAnswers,
  reviewAnswers,
  showScoreEntry,
  Fireworks,
  // The studio preview's tests stand in for the studio's rows (the studio registers its own).
  startPreviewMode,
  registerStudioRows,
};

type Published = typeof PUBLISHED;

declare global {
  interface Window extends Published {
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

/** Puts the published names on `window`; the entry point calls it once, after every area has loaded. */
export function publishGlobals(): void {
  Object.assign(window, PUBLISHED);
}

// What the document's load does not wait for: the quiz night, the presenter view, the room,
// answer sheets, about and updates, the catalogue, the studio, and the views of the home, library
// and studio library screens. The build makes this module and what only it imports a chunk of
// its own, which `startup.ts` imports after the document's load, so none of it is fetched,
// parsed or run before the first paint; home is shown only once these areas have started.
import * as about from './about/index';
import * as catalogue from './catalogue/index';
import * as presentation from './presentation/index';
import {
  continueAfterScoreEntry, continueQuiz, openHelp, playAgain, renderQuestion, returnToStart, updateQuizMetadataUI,
} from './presentation/index';
import { registerStudioRows, startPreviewMode } from './presentation/index';
import { PresentationState, roundQuestions, setPresentationPack, totalRounds } from './presentation/index';
import { TimerState, skipSplash, stopTimer } from './presentation/index';
import { revealAllAnswers, revealNextAnswer, reviewAnswers, showAnswers } from './presentation/index';
import { Fireworks } from './presentation/index';
import { showScoreEntry } from './presentation/index';
import * as presenter from './presenter/index';
import * as room from './room/index';
import * as sheets from './sheets/index';
import * as studio from './studio/index';
import * as views from './views/index';

export { offerNightResume, restoreTeams } from './presentation/index';

/** Names of this part of the page on `window`, published once it has loaded. */
const LATER_GLOBALS = {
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

export type LaterGlobals = typeof LATER_GLOBALS;

/**
 * Each area's init, lower layers first. The first screen's areas started before them and
 * nothing they announce was missed: the library opens and home is shown only after these ran.
 */
export const INITS: readonly (readonly [string, () => void])[] = [
  ['presentation.init', presentation.init],
  ['presenter.init', presenter.init],
  ['room.init', room.init],
  ['sheets.init', sheets.init],
  ['about.init', about.init],
  ['catalogue.init', catalogue.init],
  ['studio.init', studio.init],
  ['views.init', views.init],
];

export function publishLaterGlobals(): void {
  Object.assign(window, LATER_GLOBALS);
}

/** The audience screen only draws what the main window sends: no library, no opened documents. */
export function startAudienceWindow(): void {
  presenter.startAudience();
  room.initRoomWindow();
}

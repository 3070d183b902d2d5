// Presentation flow, question display, media and timers.
import { publish } from '../../globals';
import {
  PresentationState, clearRoundScores, isLastRound, nextPlayableRound, roundQuestions, setPresentationPack, totalRounds,
} from './state';
import { cleanFileName, formatAudioTime, getCategoryIcon, validateMediaFile } from './media-utils';
import { playTone } from './tones';
import {
  TimerState, addTimerSeconds, skipSplash, startTimer, stopTimer, toggleSplashPause, toggleTimer, triggerQuestionFlow,
  updateTimerUI, cancelCountdown,
} from './timers';
import { audioElement, bindAudioPlayer, clearAudioSource, renderMedia, renderQuestionContent } from './question';
import { endPreview, exitPreviewMode, startPreviewMode, toggleFullscreen } from './preview';
import {
  bindFlow, closeHelp, continueAfterScoreEntry, continueQuiz, nextQuestion, openHelp, playAgain, previousQuestion,
  renderQuestion, returnToStart, updateQuizMetadataUI,
} from './flow';

declare global {
  interface Window {
    renderQuestion: typeof renderQuestion;
    nextQuestion: typeof nextQuestion;
    previousQuestion: typeof previousQuestion;
    returnToStart: typeof returnToStart;
    startPreviewMode: typeof startPreviewMode;
    toggleFullscreen: typeof toggleFullscreen;
    updateQuizMetadataUI: typeof updateQuizMetadataUI;
    continueQuiz: typeof continueQuiz;
    continueAfterScoreEntry: typeof continueAfterScoreEntry;
    playAgain: typeof playAgain;
    playTone: typeof playTone;
    stopTimer: typeof stopTimer;
    audioPlayer: HTMLAudioElement | null;
  }
}

publish({
  PresentationState, roundQuestions, totalRounds, isLastRound, nextPlayableRound, setPresentationPack, clearRoundScores,
  cleanFileName, validateMediaFile, formatAudioTime, getCategoryIcon, playTone,
  TimerState, startTimer, stopTimer, updateTimerUI, toggleTimer, addTimerSeconds, triggerQuestionFlow,
  toggleSplashPause, skipSplash, cancelCountdown,
  renderQuestion, renderQuestionContent, renderMedia, clearAudioSource,
  nextQuestion, previousQuestion, continueQuiz, continueAfterScoreEntry, playAgain, returnToStart,
  updateQuizMetadataUI, startPreviewMode, exitPreviewMode, endPreview, toggleFullscreen, openHelp, closeHelp,
});

// Live views of state for areas that do not hold the state object. A value assigned from
// outside (a stand-in) takes the place of the live one.
function liveGlobal(name: string, read: () => unknown): void {
  let assigned: unknown;
  Object.defineProperty(window, name, {
    configurable: true,
    get: () => (assigned !== undefined ? assigned : read()),
    set: (value: unknown) => { assigned = value; },
  });
}
liveGlobal('isPreviewMode', () => PresentationState.isPreviewMode);
liveGlobal('audioPlayer', () => audioElement());

function init(): void {
  bindAudioPlayer();
  bindFlow();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init, { once: true });
else init();

// Presentation flow, question display, media and timers.
import { bindAudioPlayer } from './question';
import { bindFlow } from './flow';

export { PresentationState, roundQuestions, setPresentationPack, totalRounds } from './state';
export { continueAfterScoreEntry, continueQuiz, nextQuestion, playAgain, renderQuestion, returnToStart,
  updateQuizMetadataUI } from './flow';
export { registerStudioRows, startPreviewMode, exitPreviewMode, toggleFullscreen } from './preview';
export { validateMediaFile } from './media-utils';
export { playTone } from './tones';
export { stopTimer } from './timers';

function init(): void {
  bindAudioPlayer();
  bindFlow();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init, { once: true });
else init();

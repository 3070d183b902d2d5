// Presentation flow, question display, media and timers.
import { activePackFollowers } from '../../library/index';
import { routerHooks } from '../../shell/index';
import { bindAudioPlayer } from './question';
import { bindFlow, stopQuizSound, updateQuizMetadataUI } from './flow';
import { PresentationState, setPresentationPack } from './state';

export { PresentationState, roundQuestions, roundSpans, setPresentationPack, totalRounds } from './state';
export { continueAfterScoreEntry, continueQuiz, nextQuestion, openHelp, playAgain, renderQuestion, returnToStart,
  updateQuizMetadataUI } from './flow';
export { registerStudioRows, startPreviewMode, exitPreviewMode, toggleFullscreen } from './preview';
export {
  audioElement, currentClipSource, drawClipDuration, drawClipProgress, drawClipReset, drawQuestion, pictureFailure, showPicture,
} from './question';
export { drawBreak } from './flow';
export { AUDIO_EXTENSIONS, AUDIO_LIMIT, IMAGE_EXTENSIONS, IMAGE_LIMIT, cleanFileName, validateMediaFile } from './media-utils';
export { playTone, setToneSink } from './tones';
export {
  TimerState, drawAudioWait, drawSplash, drawTimerPaused, drawTimerSize, hideTimerWidget, showTimerFace, skipSplash, stopTimer,
} from './timers';

/** Binds the flow's controls and follows the active pack and the router. */
export function initFlow(): void {
  bindAudioPlayer();
  bindFlow();
  activePackFollowers.handedOver.on(({ questions, name, packId }) => setPresentationPack(questions, name, packId));
  activePackFollowers.roundOverview.on(updateQuizMetadataUI);
  routerHooks.previewActive.on(() => PresentationState.isPreviewMode);
  // Abandoning a running quiz ends its clock and its sound.
  routerHooks.quizAbandoned.on(stopQuizSound);
}

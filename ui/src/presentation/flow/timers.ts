// The question timer, the audio delay before a clip question's timer, and the get-ready
// countdown. At most one of their three ticks runs at a time: the countdown stops the other two
// before it starts, and each of those two stops the other first.
import { NO_QUESTIONS, PresentationState, roundQuestions } from './state';
import { byId, isTimerMode, setHidden, setText, showScreen, toast } from './dom';
import { readWholeNumber } from './media-utils';
import { playTone } from './tones';
import { flowSteps } from './steps';
import { nightChanged } from './changes';

const RING_CIRCUMFERENCE = 282.74;

export const TimerState = {
  timerSeconds: 30,
  timeLeft: 30,
  timerPaused: false,
  splashPaused: false,
  /** Whether the question timer's tick runs (paused or not). */
  running: false,
  /** The audio delay's count ("Wait n") while it runs, else null. */
  waiting: null as number | null,
  /** The get-ready countdown's number while it runs, else null. */
  splashCount: null as number | null,
  /** Whether the timer on show is drawn large (the setup screen's "Large timer"). */
  large: false,
};

let questionTick: number | null = null;
let audioDelayTick: number | null = null;
let countdownTick: number | null = null;
let clipEndHook: (() => void) | null = null;
let pulseTimeout: number | null = null;

function clearTick(id: number | null): null {
  if (id !== null) window.clearInterval(id);
  return null;
}

function timerWidget(): HTMLElement | null {
  return byId('timerContainer');
}

/**
 * Marks the question timer paused or running, for both screens: the button's label, the widget's
 * class, and PAUSED where "SECONDS" stands under the count.
 */
export function drawTimerPaused(paused: boolean): void {
  setText('timerPlayPauseBtn', paused ? '▶' : '⏸');
  const widget = timerWidget();
  widget?.classList.toggle('qs-timer--paused', paused);
  const caption = widget?.querySelector('.qs-timer-caption');
  if (caption) caption.textContent = paused ? 'PAUSED' : 'SECONDS';
}

function setPauseLabel(): void {
  drawTimerPaused(TimerState.timerPaused);
}

/** Draws the timer large (the setup screen's "Large timer"): at least 15 % of the screen's height. */
export function drawTimerSize(large: boolean): void {
  timerWidget()?.classList.toggle('qs-timer--large', large);
}

/** Reads the "Large timer" choice when a timer is shown, as the other settings are read. */
function applyTimerSize(): void {
  TimerState.large = byId<HTMLInputElement>('largeTimerInput')?.checked === true;
  drawTimerSize(TimerState.large);
}

function ringOffset(offset: number): void {
  const circle = byId('timerIndicatorCircle');
  if (circle) circle.style.strokeDashoffset = String(offset);
}

/**
 * Marks the audio delay on the timer and the clip's player: the timer reads as waiting (no ghost
 * of a count), and the player as about to play, with the seconds left (`left` null ends it).
 */
function showCued(widget: HTMLElement | null, left: number | null): void {
  widget?.classList.toggle('qs-timer--waiting', left !== null);
  byId('musicControls')?.classList.toggle('qs-audio--cued', left !== null);
  const time = byId('audioCurrentTime');
  if (!time) return;
  if (left === null) delete time.dataset.cue;
  else time.dataset.cue = String(left);
}

/** Hides the timer widget and the wait message (the drawing side of a stop). */
export function hideTimerWidget(): void {
  setHidden(byId('waitMessage'), true);
  const widget = timerWidget();
  showCued(widget, null);
  setHidden(widget, true);
}

/** Stops the question timer and the audio delay, drops the clip-end hook and hides the widget. */
export function stopTimer(): void {
  questionTick = clearTick(questionTick);
  audioDelayTick = clearTick(audioDelayTick);
  clipEndHook = null;
  hideTimerWidget();
  TimerState.running = false;
  TimerState.waiting = null;
  nightChanged();
}

/** Draws the question timer's number and ring at `timeLeft` of `timerSeconds` seconds. */
function drawTimerFace(timeLeft: number, timerSeconds: number): void {
  const text = byId('timerText');
  if (text) {
    text.textContent = String(timeLeft);
    // The last five seconds: the count, the ring and a beating halo in the theme's expiry colour.
    const urgent = timeLeft <= 5;
    text.style.color = urgent ? 'var(--timer-urgent-text, var(--timer-expire, #ef4444))' : 'var(--ink, #17232b)';
    text.classList.toggle('qs-timer-text--urgent', urgent);
    timerWidget()?.classList.toggle('qs-timer--urgent', urgent);
    if (urgent) {
      text.classList.add('qs-timer-text--pulse');
      if (pulseTimeout !== null) window.clearTimeout(pulseTimeout);
      pulseTimeout = window.setTimeout(() => {
        pulseTimeout = null;
        text.classList.remove('qs-timer-text--pulse');
      }, 150);
    }
  }
  ringOffset(RING_CIRCUMFERENCE * (1 - timeLeft / (timerSeconds || 1)));
}

/** Shows the running question timer alone (no audio wait) at `timeLeft` of `timerSeconds`. */
export function showTimerFace(timeLeft: number, timerSeconds: number): void {
  setHidden(byId('waitMessage'), true);
  const widget = timerWidget();
  showCued(widget, null);
  setHidden(widget, false);
  drawTimerFace(timeLeft, timerSeconds);
}

/** Redraws the number and the ring of the question timer. */
export function updateTimerUI(): void {
  drawTimerFace(TimerState.timeLeft, TimerState.timerSeconds);
  nightChanged();
}

function questionTimerTick(): void {
  if (TimerState.timerPaused) return;
  TimerState.timeLeft -= 1;
  updateTimerUI();
  const left = TimerState.timeLeft;
  if (left === 3 || left === 2 || left === 1) playTone(1000, 0.05, 0.08);
  if (left <= 0) {
    stopTimer();
    // A studio preview has no round to end: its timer simply runs out on the question.
    if (PresentationState.isPreviewMode) return;
    flowSteps.nextQuestion(true);
  }
}

/** Starts the question timer from the setting (timer mode only). */
export function startTimer(): void {
  stopTimer();
  if (!isTimerMode()) return;
  const seconds = readWholeNumber(byId<HTMLInputElement>('timerSecondsInput')?.value, 30);
  TimerState.timerSeconds = seconds;
  TimerState.timeLeft = seconds;
  TimerState.timerPaused = false;
  setPauseLabel();
  applyTimerSize();
  setHidden(timerWidget(), false);
  questionTick = window.setInterval(questionTimerTick, 1000);
  TimerState.running = true;
  updateTimerUI();
}

/** Pauses or resumes the question timer (also flips while only the audio delay shows). */
export function toggleTimer(): void {
  TimerState.timerPaused = !TimerState.timerPaused;
  setPauseLabel();
  nightChanged();
}

/** Adds ten seconds; a total it passes grows with it so the ring shows full. */
export function addTimerSeconds(): void {
  TimerState.timeLeft += 10;
  if (TimerState.timeLeft > TimerState.timerSeconds) TimerState.timerSeconds = TimerState.timeLeft;
  updateTimerUI();
}

/** Whether the question timer's tick is running. */
function isQuestionTimerRunning(): boolean {
  return questionTick !== null;
}

/**
 * Counts "Wait 3" down before a clip question, plays the clip, and starts the question timer once
 * the clip has ended. `play` starts the clip and resolves false when it was refused.
 */
/**
 * Draws the audio delay: the widget waiting with its speaker, and "Wait {count}"; a count of 0 is
 * the clip playing after the delay (the speaker alone, the timer starts when the clip ends).
 */
export function drawAudioWait(count: number): void {
  const widget = timerWidget();
  widget?.classList.remove('qs-timer--urgent');
  const text = byId('timerText');
  if (text) {
    text.textContent = '🔊';
    text.style.color = 'var(--orange, #e85d33)';
    text.classList.remove('qs-timer-text--urgent', 'qs-timer-text--pulse');
  }
  ringOffset(0);
  setHidden(widget, false);
  showCued(widget, count > 0 ? count : null);
  const wait = byId('waitMessage');
  if (wait) wait.textContent = `Wait ${count}`;
  setHidden(wait, count <= 0);
}

export function startAudioDelay(play: () => Promise<boolean>): void {
  stopTimer();
  applyTimerSize();
  let count = 3;
  TimerState.waiting = count;
  drawAudioWait(count);
  audioDelayTick = window.setInterval(() => {
    count -= 1;
    if (count > 0) {
      drawAudioWait(count);
      TimerState.waiting = count;
      nightChanged();
      return;
    }
    audioDelayTick = clearTick(audioDelayTick);
    TimerState.waiting = 0;
    drawAudioWait(0);
    nightChanged();
    const hook = (): void => {
      clipEndHook = null;
      startTimer();
    };
    clipEndHook = hook;
    play().then((started) => {
      if (!started) console.warn('Clip did not start after the audio delay; the host can start it by hand.');
    }, (error) => console.warn('Clip did not start after the audio delay', error));
  }, 1000);
  nightChanged();
}

/** Runs the clip-end hook once, if one is set (called when the player's clip ends). */
export function runClipEndHook(): void {
  const hook = clipEndHook;
  if (hook) hook();
}

/** A clip that cannot load ends the delay and starts the question timer at once. */
export function onClipLoadFailed(): void {
  if (isQuestionTimerRunning()) return;
  startTimer();
}

function countdownText(): HTMLElement | null {
  return byId('splashCountdownText');
}

/** Draws the get-ready countdown; `restart` starts the number's pulse again (a new number). */
export function drawSplash(round: number, number: number, count: number, paused: boolean, restart: boolean): void {
  setText('splashRoundLabel', `Round ${round}`);
  setText('splashQuestionTitle', `Question ${number}`);
  setHidden(byId('splashPausedLabel'), !paused);
  const el = countdownText();
  if (!el) return;
  el.classList.toggle('paused', paused);
  el.textContent = String(count);
  if (restart) restartPulse(el);
}

function restartPulse(el: HTMLElement): void {
  el.classList.remove('splash-countdown--pulse');
  void el.offsetWidth;
  el.classList.add('splash-countdown--pulse');
}

/** Cancels a running get-ready countdown without showing the question. */
export function cancelCountdown(): void {
  countdownTick = clearTick(countdownTick);
  if (TimerState.splashCount !== null) {
    TimerState.splashCount = null;
    nightChanged();
  }
}

function showCurrentQuestion(): void {
  flowSteps.showQuestion();
}

/** Runs the get-ready countdown for the current position, then shows the question. */
export function triggerQuestionFlow(): void {
  stopTimer();
  cancelCountdown();
  const question = roundQuestions()[PresentationState.currentIndex];
  if (!question) {
    toast(NO_QUESTIONS);
    return;
  }
  const round = PresentationState.currentRound + 1;
  const position = PresentationState.currentIndex + 1;
  let count = readWholeNumber(byId<HTMLInputElement>('splashSecondsInput')?.value, 3);
  TimerState.splashPaused = false;
  setHidden(byId('splashPausedLabel'), true);
  TimerState.splashCount = count;
  drawSplash(round, position, count, false, true);
  showScreen('splash');
  playTone(600, 0.08, 0.03);
  countdownTick = window.setInterval(() => {
    if (TimerState.splashPaused) return;
    count -= 1;
    if (count > 0) {
      TimerState.splashCount = count;
      nightChanged();
      drawSplash(round, position, count, TimerState.splashPaused, true);
      playTone(600, 0.08, 0.03);
      return;
    }
    cancelCountdown();
    playTone(900, 0.15, 0.05);
    showCurrentQuestion();
  }, 1000);
}

/** Pauses or resumes the get-ready countdown. */
export function toggleSplashPause(): void {
  TimerState.splashPaused = !TimerState.splashPaused;
  countdownText()?.classList.toggle('paused', TimerState.splashPaused);
  setHidden(byId('splashPausedLabel'), !TimerState.splashPaused);
  nightChanged();
}

/** Ends a running (or paused) countdown at once and shows the question. */
export function skipSplash(): void {
  if (countdownTick === null) return;
  cancelCountdown();
  playTone(900, 0.15, 0.08);
  showCurrentQuestion();
}

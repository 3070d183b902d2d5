// The moves of a quiz night between the presentation screens, the pack summary, the help guide
// and the presentation's keyboard shortcuts.
import { restoreReveals, reviewAnswers, revealNextAnswer, showAnswers } from '../results/answers';
import { showFinalPanel } from '../results/final';
import { showScoreEntry } from '../results/scores';
import {
  PresentationState, emptyRoundsNotice, isLastRound, nextPlayableRound, resetRun, roundCounts, roundQuestions, roundSpans,
  totalRounds, type RoundSpan,
} from './state';
import { byId, isTimerMode, refreshTheme, setText, showScreen, toast } from './dom';
import { audioElement, clearAudioSource, pauseAudio, renderQuestionContent } from './question';
import { endPreview, toggleFullscreen } from './preview';
import { flowSteps } from './steps';
import {
  TimerState, addTimerSeconds, cancelCountdown, skipSplash, stopTimer, toggleSplashPause, toggleTimer, triggerQuestionFlow,
  updateTimerUI,
} from './timers';

/** Shows the question at the current position, through the countdown in timer mode when asked. */
export function renderQuestion(runSplash: boolean): void {
  if (runSplash && isTimerMode()) triggerQuestionFlow();
  else renderQuestionContent();
}

/** Steps forward, or ends the round on its last question. */
export function nextQuestion(isAuto = false): void {
  const count = roundQuestions().length;
  if (PresentationState.currentIndex < count - 1) {
    PresentationState.currentIndex += 1;
    renderQuestion(isAuto);
    return;
  }
  stopTimer();
  pauseAudio();
  drawBreak(PresentationState.currentRound + 1, isLastRound());
  showScreen('break');
}

/** Draws the break screen after the 1-based round `round`. */
export function drawBreak(round: number, last: boolean): void {
  setText('breakTitle', `Round ${round} complete`);
  setText('breakMessage', last
    ? 'One last job: mark the final answers.'
    : 'Collect the answer sheets, then mark the round together.');
}

/** Steps back within the round (never into the previous one, never through the countdown). */
export function previousQuestion(): void {
  if (PresentationState.activeScreen !== 'question' || PresentationState.currentIndex <= 0) return;
  PresentationState.currentIndex -= 1;
  renderQuestion(false);
}

/** Leaves the answers screen: back to the final screen, on to score entry, the final screen or the next round. */
export function continueQuiz(): void {
  const state = PresentationState;
  if (state.answerMode === 'review') {
    showScreen('final');
    return;
  }
  if (state.teams.length > 0) {
    state.pendingScoreRound = state.currentRound;
    showScoreEntry(state.currentRound);
    return;
  }
  if (isLastRound()) {
    showScreen('final');
    return;
  }
  const following = state.currentRound + 1;
  if (!roundCounts().has(following)) {
    // The screen stays, with one notice for the whole run of empty rounds; the next continue
    // opens the round after it (one empty round behaves exactly as a single step would).
    const next = nextPlayableRound(state.currentRound);
    const lastEmpty = next < 0 ? totalRounds() - 1 : next - 1;
    if (isTimerMode()) stopTimer();
    state.currentRound = lastEmpty;
    state.currentIndex = 0;
    toast(emptyRoundsNotice(following, lastEmpty));
    return;
  }
  state.currentRound = following;
  state.currentIndex = 0;
  renderQuestion(true);
}

/**
 * Leaves score entry (after valid scores were stored, or skipped): on to the next round that holds
 * questions, or to the final screen when none is left. Skipping empty round numbers keeps a run
 * with teams from stalling in front of a round that has nothing to show.
 */
export function continueAfterScoreEntry(): void {
  const state = PresentationState;
  const pending = state.pendingScoreRound;
  const next = isLastRound(pending) ? -1 : nextPlayableRound(pending);
  const lastEmpty = next < 0 ? totalRounds() - 1 : next - 1;
  if (lastEmpty > pending) toast(emptyRoundsNotice(pending + 1, lastEmpty));
  if (next < 0) {
    showScreen('final');
    return;
  }
  state.currentRound = next;
  state.currentIndex = 0;
  renderQuestion(true);
}

function stopEverything(): void {
  stopTimer();
  cancelCountdown();
  pauseAudio();
}

/** Play again: same pack and teams, scores cleared, back on the setup screen. */
export function playAgain(): void {
  stopEverything();
  resetRun();
  showScreen('setup');
  refreshTheme();
}

/** Ends the presentation and goes home, unless the host declines to abandon a running quiz. */
export function returnToStart(): boolean {
  if (!showScreen('home')) return false;
  stopEverything();
  clearAudioSource();
  endPreview();
  resetRun();
  refreshTheme();
  return true;
}

/**
 * Shows a resumed night's screen for the place already set in the state: the question itself (no
 * countdown; a running timer comes back paused at the time it had), the break, the answers with
 * those already revealed, score entry or the final scores.
 */
export function resumeNightAt(screen: string, answersRound: number, timer: { left: number; total: number } | null): void {
  const state = PresentationState;
  switch (screen) {
    case 'splash':
    case 'question': {
      renderQuestionContent();
      if (timer && TimerState.running && Number.isInteger(timer.left) && timer.left > 0) {
        TimerState.timeLeft = timer.left;
        TimerState.timerSeconds = Math.max(timer.left, Number.isInteger(timer.total) ? timer.total : timer.left);
        if (!TimerState.timerPaused) toggleTimer();
        updateTimerUI();
      }
      break;
    }
    case 'break':
      drawBreak(state.currentRound + 1, isLastRound());
      showScreen('break');
      break;
    case 'answers':
      if (state.answerMode === 'review') {
        reviewAnswers(answersRound);
      } else {
        showAnswers();
        restoreReveals(state.revealedAnswers.filter((r) => r.round === state.currentRound).map((r) => r.index));
      }
      break;
    case 'scoreEntry':
      showScoreEntry(state.pendingScoreRound);
      break;
    case 'final':
      showScreen('final');
      break;
    default:
      launchQuiz();
  }
}

function launchQuiz(): void {
  setText('presenterQuizTitle', PresentationState.currentQuizName);
  showScreen('welcome');
}

function startQuiz(): void {
  const state = PresentationState;
  // Empty rounds before the first one with questions are passed in one step with one notice
  // (a pack without questions keeps showing the no-questions notice).
  if (state.currentIndex === 0 && !roundCounts().has(state.currentRound)) {
    const next = nextPlayableRound(state.currentRound);
    if (next >= 0) {
      toast(emptyRoundsNotice(state.currentRound, next - 1));
      state.currentRound = next;
    }
  }
  renderQuestion(true);
}

// ---------------------------------------------------------------------------------------------
// Pack summary.

function spanLabel(span: RoundSpan): string {
  return span.first === span.last ? `Round ${span.first + 1}` : `Rounds ${span.first + 1}–${span.last + 1}`;
}

function previewCells(spans: RoundSpan[]): HTMLElement[] {
  return spans.map((span) => {
    const cell = document.createElement('div');
    cell.className = 'round-preview-cell';
    if (span.count === 0) cell.classList.add('round-preview-cell--empty');
    const number = document.createElement('strong');
    number.className = 'round-preview-count';
    number.textContent = String(span.count);
    const label = document.createElement('span');
    label.className = 'round-preview-label';
    label.textContent = spanLabel(span);
    cell.append(number, label);
    return cell;
  });
}

/**
 * Rebuilds the round previews, the welcome sentence and the review bar from the questions. A long
 * run of empty rounds (a typo in a sheet's round column) is one cell and has no review button, so
 * the summary costs what the pack's questions cost, not what its highest round number says.
 */
export function updateQuizMetadataUI(): void {
  const rounds = totalRounds();
  const spans = roundSpans();
  byId('setupRoundPreview')?.replaceChildren(...previewCells(spans));
  byId('welcomeRoundPreview')?.replaceChildren(...previewCells(spans));
  const total = PresentationState.questions.length;
  setText('presenterQuizDescription', 'Grab your answer sheets and form your teams! Get ready for '
    + `${total} questions across ${rounds} round${rounds === 1 ? '' : 's'}. `
    + 'Answers will stay hidden until the end of each round.');
  const bar = byId('reviewControls');
  if (bar) {
    bar.replaceChildren();
    for (const span of spans) {
      if (span.first !== span.last) continue;
      const r = span.first;
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'button secondary';
      button.dataset.reviewRound = String(r);
      button.textContent = `Round ${r + 1} Answers`;
      button.addEventListener('click', () => reviewAnswers(r));
      bar.append(button);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Help guide.

let helpHideTimer: number | null = null;

function helpOverlay(): HTMLElement | null {
  return byId('helpOverlay');
}

export function openHelp(): void {
  const overlay = helpOverlay();
  if (!overlay) return;
  const body = document.querySelector<HTMLElement>('.help-modal-body');
  // One guide serves the overlay and the help screen: bring it back into the overlay's scrolling
  // content if the help screen took it (not into the dialog frame, where it sits unpadded and its
  // last tip cannot be scrolled to).
  const box = byId('helpModalContent');
  if (body && box && body.parentElement !== box) box.append(body);
  if (helpHideTimer !== null) {
    window.clearTimeout(helpHideTimer);
    helpHideTimer = null;
  }
  overlay.hidden = false;
  window.setTimeout(() => overlay.classList.add('visible'), 10);
}

function closeHelp(): void {
  const overlay = helpOverlay();
  if (!overlay) return;
  overlay.classList.remove('visible');
  if (helpHideTimer !== null) window.clearTimeout(helpHideTimer);
  helpHideTimer = window.setTimeout(() => {
    helpHideTimer = null;
    overlay.hidden = true;
  }, 250);
}

function selectHelpTab(button: HTMLElement): void {
  const tab = button.dataset.helpTab ?? '';
  for (const b of document.querySelectorAll('.help-tab-btn')) b.classList.toggle('active', b === button);
  for (const panel of document.querySelectorAll('[id^="helpTab-"]')) {
    panel.classList.toggle('active', panel.id === `helpTab-${tab}`);
  }
}

// ---------------------------------------------------------------------------------------------
// Keyboard.

function isTextField(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  if (el instanceof HTMLInputElement) return !['number', 'radio', 'checkbox'].includes(el.type);
  return false;
}

function isAnyField(el: Element | null): boolean {
  return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement;
}

function isShown(el: HTMLElement | null): boolean {
  return !!el && !el.hidden && el.style.display !== 'none' && getComputedStyle(el).display !== 'none';
}

function onKeyDown(event: KeyboardEvent): void {
  const overlay = helpOverlay();
  if (event.key === 'Escape' && overlay?.classList.contains('visible')) {
    event.preventDefault();
    closeHelp();
    return;
  }
  const focused = document.activeElement;
  if (event.key === 'f' || event.key === 'F') {
    if (!isTextField(focused)) {
      event.preventDefault();
      toggleFullscreen();
    }
    return;
  }
  if (isAnyField(focused) || PresentationState.isPreviewMode) return;
  const screen = PresentationState.activeScreen;
  const isSpace = event.key === ' ' || event.code === 'Space';
  if (event.key === 'p' || event.key === 'P') {
    if (screen === 'question') toggleTimer();
    else if (screen === 'splash') toggleSplashPause();
    else return;
    event.preventDefault();
    return;
  }
  if (screen === 'question') {
    if (event.key === 'ArrowRight') nextQuestion(false);
    else if (event.key === 'ArrowLeft') previousQuestion();
    else if (isSpace) {
      // Space is the timer's key; in manual mode it does nothing, and it must never press the
      // focused navigation button instead (after a click on "Next question →" it keeps the focus).
      event.preventDefault();
      if (isTimerMode()) toggleTimer();
    }
    return;
  }
  if (screen === 'splash') {
    if (event.key === 'ArrowRight' || isSpace) {
      event.preventDefault();
      skipSplash();
    }
    return;
  }
  if (screen === 'answers' && (event.key === 'ArrowRight' || isSpace)) {
    event.preventDefault();
    if (isShown(byId('revealNextButton'))) revealNextAnswer();
    else continueQuiz();
  }
}

// ---------------------------------------------------------------------------------------------
// Wiring.

function onNavigated(event: Event): void {
  const name = (event as CustomEvent<{ screenName?: string }>).detail?.screenName;
  if (typeof name !== 'string') return;
  PresentationState.activeScreen = name;
  // Whatever took the room away from a countdown or a question (an import, a dialog's OK) also
  // ends its clock, so a late tick can never pull the screen back.
  if (name !== 'splash') cancelCountdown();
  if (name !== 'question') stopTimer();
  if (name === 'question' && PresentationState.isPreviewMode) {
    const nav = byId('navigation');
    if (nav) nav.hidden = true;
  }
  if (name === 'final') showFinalPanel();
}

const CLICKS: Record<string, () => void> = {
  runQuizButton: launchQuiz,
  backToSetupButton: () => showScreen('setup'),
  startButton: startQuiz,
  nextButton: () => nextQuestion(true),
  previousButton: previousQuestion,
  showAnswersButton: () => showAnswers(),
  helpButton: openHelp,
  closeHelpModal: closeHelp,
  returnToStartButton: () => void returnToStart(),
  fullscreenButton: toggleFullscreen,
  timerPlayPauseBtn: toggleTimer,
  timerAddSecondsBtn: addTimerSeconds,
  splashScreen: toggleSplashPause,
};

function onClick(event: MouseEvent): void {
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return;
  const overlay = helpOverlay();
  if (overlay && target === overlay) {
    closeHelp();
    return;
  }
  const tab = target.closest<HTMLElement>('.help-tab-btn');
  if (tab) {
    selectHelpTab(tab);
    return;
  }
  if (target.closest('#topbarBrand')) {
    void returnToStart();
    return;
  }
  const el = target.closest<HTMLElement>('[id]');
  let node: HTMLElement | null = el;
  while (node) {
    const action = CLICKS[node.id];
    if (action) {
      if (node instanceof HTMLButtonElement && node.disabled) return;
      action();
      return;
    }
    node = node.parentElement?.closest<HTMLElement>('[id]') ?? null;
  }
}

function followProgressionMode(): void {
  const box = byId('timerSettingsBox');
  if (box) box.classList.toggle('setup-timer-box--active', isTimerMode());
}

let bound = false;

/** Binds the presentation's handlers once the document is there. */
export function bindFlow(): void {
  if (bound) return;
  bound = true;
  window.addEventListener('app-navigated', onNavigated);
  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('click', onClick);
  document.addEventListener('change', (event) => {
    const target = event.target;
    if (target instanceof HTMLInputElement && target.name === 'progressionMode') followProgressionMode();
  });
  followProgressionMode();
}

Object.assign(flowSteps, {
  renderQuestion, nextQuestion, continueQuiz, continueAfterScoreEntry, playAgain, returnToStart,
});

/** Ends the clock and the sound of a quiz the host abandons. */
export function stopQuizSound(): void {
  stopTimer();
  const audio = audioElement();
  if (audio && !audio.paused) audio.pause();
}

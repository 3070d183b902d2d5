// How the results screens reach the run: the presentation state and round queries belong to the
// flow; everything is looked up on each use so this area also runs on its own (tests, previews).
import { provider, publish } from '../../globals';
import type { QuizQuestion } from '../../model/types';

export interface RunState {
  questions: QuizQuestion[];
  currentRound: number;
  currentIndex: number;
  answerMode: 'round' | 'review';
  activeScreen: string;
  pendingScoreRound: number;
  isPreviewMode?: boolean;
  currentQuizName?: string;
  /** Team names in the order they were added. */
  teams: string[];
  /** Team name to its scores by zero-based round; a skipped round has no entry. */
  roundScores: Record<string, (number | undefined)[]>;
}

let localState: RunState | null = null;

/** The flow's state object; a private one when the flow is not part of this build. */
export function runState(): RunState {
  const shared = provider<RunState>('PresentationState');
  if (shared && typeof shared === 'object') return shared;
  if (!localState) {
    localState = {
      questions: [], currentRound: 0, currentIndex: 0, answerMode: 'round',
      activeScreen: 'setup', pendingScoreRound: 0, teams: [], roundScores: {},
    };
    publish({ PresentationState: localState });
  }
  return localState;
}

/** The live list of teams (mutated in place, never replaced). */
export function teamList(): string[] {
  const state = runState();
  if (!Array.isArray(state.teams)) state.teams = [];
  return state.teams;
}

/** The live score table. Without a prototype, any team name (even "__proto__" or "constructor")
 *  is an ordinary key of its own. */
export function scoreTable(): Record<string, (number | undefined)[]> {
  const state = runState();
  if (!state.roundScores || typeof state.roundScores !== 'object') state.roundScores = Object.create(null);
  if (Object.getPrototypeOf(state.roundScores) !== null) Object.setPrototypeOf(state.roundScores, null);
  return state.roundScores;
}

function questionList(): QuizQuestion[] {
  const q = runState().questions;
  return Array.isArray(q) ? q : [];
}

/** Questions of a zero-based round, in pack order. */
export function questionsOfRound(round: number): QuizQuestion[] {
  const shared = provider<(r: number) => QuizQuestion[]>('roundQuestions');
  if (typeof shared === 'function') return shared(round);
  return questionList().filter((q) => Number(q.round) === round + 1);
}

/** Number of the last round (the highest round value). */
export function lastRoundNumber(): number {
  const shared = provider<() => number>('totalRounds');
  if (typeof shared === 'function') return shared();
  let max = 0;
  for (const q of questionList()) {
    const r = Number(q.round);
    if (Number.isFinite(r) && r > max) max = r;
  }
  return max;
}

export function totalQuestions(): number {
  return questionList().length;
}

export function toast(message: string): void {
  provider<(m: string) => void>('showToast')?.(message);
}

export function goTo(screen: string): void {
  const show = provider<(name: string) => unknown>('showScreen');
  if (typeof show === 'function') {
    show(screen);
    return;
  }
  // Without the router: switch the section by hand and announce it as the router would.
  for (const el of Array.from(document.querySelectorAll<HTMLElement>('main .screen, section.screen'))) {
    const on = el.id === `${screen}Screen`;
    el.hidden = !on;
    el.classList.toggle('active', on);
  }
  runState().activeScreen = screen;
  window.dispatchEvent(new CustomEvent('app-navigated', { detail: { screenName: screen } }));
}

// How the results screens reach the run: the presentation state and the round queries of the flow.
import { showScreen } from '../../shell/index';
import { showToast } from '../../shell/index';
import { PresentationState, roundQuestions, totalRounds, type PresentationStateShape } from '../flow/state';
import type { QuizQuestion } from '../../model/index';

type RunState = PresentationStateShape;

/** The flow's state object. */
export function runState(): RunState {
  return PresentationState;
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

/** Questions of a zero-based round, in pack order. */
export function questionsOfRound(round: number): QuizQuestion[] {
  return roundQuestions(round);
}

/** Number of the last round (the highest round value). */
export function lastRoundNumber(): number {
  return totalRounds();
}

export function totalQuestions(): number {
  const q = runState().questions;
  return Array.isArray(q) ? q.length : 0;
}

export function toast(message: string): void {
  showToast(message);
}

export function goTo(screen: string): void {
  showScreen(screen);
}

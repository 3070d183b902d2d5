// The presentation state of one quiz night, and the round queries every presentation screen uses.
//
// One instance per window, in memory only. Other areas import the `PresentationState` object and
// read and change it in place (never a copy of it):
//   - the active-pack loading hands a pack over with `setPresentationPack(questions, name)`, then
//     calls `updateQuizMetadataUI()`;
//   - the results area keeps the list of teams in `teams` (restored at start-up, edited on setup)
//     and the round scores in `roundScores`; the flow reads both to choose score entry and the
//     final screen's panel, and empties `roundScores` on play again and return to start.
import type { QuizQuestion } from '../../model/index';
import { nightChanged } from './changes';

export type AnswerMode = 'round' | 'review';

export interface PresentationStateShape {
  /** The active pack's questions in pack order (one copied question while a preview runs). */
  questions: QuizQuestion[];
  /** Name of the active pack. */
  currentQuizName: string;
  /** Library id of the active pack ('' for a pack handed over without one). */
  currentPackId: string;
  /** Zero-based round being played; round index r holds the questions whose `round` is r + 1. */
  currentRound: number;
  /** Zero-based position of the shown question within the current round. */
  currentIndex: number;
  answerMode: AnswerMode;
  /** Screen now shown, from the router's `app-navigated` notice. */
  activeScreen: string;
  /** Zero-based round whose scores the score entry screen is taking. */
  pendingScoreRound: number;
  isPreviewMode: boolean;
  /** Team names in the order they were added (owned by the results area). */
  teams: string[];
  /** Team name → its scores indexed by zero-based round; a skipped round has no entry. */
  roundScores: Record<string, (number | undefined)[]>;
  /** Answers revealed to the room this night, in reveal order (zero-based round and index). */
  revealedAnswers: { round: number; index: number }[];
  /** How many questions of a zero-based round the room has seen on the question screen. */
  seen: { round: number; count: number };
}

export const PresentationState: PresentationStateShape = {
  questions: [],
  currentQuizName: '',
  currentPackId: '',
  currentRound: 0,
  currentIndex: 0,
  answerMode: 'round',
  activeScreen: 'setup',
  pendingScoreRound: 0,
  isPreviewMode: false,
  teams: [],
  roundScores: {},
  revealedAnswers: [],
  seen: { round: -1, count: 0 },
};

function roundNumberOf(question: QuizQuestion): number {
  const value = Number(question?.round);
  return Number.isFinite(value) ? value : NaN;
}

export const NO_QUESTIONS = 'This round has no questions.';

/** Questions of a zero-based round (default: the current one), in pack order. */
export function roundQuestions(round: number = PresentationState.currentRound): QuizQuestion[] {
  const wanted = round + 1;
  return PresentationState.questions.filter((q) => roundNumberOf(q) === wanted);
}

/** The number of the last round: the highest `round` value. Rounds below it may be empty. */
export function totalRounds(): number {
  let highest = 0;
  for (const q of PresentationState.questions) {
    const n = roundNumberOf(q);
    if (n > highest) highest = Math.floor(n);
  }
  return highest;
}

/** Whether a zero-based round index is the last round. */
export function isLastRound(round: number = PresentationState.currentRound): boolean {
  return round === totalRounds() - 1;
}

/**
 * Question counts of the rounds that hold questions, by zero-based round index. One pass over the
 * questions: whatever a round number says, nothing here costs more than the pack's questions do.
 */
export function roundCounts(): Map<number, number> {
  const counts = new Map<number, number>();
  for (const q of PresentationState.questions) {
    const n = roundNumberOf(q);
    if (Number.isInteger(n) && n >= 1) counts.set(n - 1, (counts.get(n - 1) ?? 0) + 1);
  }
  return counts;
}

/** Zero-based index of the first round after `round` that holds questions, or -1 when none is left. */
export function nextPlayableRound(round: number): number {
  const last = totalRounds() - 1;
  let next = -1;
  for (const r of roundCounts().keys()) {
    if (r > round && r <= last && (next < 0 || r < next)) next = r;
  }
  return next;
}

/** A stretch of rounds as summaries show it: one round, or a long run of empty ones. */
export interface RoundSpan {
  /** Zero-based index of its first and last round. */
  first: number;
  last: number;
  /** Questions in it (0 for empty rounds). */
  count: number;
}

/** Empty rounds in a row up to this many are listed one by one; a longer run is one span. */
const LISTED_EMPTY_ROUNDS = 5;

/** The rounds 1 to `totalRounds()` in order, with each long run of empty rounds as one span. */
export function roundSpans(): RoundSpan[] {
  const total = totalRounds();
  const counts = roundCounts();
  const used = [...counts.keys()].filter((r) => r < total).sort((a, b) => a - b);
  const spans: RoundSpan[] = [];
  const empty = (first: number, last: number): void => {
    if (last < first) return;
    if (last - first + 1 > LISTED_EMPTY_ROUNDS) {
      spans.push({ first, last, count: 0 });
      return;
    }
    for (let r = first; r <= last; r += 1) spans.push({ first: r, last: r, count: 0 });
  };
  let next = 0;
  for (const r of used) {
    empty(next, r - 1);
    spans.push({ first: r, last: r, count: counts.get(r) ?? 0 });
    next = r + 1;
  }
  empty(next, total - 1);
  return spans;
}

/** Zero-based indices of the rounds summaries list one by one (every round outside a long empty run). */
export function listedRounds(): number[] {
  return roundSpans().filter((span) => span.first === span.last).map((span) => span.first);
}

/** The notice for passing the empty rounds `first` to `last` (zero-based). */
export function emptyRoundsNotice(first: number, last: number): string {
  return first === last ? NO_QUESTIONS : `Rounds ${first + 1}–${last + 1} have no questions.`;
}

/** Hands the active pack's questions, name and library id to the presentation. */
export function setPresentationPack(questions: QuizQuestion[] | unknown, name?: string, packId?: string): void {
  PresentationState.questions = Array.isArray(questions) ? (questions as QuizQuestion[]) : [];
  if (typeof name === 'string') PresentationState.currentQuizName = name;
  PresentationState.currentPackId = typeof packId === 'string' ? packId : '';
  nightChanged();
}

/** Empties every round score; the list of teams stays. */
export function clearRoundScores(): void {
  for (const key of Object.keys(PresentationState.roundScores)) delete PresentationState.roundScores[key];
  nightChanged();
}

/** Records that the answer at (round, index) is now shown to the room. */
export function noteRevealed(round: number, index: number): void {
  const list = PresentationState.revealedAnswers;
  if (list.some((r) => r.round === round && r.index === index)) return;
  list.push({ round, index });
  nightChanged();
}

/** Records that the room has now seen the question at the current round and position. */
export function noteSeen(): void {
  const state = PresentationState;
  if (state.isPreviewMode) return;
  const before = state.seen.round === state.currentRound ? state.seen.count : 0;
  state.seen = { round: state.currentRound, count: Math.max(before, state.currentIndex + 1) };
}

/** How many questions of the current round the room has seen so far. */
export function seenInRound(): number {
  const { seen, currentRound } = PresentationState;
  return seen.round === currentRound ? seen.count : 0;
}

/** Whether the answer at (round, index) has been shown to the room. */
export function isRevealed(round: number, index: number): boolean {
  return PresentationState.revealedAnswers.some((r) => r.round === round && r.index === index);
}

/** Resets the run to round 1, question 1, round mode, no scores. */
export function resetRun(): void {
  PresentationState.currentRound = 0;
  PresentationState.currentIndex = 0;
  PresentationState.answerMode = 'round';
  PresentationState.revealedAnswers = [];
  PresentationState.seen = { round: -1, count: 0 };
  clearRoundScores();
}

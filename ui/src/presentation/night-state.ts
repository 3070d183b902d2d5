// Where the night is, as one typed record: the main window's presentation owns the night and
// publishes this record after every change. Everything that faces the room (the audience window,
// the phones' room service) is built from this record alone, so what it does not hold (an answer
// not yet revealed, a media file's name, a host control) cannot reach the room.
import { packMediaUrl } from '../library/index';
import { mcAnswerText } from '../model/index';
import type { QuizQuestion } from '../model/index';
import { setNightChangeListener } from './flow/changes';
import { isTimerMode } from './flow/dom';
import { mediaSource, questionView } from './flow/question';
import {
  PresentationState, isRevealed, roundQuestions, roundSpans, seenInRound, totalRounds,
} from './flow/state';
import { TimerState } from './flow/timers';
import { answerTally, answersView, type AnswerTally } from './results/answers';
import { scoredRounds } from './results/leaderboard';
import { nightMediaId } from './night-media';

export type ShownQuestionType = 'text' | 'mc' | 'image' | 'music';

/** A question the room has been shown: never its answer. */
export interface ShownQuestion {
  /** 1-based round number, as on the big screen. */
  round: number;
  /** 1-based number within the round, as on the big screen. */
  number: number;
  type: ShownQuestionType;
  text: string;
  /** The category badge's text ('' for none). */
  category: string;
  /** Multiple choice only: the four choice texts in A–D order, no mark of the correct one. */
  choices?: string[];
  /**
   * Picture questions only: an opaque id of the picture for this night (never its address or file
   * name); the main window gives its bytes (`fetchNightMedia`). Absent when there is no picture.
   */
  picture?: string;
}

export interface NightTimer {
  mode: 'manual' | 'timer';
  /** Epoch milliseconds when the running question timer reaches zero; null when none runs or it is paused. */
  deadline: number | null;
  paused: boolean;
  /** Time left on the question timer; null when none runs. */
  remainingMs: number | null;
  /** The timer's full length (the ring's scale); null when none runs. */
  totalMs: number | null;
  /**
   * The audio delay before a clip question: its count ("Wait n"), 0 once the clip plays (the
   * timer starts when it ends), else null.
   */
  waiting: number | null;
  /** The setup screen's "Large timer": the count drawn at least 15 % of the screen's height. */
  large: boolean;
}

export interface NightAnswerRow {
  /** 1-based number within the round. */
  number: number;
  question: string;
  /** The answer as the answers screen shows it, or null while it is hidden from the room. */
  answer: string | null;
  /** How the phone teams did, once the answer is revealed and the phones' marking has a tally. */
  tally?: AnswerTally;
}

export interface NightState {
  /** Increases with every publication. */
  seq: number;
  /**
   * The router's screen name (welcome, splash, question, break, answers, scoreEntry, final, setup,
   * home...), or "preview" while a studio question is previewed (a draft the room never sees).
   */
  screen: string;
  packId: string;
  packName: string;
  theme: string;
  /** 1-based current round; 0 before the first. */
  round: number;
  /** The number of the last round. */
  totalRounds: number;
  /** Questions in the current round. */
  roundSize: number;
  /** 1-based position in the round: the question on show, or the one the countdown leads to (0 before the first). */
  questionNumber: number;
  /** The pack's summary as the welcome screen shows it: question count and per-round counts (1-based). */
  overview: { questions: number; rounds: { first: number; last: number; count: number }[] };
  /** The question on show now (null off the question screen). */
  question: ShownQuestion | null;
  /** Every question of the current round the room has seen so far, in order. */
  shownInRound: ShownQuestion[];
  /** The get-ready countdown while it runs. */
  splash: { count: number; paused: boolean } | null;
  timer: NightTimer;
  /** The answers screen's list (on that screen only), with every answer still hidden as null. */
  answers: { round: number; review: boolean; rows: NightAnswerRow[]; justRevealed: number | null } | null;
  /** Answers the host has revealed to the room, in reveal order. */
  revealed: { round: number; number: number; answer: string }[];
  /** The 1-based round whose scores the host is typing (on score entry only). */
  scoring: number | null;
  /** Teams in list order with their scores per round (index 0 = round 1; null = not scored). */
  teams: { name: string; scores: (number | null)[] }[];
}

const QUESTION_TYPES: readonly string[] = ['text', 'mc', 'image', 'music'];
function plainText(value: unknown): string {
  return typeof value === 'string' || typeof value === 'number' ? String(value) : '';
}

/** What the room may know of one question: its text and choices, never its answer or file name. */
export function shownQuestion(q: QuizQuestion, round: number, index: number): ShownQuestion {
  const view = questionView(q, round, index, 0);
  const type = (QUESTION_TYPES.includes(view.type) ? view.type : 'text') as ShownQuestionType;
  const shown: ShownQuestion = {
    round: view.round, number: view.number, type, text: view.text, category: view.category.trim() === '' ? '' : view.category,
  };
  // A multiple-choice question without options shows an empty grid, as the host's screen does.
  if (type === 'mc' && view.choices) shown.choices = view.choices;
  if (type === 'image') {
    const named = mediaSource(q);
    const source = named ? packMediaUrl(named, 'picture') : null;
    if (source) shown.picture = nightMediaId(source);
  }
  return shown;
}

function teamsOf(): NightState['teams'] {
  const table = PresentationState.roundScores;
  return PresentationState.teams.map((name) => {
    const own = Object.prototype.hasOwnProperty.call(table, name) ? table[name] : undefined;
    const scores: (number | null)[] = [];
    if (Array.isArray(own)) {
      const rounds = scoredRounds(own);
      const last = rounds.length > 0 ? rounds[rounds.length - 1] : -1;
      for (let r = 0; r <= last; r += 1) scores.push(typeof own[r] === 'number' ? own[r] as number : null);
    }
    return { name, scores };
  });
}

function timerOf(now: number): NightTimer {
  const running = TimerState.running;
  const paused = running && TimerState.timerPaused;
  return {
    mode: isTimerMode() ? 'timer' : 'manual',
    deadline: running && !paused ? now + TimerState.timeLeft * 1000 : null,
    paused,
    remainingMs: running ? TimerState.timeLeft * 1000 : null,
    totalMs: running ? TimerState.timerSeconds * 1000 : null,
    waiting: TimerState.waiting,
    large: TimerState.large,
  };
}

function answersOf(screen: string): NightState['answers'] {
  if (screen !== 'answers') return null;
  const view = answersView();
  const review = PresentationState.answerMode === 'review';
  const rows = roundQuestions(view.round).map((q, index) => {
    const open = review || isRevealed(view.round, index);
    const row: NightAnswerRow = { number: index + 1, question: plainText(q.question), answer: open ? mcAnswerText(q) : null };
    const tally = open ? answerTally(view.round + 1, index + 1) : null;
    if (tally) row.tally = tally;
    return row;
  });
  return { round: view.round + 1, review, rows, justRevealed: view.justRevealed === null ? null : view.justRevealed + 1 };
}

/** The record of where the night is now (its `seq` is the last published one's). */
export function buildNightState(seq = 0, now = Date.now()): NightState {
  const state = PresentationState;
  const preview = state.isPreviewMode;
  const screen = preview ? 'preview' : state.activeScreen;
  const inRun = !preview && state.activeScreen !== 'setup';
  const questions = preview ? [] : roundQuestions();
  const seen = preview ? 0 : Math.min(seenInRound(), questions.length);
  const shownInRound = questions.slice(0, seen).map((q, i) => shownQuestion(q, state.currentRound, i));
  const current = screen === 'question' ? questions[state.currentIndex] : undefined;
  return {
    seq,
    screen,
    packId: state.currentPackId,
    packName: state.currentQuizName,
    theme: document.body?.dataset.theme ?? '',
    round: inRun ? state.currentRound + 1 : 0,
    totalRounds: preview ? 0 : totalRounds(),
    roundSize: questions.length,
    questionNumber: inRun ? state.currentIndex + 1 : 0,
    overview: preview ? { questions: 0, rounds: [] } : {
      questions: state.questions.length,
      rounds: roundSpans().map((span) => ({ first: span.first + 1, last: span.last + 1, count: span.count })),
    },
    question: current ? shownQuestion(current, state.currentRound, state.currentIndex) : null,
    shownInRound,
    splash: screen === 'splash' && TimerState.splashCount !== null
      ? { count: TimerState.splashCount, paused: TimerState.splashPaused } : null,
    timer: timerOf(now),
    answers: answersOf(screen),
    revealed: state.revealedAnswers.flatMap(({ round, index }) => {
      const q = roundQuestions(round)[index];
      return q ? [{ round: round + 1, number: index + 1, answer: mcAnswerText(q) }] : [];
    }),
    scoring: screen === 'scoreEntry' ? state.pendingScoreRound + 1 : null,
    teams: teamsOf(),
  };
}

// ---------------------------------------------------------------------------------------------
// Publication: changes are gathered within one task and published once, and only when the record
// differs from the last one (the deadline alone moves with the clock, so it does not count).

type Listener = (s: NightState) => void;

const listeners = new Set<Listener>();
let last: NightState | null = null;
let lastKey = '';
let pending = false;

function keyOf(s: NightState): string {
  return JSON.stringify({ ...s, seq: 0, timer: { ...s.timer, deadline: s.timer.deadline === null } });
}

function publish(): void {
  pending = false;
  const next = buildNightState((last?.seq ?? 0) + 1);
  const key = keyOf(next);
  if (last && key === lastKey) return;
  last = next;
  lastKey = key;
  for (const listener of Array.from(listeners)) {
    try {
      listener(next);
    } catch (error) {
      console.error('A follower of the night failed', error);
    }
  }
}

/** Asks for a publication once the current task's changes are all made. */
function scheduleNightState(): void {
  if (pending) return;
  pending = true;
  queueMicrotask(publish);
}

/** The record as last published (a change still gathering is published first). */
export function currentNightState(): NightState {
  if (pending || !last) publish();
  return last as NightState;
}

/** Calls `listener` with every record published from now on. */
export function onNightState(listener: Listener): { dispose(): void } {
  listeners.add(listener);
  return { dispose: () => void listeners.delete(listener) };
}

/** Follows every change of the night; the presentation's init calls it. */
export function initNightState(): void {
  setNightChangeListener(scheduleNightState);
  window.addEventListener('app-navigated', scheduleNightState);
  // The pack's theme is applied after the navigation that asked for it.
  new MutationObserver(scheduleNightState).observe(document.body, { attributes: true, attributeFilter: ['data-theme'] });
  document.addEventListener('change', (event) => {
    const target = event.target;
    if (target instanceof HTMLInputElement && target.name === 'progressionMode') scheduleNightState();
  });
}

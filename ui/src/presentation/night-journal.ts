// The night journal, the page's side: while a night runs, where it stands (pack, place, teams,
// every round's scores, the progression settings) goes to the host's journal at most 200 ms after
// each change, so a crash or a kill of the app loses nothing; the next start offers to resume it.
// The host keeps it in the data folder (`night.*` commands); a plain browser has no journal.
import { invokeCommand, isHostPresent } from '../host/index';
import { Emitter } from '../model/index';
import { loadQuizPackById } from '../library/index';
import { RUNNING_QUIZ_SCREENS, showQuorvaneConfirm, showToast } from '../shell/index';
import { byId, isTimerMode } from './flow/dom';
import { resumeNightAt } from './flow/flow';
import { PresentationState, clearRoundScores, type AnswerMode } from './flow/state';
import { TimerState } from './flow/timers';
import { answersView } from './results/answers';
import { renderTeamChips, saveTeams } from './results/teams';
import { onNightState } from './night-state';

/** A journaled night was resumed; the journal's other sections (the phones) follow it back. */
export const nightResumed = new Emitter<Record<string, unknown>>('night resumed');

/** Changes are written at most this long after they happen (with the write itself on top). */
const GATHER_MS = 100;
const FORMAT = 1;

const RESUME_TITLE = 'Resume the night in progress?';
const SAVE_FAILED = '⚠️ The night in progress could not be saved: ';

/** What the journal keeps of a night: enough to put it back exactly where it was. */
export interface JournaledNight {
  format: number;
  savedAt: number;
  packId: string;
  packName: string;
  /** One of the running quiz's screens. */
  screen: string;
  round: number;
  index: number;
  answerMode: AnswerMode;
  /** The zero-based round on the answers screen. */
  answersRound: number;
  pendingScoreRound: number;
  progression: { mode: 'manual' | 'timer'; seconds: string; countdown: string };
  /** The question timer when it ran: seconds left and its full length. */
  timer: { left: number; total: number } | null;
  teams: { name: string; scores: (number | null)[] }[];
  revealed: { round: number; index: number }[];
  seen: { round: number; count: number };
}

function fieldValue(id: string): string {
  return byId<HTMLInputElement>(id)?.value ?? '';
}

/** The journal's record of the night now (null when no night runs). */
function journaledNight(now = Date.now()): JournaledNight | null {
  const state = PresentationState;
  if (state.isPreviewMode || !RUNNING_QUIZ_SCREENS.has(state.activeScreen)) return null;
  const table = state.roundScores;
  return {
    format: FORMAT,
    savedAt: now,
    packId: state.currentPackId,
    packName: state.currentQuizName,
    screen: state.activeScreen,
    round: state.currentRound,
    index: state.currentIndex,
    answerMode: state.answerMode,
    answersRound: answersView().round,
    pendingScoreRound: state.pendingScoreRound,
    progression: { mode: isTimerMode() ? 'timer' : 'manual', seconds: fieldValue('timerSecondsInput'), countdown: fieldValue('splashSecondsInput') },
    timer: TimerState.running ? { left: TimerState.timeLeft, total: TimerState.timerSeconds } : null,
    teams: state.teams.map((name) => {
      const own = Object.prototype.hasOwnProperty.call(table, name) ? table[name] : undefined;
      return { name, scores: Array.isArray(own) ? Array.from(own, (s) => (typeof s === 'number' ? s : null)) : [] };
    }),
    revealed: state.revealedAnswers.map((r) => ({ ...r })),
    seen: { ...state.seen },
  };
}

// ---------------------------------------------------------------------------------------------
// Writing: one request at a time; changes made meanwhile go in the next one.

const writer = {
  timer: null as number | null,
  inFlight: false,
  failing: false,
};

function reportFailure(error: unknown): void {
  console.error('The night journal could not be written', error);
  if (writer.failing) return;
  writer.failing = true;
  showToast(`${SAVE_FAILED}${typeof error === 'string' && error !== '' ? error : 'the app could not write its data folder.'}`);
}

function flush(): void {
  writer.timer = null;
  if (writer.inFlight) return;
  const night = journaledNight();
  writer.inFlight = true;
  const request = night
    ? invokeCommand('night.journal', { state: night as unknown as Record<string, unknown> })
    : invokeCommand('night.clear', {});
  request.then(() => {
    writer.failing = false;
  }, reportFailure).finally(() => {
    writer.inFlight = false;
    if (writer.timer === null && needsWrite()) schedule();
  });
  lastWritten = keyOf(night);
}

let lastWritten = '';

function keyOf(night: JournaledNight | null): string {
  return night ? JSON.stringify({ ...night, savedAt: 0 }) : '';
}

function needsWrite(): boolean {
  return keyOf(journaledNight()) !== lastWritten;
}

function schedule(): void {
  if (writer.timer !== null) return;
  writer.timer = window.setTimeout(flush, GATHER_MS);
}

/** Off the running screens the night has ended (or never began), and its journal goes. */
function onNight(): void {
  if (needsWrite()) schedule();
}

// ---------------------------------------------------------------------------------------------
// Resuming.

function isJournaledNight(value: unknown): value is JournaledNight {
  const v = value as JournaledNight | null;
  return !!v && typeof v === 'object' && v.format === FORMAT && typeof v.packId === 'string' && v.packId !== ''
    && typeof v.screen === 'string' && RUNNING_QUIZ_SCREENS.has(v.screen)
    && Number.isInteger(v.round) && v.round >= 0 && Number.isInteger(v.index) && v.index >= 0
    && Array.isArray(v.teams) && v.teams.every((t) => t && typeof t.name === 'string' && Array.isArray(t.scores))
    && Array.isArray(v.revealed);
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

/** Where the night stood, in the host's words: the pack, the round and question, the teams. */
export function resumeMessage(night: JournaledNight): string {
  const round = night.round + 1;
  const place = {
    welcome: 'on the welcome screen',
    splash: `at round ${round}, question ${night.index + 1}`,
    question: `at round ${round}, question ${night.index + 1}`,
    break: `at the end of round ${round} (question ${night.index + 1})`,
    answers: `on the answers of round ${night.answersRound + 1}`,
    scoreEntry: `on the scores of round ${night.pendingScoreRound + 1}`,
    final: 'on the final scores',
  }[night.screen] ?? `at round ${round}, question ${night.index + 1}`;
  const teams = night.teams.length === 0 ? 'no teams' : plural(night.teams.length, 'team');
  return `“${night.packName}” was ${place}, with ${teams}.`;
}

function setProgression(night: JournaledNight): void {
  const radio = document.querySelector<HTMLInputElement>(`input[name="progressionMode"][value="${night.progression.mode === 'timer' ? 'timer' : 'manual'}"]`);
  if (radio) {
    radio.checked = true;
    radio.dispatchEvent(new Event('change', { bubbles: true }));
  }
  const seconds = byId<HTMLInputElement>('timerSecondsInput');
  if (seconds && night.progression.seconds) seconds.value = String(night.progression.seconds);
  const countdown = byId<HTMLInputElement>('splashSecondsInput');
  if (countdown && night.progression.countdown) countdown.value = String(night.progression.countdown);
}

/** Puts a journaled night back: its pack, settings, teams, scores and place. False when its pack is gone. */
async function resumeNight(night: JournaledNight): Promise<boolean> {
  let loaded = false;
  try {
    loaded = await loadQuizPackById(night.packId);
  } catch (error) {
    console.error('The pack of the night in progress could not be read', error);
  }
  if (!loaded) return false;
  const state = PresentationState;
  setProgression(night);
  state.teams.splice(0, state.teams.length, ...night.teams.map((t) => t.name));
  saveTeams();
  renderTeamChips();
  clearRoundScores();
  for (const team of night.teams) {
    const scores: (number | undefined)[] = [];
    team.scores.forEach((s, i) => {
      if (typeof s === 'number' && Number.isFinite(s)) scores[i] = s;
    });
    state.roundScores[team.name] = scores;
  }
  state.revealedAnswers = night.revealed.filter((r) => Number.isInteger(r?.round) && Number.isInteger(r?.index)).map((r) => ({ ...r }));
  state.seen = night.seen && Number.isInteger(night.seen.round) ? { ...night.seen } : { round: -1, count: 0 };
  state.answerMode = night.answerMode === 'review' ? 'review' : 'round';
  state.pendingScoreRound = Number.isInteger(night.pendingScoreRound) ? night.pendingScoreRound : night.round;
  state.currentRound = night.round;
  state.currentIndex = night.index;
  const title = byId('presenterQuizTitle');
  if (title) title.textContent = state.currentQuizName;
  resumeNightAt(night.screen, night.answersRound, night.timer);
  return true;
}

/** Forgets the journaled night (declined, or its pack is gone). */
async function dropJournal(): Promise<void> {
  try {
    await invokeCommand('night.clear', {});
  } catch (error) {
    console.error('The night journal could not be removed', error);
  }
}

/**
 * At start-up, after the home screen: a night the app did not end (a crash, a kill, a power cut)
 * is offered back. Resuming returns to its screen with every score; declining removes it.
 */
export async function offerNightResume(): Promise<void> {
  if (!isHostPresent()) return;
  let sections: Record<string, unknown> | null = null;
  try {
    sections = await invokeCommand('night.read', {});
  } catch (error) {
    console.error('The night journal could not be read', error);
    return;
  }
  const night = sections?.night;
  if (!isJournaledNight(night)) return;
  // Only an explicit click on "Start afresh" lets the night go: Escape, Enter on the focused
  // button or a click beside the dialog all resume it, so no slip loses a night.
  const afresh = await showQuorvaneConfirm({
    title: RESUME_TITLE, message: resumeMessage(night), confirmText: 'Start afresh', cancelText: 'Resume',
  });
  if (afresh) {
    await dropJournal();
    return;
  }
  if (!(await resumeNight(night))) {
    showToast('❌ The night in progress cannot be resumed: its pack is no longer in the library.');
    await dropJournal();
    return;
  }
  nightResumed.emit(sections ?? {});
}

let bound = false;

/** Keeps the journal in step with the night (inside the desktop app only). */
export function bindNightJournal(): void {
  if (bound || !isHostPresent()) return;
  bound = true;
  onNightState(onNight);
}

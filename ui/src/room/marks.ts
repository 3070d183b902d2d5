// Marking phone answers on the answers screen: as each answer is revealed the host sees every phone
// team's answer with its proposed mark, the same answers grouped so one decision marks them all;
// the room gets only the tally (through the night's record), and score entry gets each phone
// team's round score.
import { invokeCommand } from '../host/index';
import {
  roundQuestions, scoreHooks, setAnswerTally, type AnswerTally, type NightState,
} from '../presentation/index';
import type { QuizQuestion } from '../model/index';
import { groupAnswers, proposeChoiceMark, proposeTextMark, type AnswerGroup, type Mark } from './marking';

interface PhoneAnswer {
  team: string;
  number: number;
  text: string;
}

const LETTERS = ['A', 'B', 'C', 'D'] as const;
const MARK_SIGN: Record<Mark, string> = { right: '✓', wrong: '✗', unsure: '?' };
const MARK_WORD: Record<Mark, string> = { right: 'right', wrong: 'wrong', unsure: 'not sure' };

/** What the host decided and what the phones sent, for this run of the room. */
const marking = {
  /** Phone answers by 1-based round, as the room service last gave them. */
  answers: new Map<number, PhoneAnswer[]>(),
  /** The host's decisions by "round:number:group key"; a group without one keeps its proposal. */
  decided: new Map<string, Mark>(),
  /** Questions ("round:number") whose right teams the room may see by name. */
  showWho: new Set<string>(),
  /** The round being fetched, so one screen asks once. */
  fetching: 0,
};

let phoneTeams: () => string[] = () => [];
let active: () => boolean = () => false;

function isChoice(q: QuizQuestion | undefined): boolean {
  return q?.type === 'mc';
}

function groupKey(round: number, number: number, group: AnswerGroup): string {
  return `${round}:${number}:${group.key}`;
}

function proposed(q: QuizQuestion | undefined, text: string): Mark {
  if (!q) return 'unsure';
  const expected = q.answer === undefined || q.answer === null ? '' : String(q.answer);
  return isChoice(q) ? proposeChoiceMark(text, expected) : proposeTextMark(text, expected);
}

interface MarkedGroup extends AnswerGroup {
  mark: Mark;
  decided: boolean;
  id: string;
}

/** Every phone answer to one question, grouped, with its mark. */
function markedGroups(round: number, number: number): MarkedGroup[] {
  const q = roundQuestions(round - 1)[number - 1];
  const answers = (marking.answers.get(round) ?? []).filter((a) => a.number === number && a.text.trim() !== '');
  return groupAnswers(answers, isChoice(q)).map((group) => {
    const id = groupKey(round, number, group);
    const decided = marking.decided.get(id);
    return { ...group, id, mark: decided ?? proposed(q, group.text), decided: decided !== undefined };
  });
}

/** The room's view of one question: right teams of all phone teams, a bar per letter, names if shown. */
function tallyOf(round: number, number: number): AnswerTally {
  const groups = markedGroups(round, number);
  const right = groups.filter((g) => g.mark === 'right').flatMap((g) => g.teams);
  const tally: AnswerTally = { right: right.length, teams: phoneTeams().length };
  if (isChoice(roundQuestions(round - 1)[number - 1])) {
    tally.letters = LETTERS.map((letter) => ({
      letter, count: groups.filter((g) => g.key === letter).reduce((n, g) => n + g.teams.length, 0),
    }));
  }
  if (marking.showWho.has(`${round}:${number}`)) tally.who = right;
  return tally;
}

function publishTallies(round: number): void {
  const count = roundQuestions(round - 1).length;
  for (let n = 1; n <= count; n += 1) setAnswerTally(round, n, active() ? tallyOf(round, n) : null);
}

/** Each phone team's score for a zero-based round: one point per answer marked right. */
function roundScores(round0: number): Map<string, number> {
  const scores = new Map<string, number>();
  const round = round0 + 1;
  // A round whose answers were never read (its answers screen skipped) fills in nothing: a zero
  // would look like a mark.
  if (!active() || !marking.answers.has(round)) return scores;
  for (const team of phoneTeams()) scores.set(team, 0);
  const count = roundQuestions(round0).length;
  for (let n = 1; n <= count; n += 1) {
    for (const group of markedGroups(round, n)) {
      if (group.mark !== 'right') continue;
      for (const team of group.teams) if (scores.has(team)) scores.set(team, (scores.get(team) ?? 0) + 1);
    }
  }
  return scores;
}

/** The marks of one team for a round, question by question (none when its answers were never read). */
function teamMarks(round: number, team: string): { number: number; right: boolean }[] {
  if (!marking.answers.has(round)) return [];
  const count = roundQuestions(round - 1).length;
  const out: { number: number; right: boolean }[] = [];
  for (let n = 1; n <= count; n += 1) {
    const group = markedGroups(round, n).find((g) => g.teams.includes(team));
    out.push({ number: n, right: group?.mark === 'right' });
  }
  return out;
}

/** The host's decisions go into the night journal with the phones. */
function journalMarks(): void {
  const marks = [
    ...Array.from(marking.decided, ([id, mark]) => ({ id, mark })),
    ...Array.from(marking.showWho, (who) => ({ who })),
  ];
  invokeCommand('room.setMarks', { marks }).catch((error) => console.error('The marks could not be kept', error));
}

/** Takes back the decisions a journaled night kept (as `journalMarks` gave them). */
export function restoreMarks(marks: readonly unknown[]): void {
  for (const entry of marks) {
    const m = entry as { id?: unknown; mark?: unknown; who?: unknown };
    if (typeof m.id === 'string' && (m.mark === 'right' || m.mark === 'wrong')) marking.decided.set(m.id, m.mark);
    else if (typeof m.who === 'string') marking.showWho.add(m.who);
  }
  renderMarks(lastState);
}

function flip(id: string, mark: Mark, round: number): void {
  marking.decided.set(id, mark === 'right' ? 'wrong' : 'right');
  journalMarks();
  publishTallies(round);
  renderMarks(lastState);
}

// ---------------------------------------------------------------------------------------------
// The console's list.

let lastState: NightState | null = null;

function panel(): HTMLElement | null {
  let box = document.getElementById('phoneMarks');
  if (box) return box;
  const actions = document.querySelector('#answersScreen .answers-panel > .answers-actions:not(.answers-actions-top)');
  if (!actions) return null;
  box = document.createElement('section');
  box.id = 'phoneMarks';
  box.className = 'phone-marks';
  box.dataset.hostOnly = '';
  box.setAttribute('aria-label', 'Phone answers');
  box.hidden = true;
  actions.after(box);
  return box;
}

function groupItem(group: MarkedGroup, round: number): HTMLElement {
  const item = document.createElement('li');
  item.className = 'phone-marks-group';
  item.dataset.mark = group.mark;
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'phone-mark';
  button.dataset.mark = group.mark;
  button.dataset.group = group.id;
  button.textContent = MARK_SIGN[group.mark];
  const who = group.teams.length === 1 ? group.teams[0] : `${group.teams.length} teams`;
  button.setAttribute('aria-label', `${MARK_WORD[group.mark]}: “${group.text}” (${who}); press to mark ${group.mark === 'right' ? 'wrong' : 'right'}`);
  button.title = group.mark === 'right' ? 'Marked right: click to mark wrong' : 'Click to mark right';
  const toggle = () => flip(group.id, group.mark, round);
  button.addEventListener('click', toggle);
  button.addEventListener('keydown', (event) => {
    // The answers screen's Space reveals the next answer; on a mark it flips the mark.
    if (event.key === ' ' || event.key === 'Enter') {
      event.preventDefault();
      event.stopPropagation();
      toggle();
    }
  });
  const text = document.createElement('span');
  text.className = 'phone-marks-text';
  text.textContent = group.text;
  const teams = document.createElement('span');
  teams.className = 'phone-marks-teams';
  teams.textContent = group.teams.join(', ');
  item.append(button, text, teams);
  return item;
}

function renderMarks(state: NightState | null): void {
  const box = panel();
  if (!box) return;
  const answers = state?.screen === 'answers' ? state.answers : null;
  const open = answers ? answers.rows.filter((r) => r.answer !== null) : [];
  if (!active() || !answers || !marking.answers.has(answers.round) || open.length === 0) {
    box.hidden = true;
    box.replaceChildren();
    return;
  }
  const focused = (document.activeElement as HTMLElement | null)?.dataset?.group;
  const heading = document.createElement('h2');
  heading.className = 'phone-marks-title';
  heading.textContent = '📱 Phone answers';
  const parts: HTMLElement[] = [heading];
  // The latest reveal first: it is the one the host is marking now.
  const rows = answers.justRevealed !== null && !answers.review
    ? [...open.filter((r) => r.number === answers.justRevealed), ...open.filter((r) => r.number !== answers.justRevealed)]
    : open;
  for (const row of rows) {
    const section = document.createElement('div');
    section.className = 'phone-marks-question';
    section.dataset.number = String(row.number);
    const head = document.createElement('div');
    head.className = 'phone-marks-head';
    const title = document.createElement('h3');
    const tally = tallyOf(answers.round, row.number);
    title.textContent = `Q${row.number} · ${row.answer ?? ''} · ${tally.right} of ${tally.teams} team${tally.teams === 1 ? '' : 's'}`;
    const who = document.createElement('button');
    who.type = 'button';
    who.className = 'button secondary phone-marks-who';
    const whoKey = `${answers.round}:${row.number}`;
    const showing = marking.showWho.has(whoKey);
    who.textContent = showing ? 'Hide who got it' : 'Show who got it';
    who.setAttribute('aria-pressed', showing ? 'true' : 'false');
    who.addEventListener('click', () => {
      if (marking.showWho.has(whoKey)) marking.showWho.delete(whoKey);
      else marking.showWho.add(whoKey);
      journalMarks();
      publishTallies(answers.round);
      renderMarks(lastState);
    });
    head.append(title, who);
    const list = document.createElement('ul');
    list.className = 'phone-marks-list';
    const groups = markedGroups(answers.round, row.number);
    if (groups.length === 0) {
      const none = document.createElement('li');
      none.className = 'phone-marks-none';
      none.textContent = 'No phone team answered.';
      list.append(none);
    }
    for (const group of groups) list.append(groupItem(group, answers.round));
    section.append(head, list);
    parts.push(section);
  }
  box.replaceChildren(...parts);
  box.hidden = false;
  if (focused) box.querySelector<HTMLElement>(`[data-group="${CSS.escape(focused)}"]`)?.focus();
}

async function fetchAnswers(round: number): Promise<void> {
  if (marking.fetching === round) return;
  marking.fetching = round;
  try {
    const list = await invokeCommand('room.answers', { round });
    marking.answers.set(round, list.map((a) => ({ team: a.team, number: a.number, text: a.text })));
    publishTallies(round);
  } catch (error) {
    console.error('The phones\' answers could not be read', error);
  } finally {
    marking.fetching = 0;
  }
  renderMarks(lastState);
}

let lastResults = '';

/**
 * Once a round's scores are in, each phone team's marks for the latest scored round, its running
 * total and its place among all teams (tied teams share a place); at the final screen, the final
 * placing. The service hands each phone its own team's line only.
 */
function sendResults(state: NightState): void {
  if (!active()) {
    lastResults = '';
    return;
  }
  let round = 0;
  for (const team of state.teams) {
    team.scores.forEach((score, i) => {
      if (score !== null) round = Math.max(round, i + 1);
    });
  }
  const totals = state.teams.map((t) => t.scores.reduce<number>((sum, s) => sum + (s ?? 0), 0));
  const phones = new Set(phoneTeams());
  const teams = round === 0 ? [] : state.teams.map((t, i) => ({
    name: t.name,
    round,
    marks: phones.has(t.name) ? teamMarks(round, t.name) : [],
    total: totals[i],
    place: 1 + totals.filter((other) => other > totals[i]).length,
  }));
  const results = { final: state.screen === 'final', teams };
  const text = JSON.stringify(results);
  if (text === lastResults) return;
  lastResults = text;
  invokeCommand('room.results', { results }).catch((error) => {
    lastResults = '';
    console.error('The phones could not be given their results', error);
  });
}

let lastScreen = '';

/** Follows the night: the answers of a round are read as its answers screen opens. */
export function followMarks(state: NightState): void {
  lastState = state;
  const entering = state.screen === 'answers' && (lastScreen !== 'answers' || !marking.answers.has(state.answers?.round ?? 0));
  lastScreen = state.screen;
  if (active() && entering && state.answers) void fetchAnswers(state.answers.round);
  renderMarks(state);
  sendResults(state);
}

/** A room turned off or on again starts with no marks. */
export function resetMarks(): void {
  const rounds = Array.from(marking.answers.keys());
  marking.answers.clear();
  marking.decided.clear();
  marking.showWho.clear();
  lastResults = '';
  for (const round of rounds) publishTallies(round);
  renderMarks(lastState);
}

export function initMarks(teams: () => string[], on: () => boolean): void {
  phoneTeams = teams;
  active = on;
  scoreHooks.proposed = roundScores;
}

// The answers screen: a round's answers, uncovered one by one or all at once, and review mode.
import { flowSteps } from '../flow/steps';
import { playTone } from '../flow/tones';
import { nightChanged } from '../flow/changes';
import { noteRevealed } from '../flow/state';
import { mcAnswerText } from '../../model/index';
import type { QuizQuestion } from '../../model/index';
import { goTo, lastRoundNumber, questionsOfRound, runState, teamList } from './state';

/** Text shown for a question's answer: "B — Paris" for a multiple-choice letter with an option. */
export const answerText = (q: QuizQuestion): string => mcAnswerText(q);

const el = (id: string): HTMLElement | null => document.getElementById(id);

/** What the answers screen shows: its round, and which row was uncovered last (zero-based). */
const shown = { round: 0, justRevealed: null as number | null };

/**
 * How the room did on one question, as the phones' marks say: teams right of teams answering by
 * phone, a count per letter for multiple choice, and the names of the teams right only when the
 * host chose to show them.
 */
export interface AnswerTally {
  right: number;
  teams: number;
  letters?: { letter: string; count: number }[];
  who?: string[];
}

/** Tallies by "round:number" (both 1-based), set by the phones' marking. */
const tallies = new Map<string, AnswerTally>();

/** Sets (or with null, removes) the tally of a question; the room sees it once its answer is revealed. */
export function setAnswerTally(round: number, number: number, tally: AnswerTally | null): void {
  const key = `${round}:${number}`;
  const before = JSON.stringify(tallies.get(key) ?? null);
  if (tally) tallies.set(key, tally);
  else tallies.delete(key);
  if (before === JSON.stringify(tally)) return;
  if (shown.round + 1 === round) {
    const row = rows()[number - 1];
    const value = row?.querySelector('.answer-row-value');
    if (row && value && !value.classList.contains('hidden-answer')) drawTally(row, tally);
  }
  nightChanged();
}

/** The tally of a question, if the phones' marking gave one. */
export function answerTally(round: number, number: number): AnswerTally | null {
  return tallies.get(`${round}:${number}`) ?? null;
}

/** Draws a tally under an answer row ("7 of 12 teams", a bar per letter, the names if shown). */
export function drawTally(row: HTMLElement, tally: AnswerTally | null): void {
  let box = row.querySelector<HTMLElement>('.answer-tally');
  if (!tally) {
    box?.remove();
    return;
  }
  if (!box) {
    box = document.createElement('div');
    box.className = 'answer-tally';
    row.append(box);
  }
  const parts: HTMLElement[] = [];
  const count = document.createElement('p');
  count.className = 'answer-tally-count';
  count.textContent = `${tally.right} of ${tally.teams} team${tally.teams === 1 ? '' : 's'}`;
  parts.push(count);
  if (tally.letters && tally.letters.length > 0) {
    const most = Math.max(1, ...tally.letters.map((l) => l.count));
    const bars = document.createElement('div');
    bars.className = 'answer-tally-bars';
    for (const { letter, count: n } of tally.letters) {
      const bar = document.createElement('div');
      bar.className = 'answer-tally-bar';
      bar.dataset.letter = letter;
      const name = document.createElement('span');
      name.className = 'answer-tally-letter';
      name.textContent = letter;
      const fill = document.createElement('span');
      fill.className = 'answer-tally-fill';
      fill.style.width = `${Math.round((n / most) * 100)}%`;
      const number = document.createElement('span');
      number.className = 'answer-tally-number';
      number.textContent = String(n);
      bar.append(name, fill, number);
      bars.append(bar);
    }
    parts.push(bars);
  }
  if (tally.who && tally.who.length > 0) {
    const who = document.createElement('p');
    who.className = 'answer-tally-who';
    who.textContent = `Got it: ${tally.who.join(', ')}`;
    parts.push(who);
  }
  box.replaceChildren(...parts);
}

/** The answers screen's round and its latest single reveal, for the views of the night. */
export function answersView(): { round: number; justRevealed: number | null } {
  return { ...shown };
}

/** Tells the night which of the round's answers are now shown (only a round being played counts). */
function recordReveals(): void {
  if (runState().answerMode === 'round') {
    rows().forEach((row, index) => {
      if (!row.querySelector('.answer-row-value.hidden-answer')) noteRevealed(shown.round, index);
    });
  }
  nightChanged();
}

function setShown(node: HTMLElement | null, shown: boolean): void {
  if (node) node.hidden = !shown;
}

function list(): HTMLElement | null {
  return el('answersList');
}

function rows(): HTMLElement[] {
  return Array.from(list()?.querySelectorAll<HTMLElement>('.answer-row') ?? []);
}

function hiddenValues(): HTMLElement[] {
  return Array.from(list()?.querySelectorAll<HTMLElement>('.answer-row-value.hidden-answer') ?? []);
}

function showContinueState(): void {
  setShown(el('revealNextButton'), false);
  setShown(el('continueButton'), true);
}

function syncAnswerButtons(): void {
  const long = rows().length > 4;
  for (const name of ['revealNextButton', 'continueButton', 'revealAllButton']) {
    const lower = el(name);
    const upper = el(`${name}Top`);
    if (!upper) continue;
    if (!long || !lower) {
      upper.hidden = true;
      continue;
    }
    upper.hidden = lower.hidden;
    if (name !== 'revealAllButton') upper.textContent = lower.textContent;
  }
}

function playRevealTone(): void {
  try {
    playTone(800, 0.1, 0.05);
  } catch {
    // A missing sound device never stops the reveal.
  }
}

/** How long an answer is, for the type size it gets (both windows draw the same steps). */
function answerLength(text: string): '' | 'long' | 'longer' | 'longest' {
  const n = Array.from(text).length;
  if (n > 60) return 'longest';
  if (n > 36) return 'longer';
  if (n > 24) return 'long';
  return '';
}

/** How long the answer just revealed stays large on its own before the list takes it. */
const SPOTLIGHT_MS = 2600;
let spotlightTimer: ReturnType<typeof setTimeout> | undefined;

export function hideSpotlight(): void {
  if (spotlightTimer !== undefined) clearTimeout(spotlightTimer);
  spotlightTimer = undefined;
  const spot = el('answerSpotlight');
  if (spot) spot.hidden = true;
}

function showSpotlight(row: HTMLElement): void {
  drawSpotlight(rows().indexOf(row) + 1, row.querySelector('.answer-row-question')?.textContent ?? '',
    row.querySelector('.answer-row-text')?.textContent ?? '');
}

/** Shows answer `number` large on its own over the sheet for a moment (both windows). */
export function drawSpotlight(number: number, question: string, answer: string): void {
  const panel = list()?.closest('.answers-panel');
  if (!panel) return;
  let spot = el('answerSpotlight');
  if (!spot) {
    spot = document.createElement('div');
    spot.id = 'answerSpotlight';
    spot.className = 'answer-spotlight';
    spot.setAttribute('aria-live', 'polite');
    for (const part of ['number', 'question', 'answer']) {
      const line = document.createElement('div');
      line.className = `answer-spotlight-${part}`;
      spot.append(line);
    }
    panel.append(spot);
  }
  spot.querySelector('.answer-spotlight-number')!.textContent = `Question ${number}`;
  spot.querySelector('.answer-spotlight-question')!.textContent = question;
  spot.querySelector('.answer-spotlight-answer')!.textContent = answer;
  // Shown afresh, so its entrance plays for each answer.
  spot.hidden = true;
  void spot.offsetWidth;
  spot.hidden = false;
  if (spotlightTimer !== undefined) clearTimeout(spotlightTimer);
  spotlightTimer = setTimeout(hideSpotlight, SPOTLIGHT_MS);
}

function uncover(value: HTMLElement): void {
  value.classList.remove('hidden-answer');
  // Sized only once shown: a hidden answer's size step would tell its length.
  const length = answerLength(value.textContent ?? '');
  if (length) value.dataset.length = length;
  value.querySelector('.answer-row-text')?.removeAttribute('aria-hidden');
}

function revealAnswerElement(value: HTMLElement, row: HTMLElement): void {
  if (!value.classList.contains('hidden-answer')) return;
  uncover(value);
  drawTally(row, answerTally(shown.round + 1, rows().indexOf(row) + 1));
  playRevealTone();
  const all = rows();
  for (const r of all) r.classList.remove('just-revealed');
  row.classList.add('just-revealed');
  shown.justRevealed = all.indexOf(row);
  recordReveals();
  showSpotlight(row);
  if (hiddenValues().length === 0) showContinueState();
  syncAnswerButtons();
}

export function revealNextAnswer(): void {
  const value = hiddenValues()[0];
  if (!value) return;
  const row = value.closest<HTMLElement>('.answer-row');
  if (row) revealAnswerElement(value, row);
}

/** Uncovers the rows at these zero-based positions without a tone (a resumed night's reveals). */
export function restoreReveals(indices: readonly number[]): void {
  const all = rows();
  for (const i of indices) {
    const value = all[i]?.querySelector<HTMLElement>('.answer-row-value.hidden-answer');
    if (value) {
      uncover(value);
      drawTally(all[i], answerTally(shown.round + 1, i + 1));
    }
  }
  if (hiddenValues().length === 0) showContinueState();
  syncAnswerButtons();
  recordReveals();
}

export function revealAllAnswers(): void {
  hideSpotlight();
  for (const value of hiddenValues()) uncover(value);
  rows().forEach((row, i) => drawTally(row, answerTally(shown.round + 1, i + 1)));
  showContinueState();
  syncAnswerButtons();
  recordReveals();
}

/**
 * One row of the answer sheet. `answer` null is an answer the document must not hold (the room's
 * copy of a row not yet revealed); `hidden` covers it either way.
 */
export function answerRow(questionText: string, answer: string | null, hidden: boolean): HTMLElement {
  const row = document.createElement('li');
  row.className = 'answer-row';
  const question = document.createElement('div');
  question.className = 'answer-row-question';
  question.textContent = questionText;
  const value = document.createElement('div');
  value.className = hidden ? 'answer-row-value hidden-answer' : 'answer-row-value';
  const text = document.createElement('span');
  text.className = 'answer-row-text';
  // Screen readers must not read a hidden answer out to the room either.
  if (hidden) text.setAttribute('aria-hidden', 'true');
  text.textContent = answer ?? '';
  value.append(text);
  row.append(question, value);
  return row;
}

/** Shows an answer in a row drawn with `answerRow` (the room's copy gets its text only now). */
export function showAnswerInRow(row: HTMLElement, answer: string): void {
  const value = row.querySelector<HTMLElement>('.answer-row-value');
  const text = value?.querySelector<HTMLElement>('.answer-row-text');
  if (!value || !text) return;
  if (text.textContent !== answer) text.textContent = answer;
  uncover(value);
}

/** The answer sheet's heading for a zero-based round. */
export function drawAnswersHeading(round: number): void {
  const label = el('answersRoundLabel');
  if (label) label.textContent = `Round ${round + 1}`;
}

function renderAnswers(round: number): void {
  hideSpotlight();
  shown.round = round;
  shown.justRevealed = null;
  drawAnswersHeading(round);
  const target = list();
  if (target) {
    target.replaceChildren();
    for (const q of questionsOfRound(round)) {
      const row = answerRow(q.question == null ? '' : String(q.question), answerText(q), true);
      const value = row.querySelector<HTMLElement>('.answer-row-value')!;
      value.addEventListener('click', (event) => {
        event.stopPropagation();
        revealAnswerElement(value, row);
      });
      row.addEventListener('click', () => revealAnswerElement(value, row));
      target.append(row);
    }
  }
  for (const button of Array.from(document.querySelectorAll<HTMLElement>('#reviewControls [data-review-round]'))) {
    const selected = Number(button.dataset.reviewRound) === round;
    button.classList.toggle('selected', selected);
    button.setAttribute('aria-pressed', selected ? 'true' : 'false');
  }
}

function continueLabel(round: number): string {
  if (teamList().length > 0) return '📝 Enter Scores →';
  if (round >= lastRoundNumber() - 1) return 'See scoring guide →';
  return `Continue to Round ${round + 2} →`;
}

export function showAnswers(): void {
  const state = runState();
  state.answerMode = 'round';
  setShown(el('reviewControls'), false);
  renderAnswers(state.currentRound);
  const reveal = el('revealNextButton');
  if (reveal) {
    reveal.textContent = 'Reveal Next Answer (Space) →';
    reveal.hidden = false;
  }
  const cont = el('continueButton');
  if (cont) {
    cont.hidden = true;
    cont.textContent = continueLabel(state.currentRound);
  }
  syncAnswerButtons();
  goTo('answers');
}

export function reviewAnswers(round: number): void {
  const r = Number.isInteger(round) && round >= 0 ? round : 0;
  runState().answerMode = 'review';
  setShown(el('reviewControls'), true);
  renderAnswers(r);
  revealAllAnswers();
  const cont = el('continueButton');
  if (cont) {
    cont.textContent = 'Return to scores';
    cont.hidden = false;
  }
  syncAnswerButtons();
  goTo('answers');
}

function continueQuiz(): void {
  flowSteps.continueQuiz();
}

export function bindAnswerControls(): void {
  for (const id of ['revealNextButton', 'revealNextButtonTop']) {
    el(id)?.addEventListener('click', () => revealNextAnswer());
  }
  for (const id of ['revealAllButton', 'revealAllButtonTop']) {
    el(id)?.addEventListener('click', () => revealAllAnswers());
  }
  for (const id of ['continueButton', 'continueButtonTop']) {
    el(id)?.addEventListener('click', () => continueQuiz());
  }
}

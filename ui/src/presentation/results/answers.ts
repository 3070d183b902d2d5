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
    if (value) uncover(value);
  }
  if (hiddenValues().length === 0) showContinueState();
  syncAnswerButtons();
  recordReveals();
}

export function revealAllAnswers(): void {
  hideSpotlight();
  for (const value of hiddenValues()) uncover(value);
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

// Builds the answer-sheet pages: one A4 page per round with questions. Every text from the
// address goes in as plain text.
import { SheetRequest, tableRanges } from './sheet-address';

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function header(quizName: string): HTMLElement {
  const head = el('header', 'sheet-header');
  const logo = el('img', 'sheet-logo');
  logo.src = 'logo.png';
  logo.alt = 'Quorvane';
  const titles = el('div', 'sheet-titles');
  titles.append(el('div', 'sheet-quiz-name', quizName), el('div', 'sheet-caption', 'Player Answer Sheet'));
  head.append(logo, titles);
  return head;
}

function field(label: string, content: HTMLElement): HTMLElement {
  const cell = el('div', 'team-field');
  cell.append(el('div', 'team-label', label), content);
  return cell;
}

function teamCard(round: number, rounds: number): HTMLElement {
  const card = el('div', 'team-card');
  const scoreBox = el('div', 'score-box', 'PTS');
  card.append(
    field('Team / Player Name', el('div', 'write-line')),
    field('Round', el('div', 'round-value', `Round ${round} of ${rounds}`)),
    field('Table / ID', el('div', 'write-line')),
    field('Score (Host Use)', scoreBox),
  );
  return card;
}

function answerTable(first: number, last: number): HTMLTableElement {
  const table = el('table', 'answer-table');
  const head = el('thead');
  const headRow = el('tr');
  headRow.append(el('th', 'col-number', '#'), el('th', 'col-answer', `Your Answers (Q${first} - Q${last})`),
    el('th', 'col-score', 'Score'));
  head.append(headRow);
  const body = el('tbody');
  for (let q = first; q <= last; q += 1) {
    const row = el('tr');
    const answer = el('td', 'answer-cell');
    answer.append(el('div', 'answer-line'));
    const score = el('td', 'score-cell');
    score.append(el('div', 'mark-box'));
    row.append(el('td', 'number-cell', String(q)), answer, score);
    body.append(row);
  }
  table.append(head, body);
  return table;
}

function footer(): HTMLElement {
  const foot = el('footer', 'sheet-footer');
  const powered = el('div', 'sheet-powered', 'Powered by ');
  const name = el('strong', 'sheet-brand');
  name.append(el('span', 'brand-orange', 'Quor'), el('span', 'brand-dark', 'vane'));
  powered.append(name);
  foot.append(el('div', 'sheet-note', 'Please submit this answer sheet to the host at the end of the round.'), powered);
  return foot;
}

// Room for the answer rows of one table under the header and team card, in CSS pixels, on the
// printed page (sized for A4 and US Letter alike); a row at its normal height takes 33 px.
const ROWS_SPACE_PX = 560;
const NORMAL_ROW_PX = 33;
const MIN_ROW_PX = 16;
/** More questions than this on one page would need rows too thin to write on: the round continues on the next page. */
const MAX_QUESTIONS_PER_PAGE = 2 * Math.floor(ROWS_SPACE_PX / MIN_ROW_PX);

/** Tighter rows for long rounds, so the tables stay whole on one sheet. */
function fitRows(page: HTMLElement, rows: number): void {
  if (rows * NORMAL_ROW_PX <= ROWS_SPACE_PX) return;
  const row = Math.max(MIN_ROW_PX, Math.floor(ROWS_SPACE_PX / rows));
  page.classList.add('rows-tight');
  page.style.setProperty('--row-h', `${row}px`);
  page.style.setProperty('--line-h', `${Math.min(22, row - 6)}px`);
  page.style.setProperty('--box', `${Math.min(22, row - 4)}px`);
}

function sheetPage(quizName: string, round: number, rounds: number, first: number, last: number): HTMLElement {
  const ranges = tableRanges(last - first + 1).map(([a, b]): [number, number] => [a + first - 1, b + first - 1]);
  const page = el('section', 'sheet-page');
  page.dataset.round = String(round);
  fitRows(page, ranges[0][1] - ranges[0][0] + 1);
  const tables = el('div', ranges.length > 1 ? 'answer-tables two' : 'answer-tables');
  for (const [a, b] of ranges) tables.append(answerTable(a, b));
  page.append(header(quizName), teamCard(round, rounds), tables, footer());
  return page;
}

export function buildSheetPages(request: SheetRequest): HTMLElement[] {
  const pages: HTMLElement[] = [];
  const rounds = request.counts.length;
  // The listed positions only: a run of empty rounds is a hole, whatever its length.
  for (const key of Object.keys(request.counts)) {
    const index = Number(key);
    const count = request.counts[index];
    if (!Number.isInteger(index) || !(count > 0)) continue;
    const questions = Math.floor(count);
    // A round too long for one sheet is shared evenly over as few sheets as it needs.
    const perPage = Math.ceil(questions / Math.ceil(questions / MAX_QUESTIONS_PER_PAGE));
    for (let first = 1; first <= questions; first += perPage) {
      pages.push(sheetPage(request.quizName, index + 1, rounds, first, Math.min(questions, first + perPage - 1)));
    }
  }
  return pages;
}

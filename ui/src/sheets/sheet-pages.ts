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

/** Denser rows for long rounds, so the tables stay on one sheet of A4 or US Letter. */
function densityOf(rows: number): string {
  if (rows <= 15) return 'rows-normal';
  if (rows <= 21) return 'rows-compact';
  return 'rows-dense';
}

export function buildSheetPages(request: SheetRequest): HTMLElement[] {
  const pages: HTMLElement[] = [];
  const rounds = request.counts.length;
  request.counts.forEach((count, index) => {
    if (!(count > 0)) return;
    const questions = Math.floor(count);
    const ranges = tableRanges(questions);
    const page = el('section', `sheet-page ${densityOf(ranges[0][1] - ranges[0][0] + 1)}`);
    page.dataset.round = String(index + 1);
    const tables = el('div', ranges.length > 1 ? 'answer-tables two' : 'answer-tables');
    for (const [first, last] of ranges) tables.append(answerTable(first, last));
    page.append(header(request.quizName), teamCard(index + 1, rounds), tables, footer());
    pages.push(page);
  });
  return pages;
}

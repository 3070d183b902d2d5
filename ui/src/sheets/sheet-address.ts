// The answer-sheet document's address: the quiz name and each round's question count travel in
// its query, so the sheet page needs nothing else from the app.

const SHEET_DOCUMENT = 'assets/printable_answer_sheet.html';
const DEFAULT_QUIZ_NAME = 'Trivia Quiz Pack';
const DEFAULT_ROUNDS = [10, 10, 10];

/**
 * assets/printable_answer_sheet.html?quiz=…&rounds=20,20,10. A piece may also be a long run of
 * empty rounds written "0*K" (K rounds without questions), so a pack whose round numbers jump to
 * the millions still has a short address.
 */
export function sheetAddress(quizName: string, counts: readonly (number | string)[]): string {
  return `${SHEET_DOCUMENT}?quiz=${encodeURIComponent(quizName)}&rounds=${counts.join(',')}`;
}

/** Highest length of an array: round positions beyond it cannot be listed. */
const MAX_POSITIONS = 2 ** 32 - 2;
const EMPTY_RUN = /^0\*(\d+)$/;

/** Count of each position; a run of empty rounds leaves holes, never walked (see buildSheetPages). */
function readCounts(rounds: string): number[] {
  const counts: number[] = [];
  for (const piece of rounds.split(',')) {
    const run = EMPTY_RUN.exec(piece);
    if (!run) {
      if (counts.length >= MAX_POSITIONS) break;
      counts.push(Number(piece));
      continue;
    }
    const length = counts.length + Number(run[1]);
    if (!(length <= MAX_POSITIONS)) break;
    counts.length = length;
  }
  return counts;
}

export interface SheetRequest {
  quizName: string;
  /** Question count of each round position, 1-based position = index + 1; holes for long empty runs. */
  counts: number[];
}

/** Reads the sheet document's own query (standard decoding), with the defaults. */
export function readSheetQuery(search: string): SheetRequest {
  const params = new URLSearchParams(search);
  const quiz = params.get('quiz');
  const rounds = params.get('rounds');
  return {
    quizName: quiz ? quiz : DEFAULT_QUIZ_NAME,
    counts: rounds ? readCounts(rounds) : [...DEFAULT_ROUNDS],
  };
}

/** The question numbers of each table of a round: one table up to 10, else two (halves, the first rounded up). */
export function tableRanges(count: number): Array<[number, number]> {
  if (count <= 10) return [[1, count]];
  const half = Math.ceil(count / 2);
  return [[1, half], [half + 1, count]];
}

// The answer-sheet document's address: the quiz name and each round's question count travel in
// its query, so the sheet page needs nothing else from the app.

export const SHEET_DOCUMENT = 'assets/printable_answer_sheet.html';
export const DEFAULT_QUIZ_NAME = 'Trivia Quiz Pack';
const DEFAULT_ROUNDS = [10, 10, 10];

/** assets/printable_answer_sheet.html?quiz=…&rounds=20,20,10 */
export function sheetAddress(quizName: string, counts: readonly number[]): string {
  return `${SHEET_DOCUMENT}?quiz=${encodeURIComponent(quizName)}&rounds=${counts.join(',')}`;
}

export interface SheetRequest {
  quizName: string;
  /** Question count of each round position, 1-based position = index + 1. */
  counts: number[];
}

/** Reads the sheet document's own query (standard decoding), with the defaults. */
export function readSheetQuery(search: string): SheetRequest {
  const params = new URLSearchParams(search);
  const quiz = params.get('quiz');
  const rounds = params.get('rounds');
  return {
    quizName: quiz ? quiz : DEFAULT_QUIZ_NAME,
    counts: rounds ? rounds.split(',').map((piece) => Number(piece)) : [...DEFAULT_ROUNDS],
  };
}

/** The question numbers of each table of a round: one table up to 10, else two (halves, the first rounded up). */
export function tableRanges(count: number): Array<[number, number]> {
  if (count <= 10) return [[1, count]];
  const half = Math.ceil(count / 2);
  return [[1, half], [half + 1, count]];
}

// The CSV question sheet reader. All-or-nothing: the first bad row rejects the whole sheet with
// one sentence naming the row, counted over non-blank rows with the header as row 1.
import type { QuizOptions, QuizQuestion } from './types';

export const SHEET_NOT_UTF8 = 'The CSV file is not UTF-8 text: save it as "CSV UTF-8" and import it again.';

/**
 * The text of a sheet file's bytes: UTF-16 (little or big endian) when it starts with that byte
 * order mark, otherwise UTF-8 with or without its mark. Bytes that are not valid in that encoding
 * (a Latin-1 sheet, say) are refused, never replaced; so is text holding NUL characters, which is
 * what a UTF-16 sheet without its mark reads as.
 */
export function sheetText(bytes: Uint8Array): string {
  let encoding = 'utf-8';
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) encoding = 'utf-16le';
  else if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) encoding = 'utf-16be';
  let text: string;
  try {
    text = new TextDecoder(encoding, { fatal: true }).decode(bytes);
  } catch {
    throw new Error(SHEET_NOT_UTF8);
  }
  if (text.includes('\u0000')) throw new Error(SHEET_NOT_UTF8);
  return text;
}

/** Reads a picked sheet file (a browser File) as text by the rule of `sheetText`. */
export async function readSheetFile(file: Blob): Promise<string> {
  return sheetText(new Uint8Array(await file.arrayBuffer()));
}

/**
 * Splits text into rows of trimmed cells. Quotes may open anywhere in a cell; inside them commas
 * and line ends are ordinary and "" is one quote. Rows whose cells are all empty are dropped.
 */
export function parseCSV(text: string): string[][] {
  const src = typeof text === 'string' ? text : String(text ?? '');
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = '';
  let inQuotes = false;
  // Runs of ordinary characters are copied in one slice rather than one character at a time.
  let runStart = 0;

  const flushRun = (end: number): void => {
    if (end > runStart) cell += src.slice(runStart, end);
  };
  const endCell = (): void => {
    row.push(cell.trim());
    cell = '';
  };
  const endRow = (): void => {
    endCell();
    if (row.some((c) => c !== '')) rows.push(row);
    row = [];
  };

  for (let i = 0; i < src.length; i++) {
    const ch = src.charCodeAt(i);
    if (ch === 0x22) {
      flushRun(i);
      if (inQuotes && src.charCodeAt(i + 1) === 0x22) {
        cell += '"';
        i++;
      } else {
        inQuotes = !inQuotes;
      }
      runStart = i + 1;
    } else if (!inQuotes && ch === 0x2c) {
      flushRun(i);
      endCell();
      runStart = i + 1;
    } else if (!inQuotes && (ch === 0x0a || ch === 0x0d)) {
      flushRun(i);
      if (ch === 0x0d && src.charCodeAt(i + 1) === 0x0a) i++;
      endRow();
      runStart = i + 1;
    }
  }
  flushRun(src.length);
  endRow();
  return rows;
}

export const REQUIRED_CSV_COLUMNS = ['round', 'type', 'question', 'answer', 'media'] as const;
const QUESTION_TYPES = new Set(['text', 'image', 'music', 'mc']);
const OPTION_MEMBERS = [['A', 'optiona'], ['B', 'optionb'], ['C', 'optionc'], ['D', 'optiond']] as const;
const ANSWER_LETTERS = new Set(['A', 'B', 'C', 'D']);
// Decimal only: "2" and "2.0" are round 2; hex, exponents and words are not round numbers.
const DECIMAL = /^\+?(?:\d+(?:\.\d*)?|\.\d+)$/;

/** Sets an own member whatever its name (a header may read "__proto__"). */
function setMember(target: Record<string, unknown>, name: string, value: unknown): void {
  Object.defineProperty(target, name, { value, enumerable: true, writable: true, configurable: true });
}

function parseRound(cell: string): number | null {
  if (!DECIMAL.test(cell)) return null;
  const value = Number(cell);
  return Number.isInteger(value) && value >= 1 ? value : null;
}

/** Reads a question sheet; throws an Error with the first problem's message. */
export function questionsFromCSV(text: string): QuizQuestion[] {
  let src = typeof text === 'string' ? text : String(text ?? '');
  if (src.charCodeAt(0) === 0xfeff) src = src.slice(1);
  const rows = parseCSV(src);
  if (rows.length < 2) throw new Error('The CSV has no question rows.');

  const header = rows[0].map((name) => name.trim().toLowerCase());
  const missing = REQUIRED_CSV_COLUMNS.filter((name) => !header.includes(name));
  if (missing.length > 0) throw new Error(`Missing CSV columns: ${missing.join(', ')}`);

  const questions: QuizQuestion[] = [];
  for (let r = 1; r < rows.length; r++) {
    const rowNumber = r + 1;
    const cells = rows[r];
    const record: Record<string, unknown> = {};
    header.forEach((name, column) => setMember(record, name, cells[column] ?? ''));

    const round = parseRound(String(record.round));
    if (round === null) throw new Error(`Row ${rowNumber}: round must be a positive integer.`);
    const type = String(record.type).toLowerCase();
    if (!QUESTION_TYPES.has(type)) throw new Error(`Row ${rowNumber}: invalid type "${type}".`);
    if (record.question === '' || record.answer === '') {
      throw new Error(`Row ${rowNumber}: question and answer are required.`);
    }

    // Stored field order first, then the sheet's other columns in header order.
    const question: Record<string, unknown> = { round, type };
    if (Object.prototype.hasOwnProperty.call(record, 'category')) question.category = record.category;
    question.question = record.question;
    question.answer = record.answer;
    question.media = record.media;
    if (type === 'mc') {
      const options = {} as QuizOptions;
      for (const [letter, member] of OPTION_MEMBERS) {
        options[letter] = typeof record[member] === 'string' ? (record[member] as string) : '';
      }
      const answer = String(record.answer).toUpperCase();
      question.answer = ANSWER_LETTERS.has(answer) ? answer : 'A';
      question.options = options;
    }
    for (const name of Object.keys(record)) {
      if (Object.prototype.hasOwnProperty.call(question, name)) continue;
      if (type === 'mc' && OPTION_MEMBERS.some(([, member]) => member === name)) continue;
      setMember(question, name, record[name]);
    }
    questions.push(question as QuizQuestion);
  }
  return questions;
}

/** A display name from a file or manifest name: a final ".csv" (any case) dropped, hyphens to blanks. */
export function formatQuizName(name: string): string {
  let result = typeof name === 'string' ? name : String(name ?? '');
  if (result.toLowerCase().endsWith('.csv')) result = result.slice(0, -4);
  return result.split('-').join(' ');
}

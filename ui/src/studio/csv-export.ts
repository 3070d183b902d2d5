// "Export CSV": the editor's questions as a sheet the sheet reader loads back unchanged, with the
// byte-order mark that makes spreadsheet programs open it as UTF-8.
import { hostDialog, hostFs, isHostPresent } from '../host/index';
import type { QuizQuestion } from '../model/index';

const SHEET_COLUMNS = ['round', 'type', 'category', 'question', 'answer', 'media', 'optionA', 'optionB', 'optionC', 'optionD'];
const LETTERS = ['A', 'B', 'C', 'D'] as const;

/** One cell: quoted when it holds a separator, a quote, a line end or blanks at its ends. */
function csvCell(value: unknown): string {
  const text = value === undefined || value === null ? '' : String(value);
  return /[",\r\n]|^\s|\s$/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** The sheet of the questions: header, one row each, CRLF line ends, a leading byte-order mark. */
export function questionsToCSV(questions: readonly QuizQuestion[]): string {
  const lines = [SHEET_COLUMNS.join(',')];
  for (const q of questions) {
    const mc = q.type === 'mc';
    const options = LETTERS.map((l) => (mc ? q.options?.[l] ?? '' : ''));
    lines.push([q.round, q.type, q.category ?? '', q.question, q.answer, q.media ?? '', ...options].map(csvCell).join(','));
  }
  return `\uFEFF${lines.join('\r\n')}\r\n`;
}

/** The sheet's default file name: the pack name in lower case, hyphens for blanks. */
export function sheetFileName(name: string): string {
  const base = name.toLowerCase().replace(/[^a-z0-9\s-]/g, '').trim().replace(/\s+/g, '-');
  return `${base || 'quiz'}.csv`;
}

/**
 * Writes the sheet through the save dialog inside the app, as a download in a browser. Answers
 * false when the user cancelled the dialog.
 */
export async function writeSheet(text: string, fileName: string): Promise<boolean> {
  if (isHostPresent()) {
    const path = await hostDialog.save({
      title: 'Export Questions as CSV',
      filters: [{ name: 'CSV question sheet', extensions: ['csv'] }],
      defaultPath: fileName,
    });
    if (typeof path !== 'string' || !path) return false;
    await hostFs.writeTextFile(path, text);
    return true;
  }
  const url = URL.createObjectURL(new Blob([text], { type: 'text/csv;charset=utf-8' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
  return true;
}

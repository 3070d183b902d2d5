// Save, export and CSV load of the studio editor.
import { DEFAULT_THEME_ID } from '../appearance/index';
import { loadQuizPackById } from '../library/index';
import { quizStorage } from '../library/index';
import { MSG_EXPORT_DESKTOP_ONLY, MSG_READONLY, isBundledId } from '../library/index';
import { SHEET_NOT_UTF8, formatQuizName, questionsFromCSV, readSheetFile } from '../model/index';
import { QuorvanePackRelease, packIdProblem } from '../model/index';
import type { QuizPack, QuizQuestion } from '../model/index';
import { showQuorvaneConfirm } from '../shell/index';
import { AppRouter } from '../shell/index';
import { showToast } from '../shell/index';
import {
  AUDIENCES, DIFFICULTIES, activeCreatorTab, fieldValue, renderCreatorRows, saveCreatorDraft, scrollToCreatorRow, setCreatorRowMediaField,
  setCreatorStatus, switchCreatorTab, updateCreatorCardPreview,
} from './editor';
import {
  Editor, clearCreatorTempUrls, emptyOptions, forgetRowFile, markCreatorSaved, normalizeMediaPath, releaseRowUrl, type CreatorRow,
  type PickedFile,
} from './state';
import { kindOfName, kindOfType } from './media-check';
import { questionsToCSV, sheetFileName, writeSheet } from './csv-export';
import { isHostPresent } from '../host/index';
import { sanitizeRelativeMediaPath } from '../library/index';
import { cleanFileName } from '../presentation/index';

const LETTERS = ['A', 'B', 'C', 'D'];

const REPLACE_TITLE = 'Replace the existing pack?';

/** The first incomplete row: its position (from 1) and the status reason; null when all are complete. */
export function findIncompleteRow(rows: CreatorRow[]): { position: number; reason: string } | null {
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i]!;
    const blankQuestion = typeof row.question !== 'string' || row.question.trim() === '';
    if (row.type === 'mc') {
      const options = row.options ?? emptyOptions();
      const missingOption = LETTERS.some((l) => !(options as unknown as Record<string, string>)[l]);
      if (blankQuestion || missingOption || !LETTERS.includes(row.answer)) {
        return { position: i + 1, reason: 'is missing one or more MC option texts' };
      }
    } else if (blankQuestion || typeof row.answer !== 'string' || row.answer.trim() === '') {
      return { position: i + 1, reason: 'is missing a question or answer' };
    }
  }
  return null;
}

const MAX_ROUND = 20;

const KIND_WORDS = { image: { question: 'a picture', file: 'a picture' }, audio: { question: 'an audio', file: 'an audio clip' } } as const;

/** Why a row's round or media cannot be saved; null when they can. */
function roundOrMediaProblem(row: CreatorRow, position: number): string | null {
  const round = row.round as unknown;
  if (typeof round !== 'number' || !Number.isInteger(round) || round < 1 || round > MAX_ROUND) {
    const shown = typeof round === 'number' && Number.isFinite(round) ? String(round) : 'empty';
    return `⚠️ Question ${position} has round ${shown}: a round must be a whole number from 1 to ${MAX_ROUND}.`;
  }
  const needed = kindOfType(row.type);
  if (!needed) return null;
  const words = KIND_WORDS[needed];
  const file = row._tempFile;
  const media = typeof row.media === 'string' ? row.media.trim() : '';
  if (!file && !media) return `⚠️ Question ${position} is ${words.question} question without a file: pick ${words.file} or type its path.`;
  const name = file ? file.name : media;
  const kind = kindOfName(name);
  if (kind && kind !== needed) {
    return `⚠️ Question ${position} is ${words.question} question, but its file ${cleanFileName(name)} is not ${words.file}.`;
  }
  return null;
}

/** The first row that cannot be saved, in order, with its status; null when every row can. */
export function findRowProblem(rows: CreatorRow[]): { position: number; status: string } | null {
  for (let i = 0; i < rows.length; i++) {
    const incomplete = findIncompleteRow([rows[i]!]);
    if (incomplete) return { position: i + 1, status: `⚠️ Question ${i + 1} ${incomplete.reason}.` };
    const problem = roundOrMediaProblem(rows[i]!, i + 1);
    if (problem) return { position: i + 1, status: problem };
  }
  return null;
}

/** Positions (from 1) of text and multiple-choice rows that still carry a file or path: a save drops it. */
export function rowsWithStrayMedia(rows: CreatorRow[]): number[] {
  return rows.flatMap((row, i) => (!kindOfType(row.type) && (row._tempFile || (typeof row.media === 'string' && row.media.trim())) ? [i + 1] : []));
}

function questionCheck(): boolean {
  const problem = findRowProblem(Editor.rows);
  if (!problem) return true;
  setCreatorStatus(problem.status);
  // The row and the version field live on different tabs: show the one that needs fixing.
  if (activeCreatorTab() !== 'questions') switchCreatorTab('questions');
  scrollToCreatorRow(problem.position - 1);
  return false;
}

function versionCheck(): boolean {
  if (QuorvanePackRelease.isValidPackVersion(fieldValue('creatorPackVersion').trim())) return true;
  setCreatorStatus('⚠️ Release Version must use semantic versioning, for example 1.0.0 or 1.1.0-beta.1.');
  if (activeCreatorTab() !== 'details') switchCreatorTab('details');
  document.getElementById('creatorPackVersion')?.focus();
  return false;
}

function targetId(): string {
  const typed = fieldValue('creatorPackId').trim();
  const problem = typed ? packIdProblem(typed) : null;
  if (problem) throw new Error(problem);
  return typed || Editor.editingId || `custom-${Date.now()}`;
}

function splitTags(textValue: string): string[] {
  return textValue.split(',').map((t) => t.trim()).filter((t) => t !== '');
}

/** A row as the store gets it: text and multiple-choice questions carry no media. */
function storedRow(row: CreatorRow): QuizQuestion {
  const copy = { ...row };
  if (!kindOfType(row.type)) {
    copy.media = '';
    delete copy._tempFile;
    delete copy._tempObjectUrl;
  }
  return copy as QuizQuestion;
}

/** After a save: the editor's text and multiple-choice rows let go of the media the store left out. */
function dropStrayMedia(positions: number[]): string {
  for (const position of positions) {
    const row = Editor.rows[position - 1];
    if (!row || kindOfType(row.type)) continue;
    releaseRowUrl(row);
    forgetRowFile(row);
    row.media = '';
    setCreatorRowMediaField(position - 1, '');
  }
  if (!positions.length) return '';
  const list = positions.length === 1 ? `question ${positions[0]}` : `questions ${positions.slice(0, -1).join(', ')} and ${positions[positions.length - 1]}`;
  return ` — the media of ${list} ${positions.length === 1 ? 'was' : 'were'} left out: text and multiple-choice questions show none.`;
}

function buildRecord(id: string, emptyName: string): Omit<QuizPack, 'id'> {
  const difficulty = fieldValue('creatorDifficulty');
  const audience = fieldValue('creatorAudience');
  const previous = Editor.editingId;
  // A cover shown from a picked file's temporary address is never a stored reference.
  const cover = Editor.coverPath || Editor.coverUrl || '';
  const record: Omit<QuizPack, 'id'> = {
    packVersion: fieldValue('creatorPackVersion').trim(),
    name: fieldValue('creatorQuizName').trim() || emptyName,
    description: fieldValue('creatorDescription').trim(),
    author: fieldValue('creatorAuthor').trim(),
    category: fieldValue('creatorCategory').trim(),
    difficulty: DIFFICULTIES.includes(difficulty) ? difficulty : 'Easy',
    audience: AUDIENCES.includes(audience) ? audience : 'All Ages',
    tags: splitTags(fieldValue('creatorTags')),
    theme: fieldValue('creatorThemeSelect') || DEFAULT_THEME_ID,
    questions: Editor.rows.map(storedRow),
    coverImage: cover.startsWith('blob:') ? '' : cover,
  };
  const copyFrom = previous && previous !== id ? previous : Editor.sourceQuizId;
  if (copyFrom) record._copyMediaFromQuizId = copyFrom;
  (record as Record<string, unknown>)._tempCoverFile = Editor.coverFile ?? null;
  return record;
}

/**
 * A Pack ID naming another stored pack than the one being edited: built-in and read-only packs
 * are refused, any other is replaced only after the user says yes. Answers false when the save
 * must not go on.
 */
async function confirmTarget(id: string, name: string): Promise<boolean> {
  if (id === Editor.editingId) return true;
  if (isBundledId(id)) throw new Error(MSG_READONLY);
  const listing = await quizStorage.listQuizzes();
  const existing = Object.prototype.hasOwnProperty.call(listing, id) ? listing[id] : undefined;
  if (!existing) return true;
  if (existing.isReadonly || existing.source !== 'local') throw new Error(MSG_READONLY);
  return showQuorvaneConfirm({
    title: REPLACE_TITLE,
    message: `The Pack ID "${id}" already belongs to the pack "${existing.name}". Saving "${name}" under this ID `
      + `replaces "${existing.name}" and its media. This cannot be undone.`,
    confirmText: 'Replace pack',
    cancelText: 'Cancel',
  });
}

const MISSING_MEDIA = 'Referenced media file is missing: ';

/** The store names a missing file by its path alone: say which question (or the cover) it belongs to. */
function withMissingMediaOwner(text: string): string {
  if (!text.startsWith(MISSING_MEDIA)) return text;
  const reference = text.slice(MISSING_MEDIA.length);
  const index = Editor.rows.findIndex((row) => !row._tempFile && sanitizeRelativeMediaPath(row.media) === reference);
  if (index >= 0) {
    scrollToCreatorRow(index);
    return `Question ${index + 1}'s media file ${reference} is missing: pick the file again or correct its path.`;
  }
  if (!Editor.coverFile && sanitizeRelativeMediaPath(Editor.coverPath ?? '') === reference) {
    return `The cover picture ${reference} is missing: choose the cover again or remove it.`;
  }
  return text;
}

function message(error: unknown): string {
  if (error instanceof Error && error.message) return withMissingMediaOwner(error.message);
  if (typeof error === 'string' && error) return withMissingMediaOwner(error);
  return 'The quiz could not be saved.';
}

/** Stores the pack under `id`; a changed id is a move, whose old pack goes only after the new one is written. */
async function store(id: string, record: Omit<QuizPack, 'id'>): Promise<void> {
  const previous = Editor.editingId;
  await quizStorage.saveQuiz(id, record);
  if (previous && previous !== id) await quizStorage.deleteQuiz(previous);
}

/**
 * After a store the editor edits the stored pack. Changes made while the save ran stay unsaved
 * (their draft is written again), so a save never swallows an edit it did not store.
 */
function afterStore(id: string, changesAtStart: number): void {
  Editor.editingId = id;
  const idField = document.getElementById('creatorPackId') as HTMLInputElement | null;
  if (idField) idField.value = id;
  Editor.sourceQuizId = null;
  if (Editor.changeCount === changesAtStart) markCreatorSaved();
  else saveCreatorDraft();
}

/** The picked files a record hands to the store, by the row (or cover) that held them. */
interface HandedFiles {
  rows: Map<CreatorRow, PickedFile>;
  cover: PickedFile | null;
}

function handedFiles(): HandedFiles {
  const rows = new Map<CreatorRow, PickedFile>();
  for (const row of Editor.rows) if (row._tempFile) rows.set(row, row._tempFile);
  return { rows, cover: Editor.coverFile };
}

/**
 * Inside the host a stored picked file has left the staging folder: the rows name the stored
 * files from then on (in place, so focus stays), and a later save or draft does not name the
 * staged copy. A row whose file was replaced while the save ran keeps its new one.
 */
async function adoptStoredMedia(id: string, handed: HandedFiles): Promise<void> {
  if (!isHostPresent()) return;
  const stored = await quizStorage.getQuiz(id).catch(() => null);
  if (!stored) return;
  const questions = Array.isArray(stored.questions) ? stored.questions : [];
  Editor.rows.forEach((row, index) => {
    const file = handed.rows.get(row);
    if (!file || row._tempFile !== file) return;
    const media = questions[index]?.media;
    if (typeof media === 'string') row.media = normalizeMediaPath(media);
    releaseRowUrl(row);
    delete row._tempFile;
    setCreatorRowMediaField(index, row.media);
  });
  if (handed.cover && Editor.coverFile === handed.cover && typeof stored.coverImage === 'string') {
    Editor.coverPath = stored.coverImage || null;
    Editor.coverFile = null;
    Editor.coverUrl = typeof stored.resolvedCoverImage === 'string' && stored.resolvedCoverImage
      ? stored.resolvedCoverImage : Editor.coverPath;
    updateCreatorCardPreview();
  }
  // Edits made while the save ran are still unsaved: their draft names the stored files now.
  if (Editor.hasUnsavedChanges) saveCreatorDraft();
}

// One save or export at a time: a second one waits for the first, so two never hand the store
// the same picked file, and one started with nothing changed since answers as the running one.
let running: { done: Promise<unknown>; changes: number; kind: string } | null = null;

function serialised<T>(kind: string, run: () => Promise<T>): Promise<T> {
  if (running && running.kind === kind && running.changes === Editor.changeCount) return running.done as Promise<T>;
  const before = running?.done ?? Promise.resolve();
  const done = before.catch(() => undefined).then(run);
  const entry = { done, changes: Editor.changeCount, kind };
  running = entry;
  const clear = () => {
    if (running === entry) running = null;
  };
  done.then(clear, clear);
  return done;
}

const KEEP_BOTH = 'Save cancelled — the other pack was not changed. Choose another Pack ID to keep both.';

export function finalizeCreatorQuiz(redirectToSetup = false): Promise<boolean> {
  return serialised(`save:${redirectToSetup}`, () => saveNow(redirectToSetup));
}

async function saveNow(redirectToSetup: boolean): Promise<boolean> {
  if (!questionCheck()) return false;
  if (!Editor.rows.length) {
    setCreatorStatus('⚠️ Add at least one question before saving.');
    return false;
  }
  if (!versionCheck()) return false;
  let record: Omit<QuizPack, 'id'>;
  let id: string;
  const changes = Editor.changeCount;
  const handed = handedFiles();
  const stray = rowsWithStrayMedia(Editor.rows);
  try {
    id = targetId();
    record = buildRecord(id, 'My Custom Quiz');
    if (!(await confirmTarget(id, String(record.name)))) {
      setCreatorStatus(KEEP_BOTH);
      return false;
    }
    await store(id, record);
  } catch (error) {
    const text = message(error);
    setCreatorStatus(`❌ Save failed: ${text}`);
    showToast(`Save failed: ${text}`);
    return false;
  }
  afterStore(id, changes);
  await adoptStoredMedia(id, handed);
  const dropped = dropStrayMedia(stray);
  setCreatorStatus((Editor.hasUnsavedChanges ? '● Unsaved changes' : '✓ All changes saved') + dropped);
  if (redirectToSetup) {
    clearCreatorTempUrls();
    AppRouter.navigate('setup');
    void loadQuizPackById(id).catch((error) => console.error('Failed to load the saved pack:', error));
    showToast(`"${record.name}" saved — ready to play!`);
  } else {
    showToast(`"${record.name}" saved successfully!`);
  }
  return true;
}

export function exportCreatorPack(): Promise<void> {
  return serialised('export', exportNow);
}

async function exportNow(): Promise<void> {
  if (!Editor.rows.length) {
    setCreatorStatus('⚠️ Nothing to export — add some questions first.');
    return;
  }
  if (!questionCheck() || !versionCheck()) return;
  try {
    const id = targetId();
    const record = buildRecord(id, 'My Quiz');
    if (!(await confirmTarget(id, String(record.name)))) {
      setCreatorStatus(KEEP_BOTH);
      return;
    }
    setCreatorStatus('⏳ Saving and packaging...');
    const changes = Editor.changeCount;
    const handed = handedFiles();
    const stray = rowsWithStrayMedia(Editor.rows);
    await store(id, record);
    afterStore(id, changes);
    await adoptStoredMedia(id, handed);
    dropStrayMedia(stray);
    const written = await quizStorage.exportQVQuiz(id);
    if (written === undefined) throw new Error(MSG_EXPORT_DESKTOP_ONLY);
    setCreatorStatus(written ? '✅ Pack exported successfully!' : 'Export cancelled — quiz changes were saved.');
  } catch (error) {
    setCreatorStatus(`❌ Export failed: ${message(error)}`);
  }
}

function hasWrittenRows(): boolean {
  return Editor.rows.some((row) => [row.question, row.answer, row.media].some((v) => typeof v === 'string' && v.trim() !== ''));
}

export async function importCSVToEditor(event: Event): Promise<void> {
  const chooser = event.target as HTMLInputElement | null;
  const file = chooser?.files?.[0];
  if (chooser) chooser.value = '';
  if (!file) return;
  if (hasWrittenRows()) {
    const replace = await showQuorvaneConfirm({
      title: 'Replace all questions?',
      message: 'Loading this CSV will replace all current quiz questions. This cannot be undone unless you cancel and save or export your current quiz first.',
      confirmText: 'Replace questions',
      cancelText: 'Keep current questions',
    });
    if (!replace) {
      setCreatorStatus('CSV import cancelled — your questions were not changed.');
      return;
    }
  }
  let textValue: string;
  try {
    // The bytes by the sheet rule: UTF-16 with its mark is read, text that is not UTF-8 refused.
    textValue = await readSheetFile(file);
  } catch (error) {
    setCreatorStatus(error instanceof Error && error.message === SHEET_NOT_UTF8 ? `❌ ${SHEET_NOT_UTF8}` : '❌ Could not read the file.');
    return;
  }
  let parsed: QuizQuestion[];
  try {
    parsed = questionsFromCSV(textValue);
  } catch (error) {
    setCreatorStatus(`❌ ${message(error)}`);
    return;
  }
  clearCreatorTempUrls();
  Editor.rows = parsed.map((q) => ({
    ...withoutOptionColumns(q),
    round: q.round,
    type: q.type,
    question: q.question,
    answer: q.answer,
    category: typeof q.category === 'string' && q.category ? q.category : 'General Knowledge',
    media: normalizeMediaPath(q.media),
    options: q.options ? { ...emptyOptions(), ...q.options } : emptyOptions(),
  }) as CreatorRow);
  // A sheet names the pack only when the editor had no name yet: loading one into a named pack keeps its name.
  const name = document.getElementById('creatorQuizName') as HTMLInputElement | null;
  if (name && !name.value.trim()) name.value = formatQuizName(file.name);
  renderCreatorRows();
  saveCreatorDraft();
  setCreatorStatus(`✅ Loaded ${Editor.rows.length} questions from "${file.name}"`);
}

/** The sheet's option columns mean nothing on other rows (the reader keeps them as members there). */
function withoutOptionColumns(question: QuizQuestion): QuizQuestion {
  const copy: Record<string, unknown> = { ...question };
  for (const key of ['optiona', 'optionb', 'optionc', 'optiond']) delete copy[key];
  return copy as QuizQuestion;
}

/** "Export CSV": the questions as a sheet, named after the pack. */
export async function exportCreatorCSV(): Promise<void> {
  if (!Editor.rows.length) {
    setCreatorStatus('⚠️ Nothing to export — add some questions first.');
    return;
  }
  const fileName = sheetFileName(fieldValue('creatorQuizName').trim() || 'My Quiz');
  try {
    const written = await writeSheet(questionsToCSV(Editor.rows.map(storedRow)), fileName);
    setCreatorStatus(written ? `✅ Exported ${Editor.rows.length} questions to "${fileName}"` : 'CSV export cancelled.');
  } catch (error) {
    setCreatorStatus(`❌ CSV export failed: ${message(error)}`);
  }
}

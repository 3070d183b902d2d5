// Save, export and CSV load of the studio editor.
import { DEFAULT_THEME_ID } from '../appearance/index';
import { loadQuizPackById } from '../library/index';
import { quizStorage } from '../library/index';
import { MSG_EXPORT_DESKTOP_ONLY, MSG_READONLY, isBundledId } from '../library/index';
import { SHEET_NOT_UTF8, formatQuizName, questionsFromCSV, readSheetFile } from '../model/index';
import { QuorvanePackRelease } from '../model/index';
import type { QuizPack, QuizQuestion } from '../model/index';
import { showQuorvaneConfirm } from '../shell/index';
import { AppRouter } from '../shell/index';
import { showToast } from '../shell/index';
import {
  AUDIENCES, DIFFICULTIES, activeCreatorTab, fieldValue, renderCreatorRows, saveCreatorDraft, scrollToCreatorRow, setCreatorStatus,
  switchCreatorTab,
} from './editor';
import {
  Editor, clearCreatorTempUrls, emptyOptions, markCreatorSaved, normalizeMediaPath, releaseRowUrl, type CreatorRow,
} from './state';

const LETTERS = ['A', 'B', 'C', 'D'];

const MSG_BAD_PACK_ID = 'A Pack ID must not contain "/", "\\" or "..".';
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

function questionCheck(): boolean {
  const incomplete = findIncompleteRow(Editor.rows);
  if (!incomplete) return true;
  setCreatorStatus(`⚠️ Question ${incomplete.position} ${incomplete.reason}.`);
  // The row and the version field live on different tabs: show the one that needs fixing.
  if (activeCreatorTab() !== 'questions') switchCreatorTab('questions');
  scrollToCreatorRow(incomplete.position - 1);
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
  if (typed && /[/\\]|\.\./.test(typed)) throw new Error(MSG_BAD_PACK_ID);
  return typed || Editor.editingId || `custom-${Date.now()}`;
}

function splitTags(textValue: string): string[] {
  return textValue.split(',').map((t) => t.trim()).filter((t) => t !== '');
}

function buildRecord(id: string, emptyName: string, rowsThemselves: boolean): Omit<QuizPack, 'id'> {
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
    questions: (rowsThemselves ? Editor.rows : Editor.rows.map((row) => ({ ...row }))) as QuizQuestion[],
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

function message(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  return 'The quiz could not be saved.';
}

/** Stores the pack under `id`; a changed id is a move, whose old pack goes only after the new one is written. */
async function store(id: string, record: Omit<QuizPack, 'id'>): Promise<void> {
  const previous = Editor.editingId;
  await quizStorage.saveQuiz(id, record);
  if (previous && previous !== id) await quizStorage.deleteQuiz(previous);
}

function afterStore(id: string): void {
  Editor.editingId = id;
  const idField = document.getElementById('creatorPackId') as HTMLInputElement | null;
  if (idField) idField.value = id;
  Editor.sourceQuizId = null;
  markCreatorSaved();
}

const KEEP_BOTH = 'Save cancelled — the other pack was not changed. Choose another Pack ID to keep both.';

export async function finalizeCreatorQuiz(redirectToSetup = false): Promise<boolean> {
  if (!questionCheck()) return false;
  if (!Editor.rows.length) {
    setCreatorStatus('⚠️ Add at least one question before saving.');
    return false;
  }
  if (!versionCheck()) return false;
  let record: Omit<QuizPack, 'id'>;
  let id: string;
  try {
    id = targetId();
    record = buildRecord(id, 'My Custom Quiz', false);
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
  afterStore(id);
  setCreatorStatus('✓ All changes saved');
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

/** After an export the rows hold what the store wrote: stored media paths and no picked files. */
async function adoptStoredMedia(id: string): Promise<void> {
  const stored = await quizStorage.getQuiz(id).catch(() => null);
  const questions = stored?.questions ?? [];
  Editor.rows.forEach((row, index) => {
    if (!row._tempFile) return;
    const media = questions[index]?.media;
    if (typeof media === 'string') row.media = normalizeMediaPath(media);
    releaseRowUrl(row);
    delete row._tempFile;
  });
  if (Editor.coverFile && typeof stored?.coverImage === 'string') {
    Editor.coverPath = stored.coverImage || null;
    Editor.coverFile = null;
  }
  renderCreatorRows();
}

export async function exportCreatorPack(): Promise<void> {
  if (!Editor.rows.length) {
    setCreatorStatus('⚠️ Nothing to export — add some questions first.');
    return;
  }
  if (!questionCheck() || !versionCheck()) return;
  try {
    const id = targetId();
    const record = buildRecord(id, 'My Quiz', true);
    if (!(await confirmTarget(id, String(record.name)))) {
      setCreatorStatus(KEEP_BOTH);
      return;
    }
    setCreatorStatus('⏳ Saving and packaging...');
    await store(id, record);
    afterStore(id);
    await adoptStoredMedia(id);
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
    ...q,
    round: q.round,
    type: q.type,
    question: q.question,
    answer: q.answer,
    category: typeof q.category === 'string' && q.category ? q.category : 'General Knowledge',
    media: normalizeMediaPath(q.media),
    options: q.options ? { ...emptyOptions(), ...q.options } : emptyOptions(),
  }) as CreatorRow);
  const name = document.getElementById('creatorQuizName') as HTMLInputElement | null;
  if (name) name.value = formatQuizName(file.name);
  renderCreatorRows();
  saveCreatorDraft();
  setCreatorStatus(`✅ Loaded ${Editor.rows.length} questions from "${file.name}"`);
}

// The studio editor's state: the rows being edited, the cover, the unsaved flag and the draft
// record. Nothing here touches the screen's markup, so the router can import the guard freely.
import { releaseStagedFile } from '../host/index';
import type { QuizOptions, QuizQuestion } from '../model/index';

export const DRAFT_KEY = 'triviaNight.creatorDraft';

/** A picked file: the File the chooser gave (a Blob with a name). */
export type PickedFile = File;

export interface CreatorRow extends QuizQuestion {
  round: number;
  type: string;
  category: string;
  question: string;
  answer: string;
  media: string;
  options: QuizOptions;
  _tempFile?: PickedFile;
  _tempObjectUrl?: string;
}

export const Editor = {
  editingId: null as string | null,
  sourceQuizId: null as string | null,
  hasUnsavedChanges: false,
  rows: [] as CreatorRow[],
  coverFile: null as PickedFile | null,
  coverUrl: null as string | null,
  coverPath: null as string | null,
};

export function emptyOptions(): QuizOptions {
  return { A: '', B: '', C: '', D: '' };
}

export function blankRow(round = 1): CreatorRow {
  return { round, type: 'text', category: 'General Knowledge', question: '', answer: '', media: '', options: emptyOptions() };
}

/** The stored form of a reference the editor shows: built-in resource paths lose "assets/packs/". */
export function normalizeMediaPath(path: unknown): string {
  if (typeof path !== 'string' || path === '') return '';
  const trimmed = path.trim();
  return trimmed.startsWith('assets/packs/media/') ? trimmed.slice('assets/packs/'.length) : trimmed;
}

export function slugify(text: string): string {
  return text.toLowerCase().trim().replace(/\s+/g, '-').replace(/[^a-z0-9_-]/g, '').replace(/-+/g, '-');
}

function revoke(url: string | null | undefined): void {
  if (url && url.startsWith('blob:')) {
    try {
      URL.revokeObjectURL(url);
    } catch {
      /* already gone */
    }
  }
}

export function releaseRowUrl(row: CreatorRow): void {
  revoke(row._tempObjectUrl);
  delete row._tempObjectUrl;
}

/** Forgets a row's picked file (and the host's staged copy of it, if no save has stored it). */
export function forgetRowFile(row: CreatorRow): void {
  releaseStagedFile(row._tempFile);
  delete row._tempFile;
}

/** Releases every row's temporary address and forgets every picked file. */
export function clearCreatorTempUrls(): void {
  for (const row of Editor.rows) {
    releaseRowUrl(row);
    forgetRowFile(row);
  }
}

/** Releases the picked cover's temporary address and staged copy. */
export function releaseCoverUrl(): void {
  if (!Editor.coverFile) return;
  revoke(Editor.coverUrl);
  releaseStagedFile(Editor.coverFile);
}

export function removeDraft(): void {
  try {
    localStorage.removeItem(DRAFT_KEY);
  } catch {
    /* storage unavailable: nothing to remove */
  }
}

/** Clears the unsaved flag and removes the draft record. */
export function markCreatorSaved(): void {
  Editor.hasUnsavedChanges = false;
  removeDraft();
}

export interface DraftRecord {
  editingId: string | null;
  name: string;
  packVersion: string;
  theme: string;
  questions: CreatorRow[];
}

/**
 * The rows as the draft keeps them: a picked file cannot be kept, so a row that has one carries
 * its name under `_unsavedFile` instead (the restore offer says so).
 */
export function draftQuestions(rows: CreatorRow[]): CreatorRow[] {
  return rows.map((row) => {
    const { _tempFile, _tempObjectUrl: _url, ...rest } = row;
    const copy = { ...rest, options: { ...row.options } } as CreatorRow;
    if (_tempFile) copy._unsavedFile = _tempFile.name;
    return copy;
  });
}

/** Reads the draft record; null when there is none or it is not one. */
export function readDraft(): DraftRecord | null {
  let raw: string | null = null;
  try {
    raw = localStorage.getItem(DRAFT_KEY);
  } catch {
    return null;
  }
  if (!raw) return null;
  try {
    const value = JSON.parse(raw) as Partial<DraftRecord> | null;
    if (!value || typeof value !== 'object' || !Array.isArray(value.questions)) return null;
    return {
      editingId: typeof value.editingId === 'string' && value.editingId ? value.editingId : null,
      name: typeof value.name === 'string' ? value.name : '',
      packVersion: typeof value.packVersion === 'string' && value.packVersion ? value.packVersion : '1.0.0',
      theme: typeof value.theme === 'string' ? value.theme : '',
      questions: value.questions.filter((q): q is CreatorRow => !!q && typeof q === 'object'),
    };
  } catch {
    return null;
  }
}

/** What the router asks before it lets the user leave the editor. */
export const CreatorUnsavedChanges = {
  hasChanges(): boolean {
    return Editor.hasUnsavedChanges;
  },
  discard(): void {
    Editor.hasUnsavedChanges = false;
    removeDraft();
    clearCreatorTempUrls();
  },
};

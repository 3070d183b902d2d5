// The studio editor's state: the rows being edited, the cover, the unsaved flag and the draft
// record. Nothing here touches the screen's markup, so the router can import the guard freely.
import { invokeCommand, isHostPresent, releaseStagedFile } from '../host/index';
import type { QuizOptions, QuizQuestion } from '../model/index';

const DRAFT_KEY = 'triviaNight.creatorDraft';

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
  /** Draft only: the staged copy of the row's picked file, or the name of one never staged. */
  _stagedFile?: StagedFileRef;
  _unsavedFile?: string;
}

export const Editor = {
  editingId: null as string | null,
  sourceQuizId: null as string | null,
  hasUnsavedChanges: false,
  /** Counts changes, so a save that finishes can tell whether more were made while it ran. */
  changeCount: 0,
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
  const file = row._tempFile;
  delete row._tempFile;
  // A duplicated question shares its picked file: the staged copy goes with the last holder.
  if (file && file !== Editor.coverFile && !Editor.rows.some((other) => other !== row && other._tempFile === file)) {
    releaseStagedFile(file);
  }
}

/** Releases every row's temporary address and forgets every picked file. */
export function clearCreatorTempUrls(): void {
  const files = new Set<PickedFile>();
  for (const row of Editor.rows) {
    releaseRowUrl(row);
    if (row._tempFile) files.add(row._tempFile);
    delete row._tempFile;
  }
  for (const file of files) if (file !== Editor.coverFile) releaseStagedFile(file);
}

/** Releases the picked cover's temporary address and staged copy. */
export function releaseCoverUrl(): void {
  if (!Editor.coverFile) return;
  revoke(Editor.coverUrl);
  releaseStagedFile(Editor.coverFile);
}

// Inside the app the draft is also kept as a file by the host: Web Storage may not have reached
// the disk when the app is killed. The file follows each change at most this far behind.
const HOST_DRAFT_DELAY_MS = 150;
let hostDraftTimer: ReturnType<typeof setTimeout> | null = null;
let hostDraftText: string | null = null;

function sendHostDraft(): void {
  if (hostDraftTimer !== null) clearTimeout(hostDraftTimer);
  hostDraftTimer = null;
  const text = hostDraftText;
  hostDraftText = null;
  if (text === null) return;
  invokeCommand('library.writeDraft', { text }).catch((error) => console.error('The draft could not be kept by the app:', error));
}

function mirrorDraft(text: string, now: boolean): void {
  if (!isHostPresent()) return;
  hostDraftText = text;
  if (now) sendHostDraft();
  else if (hostDraftTimer === null) hostDraftTimer = setTimeout(sendHostDraft, HOST_DRAFT_DELAY_MS);
}

/** Writes the draft record's text; false when Web Storage refuses it. */
export function writeDraftText(text: string): boolean {
  mirrorDraft(text, false);
  try {
    localStorage.setItem(DRAFT_KEY, text);
    return true;
  } catch {
    return false;
  }
}

export function removeDraft(): void {
  // The host keeps when the draft went, so an older copy that Web Storage still holds is not offered.
  mirrorDraft(JSON.stringify({ removedAt: Date.now() }), true);
  try {
    localStorage.removeItem(DRAFT_KEY);
  } catch {
    /* storage unavailable: nothing to remove */
  }
}

// A change made just before the window closes is handed to the host at once.
if (typeof window !== 'undefined') window.addEventListener('pagehide', sendHostDraft);

function stampOf(text: string | null): { savedAt: number; removedAt: number } {
  try {
    const value = text ? (JSON.parse(text) as { savedAt?: unknown; removedAt?: unknown }) : null;
    return {
      savedAt: typeof value?.savedAt === 'number' ? value.savedAt : 0,
      removedAt: typeof value?.removedAt === 'number' ? value.removedAt : 0,
    };
  } catch {
    return { savedAt: 0, removedAt: 0 };
  }
}

/**
 * At start inside the app: the host's copy survived for sure, Web Storage's only maybe. The newer
 * one wins: a draft the host has, or the host's note of when the last one went.
 */
export async function adoptHostDraft(): Promise<void> {
  if (!isHostPresent()) return;
  let hosted: string | null;
  try {
    hosted = await invokeCommand('library.readDraft', {});
  } catch (error) {
    console.error('The draft kept by the app could not be read:', error);
    return;
  }
  if (!hosted) return;
  try {
    const local = localStorage.getItem(DRAFT_KEY);
    const host = stampOf(hosted);
    const mine = stampOf(local);
    if (host.removedAt) {
      if (local && mine.savedAt <= host.removedAt) localStorage.removeItem(DRAFT_KEY);
    } else if (!local || host.savedAt >= mine.savedAt) {
      localStorage.setItem(DRAFT_KEY, hosted);
    }
  } catch {
    /* storage unavailable: the offer reads nothing */
  }
}

/** Clears the unsaved flag and removes the draft record. */
export function markCreatorSaved(): void {
  Editor.hasUnsavedChanges = false;
  removeDraft();
}

/** A picked file the host holds in its staging folder: what a restore reads back. */
export interface StagedFileRef {
  path: string;
  name: string;
  type: string;
}

/** The detail fields as the editor shows them (the tags as typed). */
export interface DetailValues {
  name: string;
  author: string;
  packId: string;
  packVersion: string;
  category: string;
  difficulty: string;
  audience: string;
  theme: string;
  description: string;
  tags: string;
}

export interface DraftRecord {
  /** When it was written (milliseconds since the epoch): the newer of two copies wins. */
  savedAt?: number;
  editingId: string | null;
  name: string;
  packVersion: string;
  theme: string;
  questions: CreatorRow[];
  /** The pack a copy came from, whose media its save copies. */
  sourceQuizId?: string | null;
  /** Every other detail field as typed; absent in drafts of older versions. */
  details?: Partial<DetailValues>;
  /** The stored cover reference; null when the cover is the stored pack's own embedded one. */
  coverImage?: string | null;
  /** A picked cover: staged, or only its name when it never reached the host. */
  coverFile?: StagedFileRef | null;
  coverUnsavedFile?: string;
}

export function stagedRef(file: PickedFile, path: string | undefined): StagedFileRef | null {
  return path ? { path, name: file.name, type: file.type } : null;
}

/**
 * The rows as the draft keeps them: a picked file is named by its staged copy (which a restore
 * reads back), or by its name alone when it was never staged (the restore offer says so).
 */
export function draftQuestions(rows: CreatorRow[], pathOf: (file: PickedFile) => string | undefined = () => undefined): CreatorRow[] {
  return rows.map((row) => {
    const { _tempFile, _tempObjectUrl: _url, ...rest } = row;
    const copy = { ...rest, options: { ...row.options } } as CreatorRow;
    if (_tempFile) {
      const staged = stagedRef(_tempFile, pathOf(_tempFile));
      if (staged) copy._stagedFile = staged;
      else copy._unsavedFile = _tempFile.name;
    }
    return copy;
  });
}

function isStagedRef(value: unknown): value is StagedFileRef {
  const ref = value as StagedFileRef | null;
  return !!ref && typeof ref === 'object' && typeof ref.path === 'string' && ref.path !== ''
    && typeof ref.name === 'string' && typeof ref.type === 'string';
}

/** The staged files a draft still needs: kept at start, released when the draft goes. */
export function draftStagedPaths(draft: DraftRecord | null): string[] {
  if (!draft) return [];
  const paths = draft.questions.map((q) => q._stagedFile).filter(isStagedRef).map((ref) => ref.path);
  if (isStagedRef(draft.coverFile)) paths.push(draft.coverFile.path);
  return paths;
}

/** Picked files a restore cannot give back: those that never reached the host. */
export function draftUnsavedFiles(draft: DraftRecord): number {
  return draft.questions.filter((q) => typeof q._unsavedFile === 'string').length
    + (typeof draft.coverUnsavedFile === 'string' ? 1 : 0);
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

function readDetails(value: unknown): Partial<DetailValues> | undefined {
  if (!value || typeof value !== 'object') return undefined;
  const out: Partial<DetailValues> = {};
  for (const [key, raw] of Object.entries(value as Record<string, unknown>)) {
    if (typeof raw === 'string') (out as Record<string, string>)[key] = raw;
  }
  return out;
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
    const questions = value.questions.filter((q): q is CreatorRow => !!q && typeof q === 'object');
    for (const q of questions) if ('_stagedFile' in q && !isStagedRef(q._stagedFile)) delete q._stagedFile;
    return {
      editingId: typeof value.editingId === 'string' && value.editingId ? value.editingId : null,
      sourceQuizId: typeof value.sourceQuizId === 'string' && value.sourceQuizId ? value.sourceQuizId : null,
      name: textOr(value.name, ''),
      packVersion: typeof value.packVersion === 'string' && value.packVersion ? value.packVersion : '1.0.0',
      theme: textOr(value.theme, ''),
      questions,
      details: readDetails(value.details),
      coverImage: typeof value.coverImage === 'string' ? value.coverImage : null,
      coverFile: isStagedRef(value.coverFile) ? value.coverFile : null,
      ...(typeof value.coverUnsavedFile === 'string' ? { coverUnsavedFile: value.coverUnsavedFile } : {}),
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
    releaseStagedFile(Editor.coverFile);
  },
};

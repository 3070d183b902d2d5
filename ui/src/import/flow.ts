// Bringing one file (a CSV sheet or a .qvquiz package) into the library and making it the active
// pack: the checks against the built-in packs, the duplicate dialog's three answers, the saves.
// Packages are unpacked natively (on the library worker) and installed from the pending handle,
// so their bytes never cross the bridge and a large package never holds up the window.
import { hostDialog, hostFs, invokeCommand, isHostPresent } from '../host/index';
import { loadQuizPackById } from '../library/index';
import { quizStorage } from '../library/index';
import { formatQuizName, questionsFromCSV, sheetText } from '../model/index';
import type { LibraryEntry, QuizQuestion } from '../model/index';
import { showToast } from '../shell/index';
import {
  bindDuplicateDialog, hideDropOverlay, hideDuplicateDialog, showDuplicateDialog, type DuplicateAnswer,
} from './overlays';
import { fileNameOf, keepBothName, messageOf } from './paths';

const MSG_UNSUPPORTED = 'Unsupported file type. Please use .qvquiz or .csv';
const MSG_BUILTIN_CLASH = 'Official Quorvane packs cannot be imported as editable copies or replaced.';
const MSG_DESKTOP_ONLY = 'Importing requires the desktop app.';
export const IMPORT_FAILED = 'Import failed: ';
const SAVE_FAILED = 'Save failed: ';
const LABEL_IDLE = '📥 Import Pack';
const LABEL_BUSY = '⏳ Importing...';
const IMPORT_BUTTON_IDS = ['libraryImportPackBtn', 'studioImportPackBtn'] as const;
const DEFAULT_THEME = 'quorvane-classic';

interface ImportOptions {
  official?: boolean;
}

/** One file read and checked, waiting to be saved. */
interface ImportData {
  name: string;
  isCSV: boolean;
  questions?: QuizQuestion[];
  theme?: string;
  packId?: string | null;
  files?: { handle: string };
  official?: boolean;
  existingId?: string;
}

function requireHost(): void {
  if (!isHostPresent()) throw new Error(MSG_DESKTOP_ONLY);
}

const toast = showToast;

function alertUser(message: string): void {
  window.alert(message);
}

/** The toast hides by itself; a large package can take longer, so the message is shown again meanwhile. */
const TOAST_REFRESH_MS = 3000;

function keepToastShown(message: string): () => void {
  toast(message);
  const timer = setInterval(() => {
    // Only while nothing else has taken the toast over.
    if (document.getElementById('toast')?.textContent === message) toast(message);
  }, TOAST_REFRESH_MS);
  return () => clearInterval(timer);
}

let lastIssuedTime = 0;

/** "custom-" and the time in milliseconds, moved on by a millisecond while the id is taken. */
function freshCustomId(listing: Record<string, unknown>): string {
  let time = Math.max(Date.now(), lastIssuedTime + 1);
  while (Object.prototype.hasOwnProperty.call(listing, `custom-${time}`)) time += 1;
  lastIssuedTime = time;
  return `custom-${time}`;
}

/** Releases the native copy of a package that will not be installed; a failure only matters to the log. */
function release(data: ImportData | null | undefined): void {
  const handle = data?.files?.handle;
  if (!handle) return;
  if (!isHostPresent()) return;
  invokeCommand('package.discard', { handle }).catch((error) => console.error('Could not release the package', error));
}

let pending: ImportData | null = null;

export function pendingImport(): ImportData | null {
  return pending;
}

function setPending(next: ImportData | null): void {
  if (pending && pending !== next) release(pending);
  pending = next;
}

async function readImport(path: string, options: ImportOptions): Promise<ImportData> {
  const lower = path.toLowerCase();
  if (lower.endsWith('.csv')) {
    requireHost();
    // The bytes, not the host's text: its text read would replace what is not UTF-8.
    const bytes = await hostFs.readFile(path);
    // The name drops its last four characters (".csv") after the folder part.
    return {
      name: formatQuizName(fileNameOf(path).slice(0, -4)),
      questions: questionsFromCSV(sheetText(bytes)),
      theme: DEFAULT_THEME,
      isCSV: true,
    };
  }
  if (lower.endsWith('.qvquiz')) {
    requireHost();
    const opened = await invokeCommand('package.open', { path });
    return {
      name: formatQuizName(String(opened.name)),
      packId: typeof opened.id === 'string' ? opened.id : null,
      files: { handle: opened.handle },
      official: options.official === true,
      isCSV: false,
    };
  }
  throw new Error(MSG_UNSUPPORTED);
}

function sameName(a: unknown, b: string): boolean {
  return typeof a === 'string' && a.toLowerCase() === b.toLowerCase();
}

/**
 * Imports one file by its absolute path. Resolves when the pack is saved and active, when the
 * duplicate dialog is shown, or after a failure has been shown; it never rejects.
 */
export async function importAndSelectPack(path: string, options: ImportOptions = {}): Promise<void> {
  let data: ImportData | null = null;
  let stopToast = (): void => {};
  try {
    hideDropOverlay();
    stopToast = keepToastShown(`Parsing ${fileNameOf(String(path))}...`);
    data = await readImport(String(path), options ?? {});
    await quizStorage.init();
    const listing = await quizStorage.listQuizzes();
    const entries = Object.values(listing ?? {}).filter((e): e is LibraryEntry => !!e && typeof e === 'object');
    const manifestId = typeof data.packId === 'string' ? data.packId.trim() : null;
    const clash = entries.some((e) => e.source === 'bundled'
      && (sameName(e.name, data!.name) || (!data!.isCSV && manifestId !== null && e.id === manifestId)));
    if (clash) throw new Error(MSG_BUILTIN_CLASH);

    const duplicate = data.official
      ? entries.find((e) => e.id === manifestId)
      : entries.find((e) => sameName(e.name, data!.name));
    if (duplicate) {
      stopToast();
      data.existingId = String(duplicate.id);
      setPending(data);
      showDuplicateDialog(data.name);
      return;
    }
    await executeImport(data, data.isCSV ? freshCustomId(listing) : null, null);
  } catch (error) {
    console.error('Import failed', error);
    release(data);
    alertUser(IMPORT_FAILED + messageOf(error));
  } finally {
    stopToast();
  }
}

function saveFailed(data: ImportData, error: unknown): void {
  console.error('Save failed', error);
  release(data);
  alertUser(SAVE_FAILED + messageOf(error));
}

/** Saves import data under `targetId` and loads the pack; throws the failure's sentence. */
async function saveImport(data: ImportData, targetId: string | null, nameOverride: string | null): Promise<string> {
  const finalName = nameOverride ?? data.name;
  let savedId: string;
  if (data.isCSV) {
    if (!targetId) throw new Error('A sheet needs an id to be saved under.');
    await quizStorage.saveQuiz(targetId, { name: finalName, questions: data.questions ?? [], theme: data.theme });
    savedId = targetId;
  } else {
    if (!data.files) throw new Error('The package is no longer open; import it again.');
    savedId = await quizStorage.saveQVQuizFromFiles(targetId, data.files, finalName, { official: data.official === true });
  }
  await loadQuizPackById(savedId);
  toast(`"${finalName}" imported successfully.`);
  return savedId;
}

/**
 * Saves import data under `targetId` (null for a package: its manifest id) with an optional
 * name (the library announces the change to the views), then loads the pack. Answers the saved id, or null after a
 * failure has been shown. A package's native copy is released whatever happens.
 */
export async function executeImport(data: ImportData, targetId: string | null,
  nameOverride: string | null): Promise<string | null> {
  try {
    return await saveImport(data, targetId, nameOverride);
  } catch (error) {
    saveFailed(data, error);
    return null;
  }
}

interface OfficialInstall {
  /** The catalogue entry's id: the package must carry exactly this one. */
  packId: string;
  /** Install over an official pack of the same id already in the library (an update). */
  replace?: boolean;
}

/** The sentence for a package whose manifest names another pack than the catalogue entry. */
function packIdMismatch(found: string | null, expected: string): string {
  return found
    ? `The downloaded package holds the pack "${found}" instead of "${expected}", so nothing was installed.`
    : `The downloaded package names no pack id instead of "${expected}", so nothing was installed.`;
}

/**
 * The catalogue's install of a verified package: the package's id is held against the entry's
 * before anything is stored, no dialog is shown, and every failure rejects with its own sentence
 * (so the card the host clicked can say why). Answers the installed pack's id.
 */
export async function installOfficialPackage(path: string, install: OfficialInstall): Promise<string> {
  let data: ImportData | null = null;
  try {
    data = await readImport(String(path), { official: true });
    const found = typeof data.packId === 'string' ? data.packId.trim() : null;
    if (found !== install.packId) throw new Error(packIdMismatch(found, install.packId));
    await quizStorage.init();
    const listing = await quizStorage.listQuizzes();
    const existing = Object.prototype.hasOwnProperty.call(listing ?? {}, found) ? listing[found] : undefined;
    if (existing?.source === 'bundled') throw new Error(MSG_BUILTIN_CLASH);
    if (existing && !(install.replace && existing.source === 'official')) {
      throw new Error(`A pack with the id "${found}" is already in your library.`);
    }
    return await saveImport(data, existing ? found : null, existing ? data.name : null);
  } catch (error) {
    release(data);
    throw error instanceof Error ? error : new Error(messageOf(error));
  }
}

/** The duplicate dialog's answers; each does nothing when no import is pending. */
export async function answerDuplicate(answer: DuplicateAnswer): Promise<void> {
  const data = pending;
  if (!data) return;
  hideDuplicateDialog();
  if (answer === 'cancel') {
    setPending(null);
    return;
  }
  // Taken off the pending slot first, so a second press cannot save the same import twice.
  pending = null;
  if (answer === 'replace') {
    await executeImport(data, data.existingId ?? null, data.name);
    return;
  }
  let listing: Record<string, LibraryEntry>;
  try {
    listing = await quizStorage.listQuizzes();
  } catch (error) {
    saveFailed(data, error);
    return;
  }
  const names = Object.values(listing ?? {}).map((e) => e?.name);
  await executeImport(data, freshCustomId(listing), keepBothName(data.name, names as string[]));
}

function setImportLabels(label: string): void {
  for (const id of IMPORT_BUTTON_IDS) {
    const button = document.getElementById(id);
    if (button) button.textContent = label;
  }
}

/** Both "📥 Import Pack" buttons: the open dialog, then the import of the chosen file. */
export async function triggerImportFlow(): Promise<void> {
  if (!isHostPresent()) {
    alertUser(MSG_DESKTOP_ONLY);
    return;
  }
  setImportLabels(LABEL_BUSY);
  try {
    const picked = await hostDialog.open({
      title: 'Import Quorvane Pack or CSV',
      filters: [{ name: 'Supported Files', extensions: ['qvquiz', 'csv'] }],
      multiple: false,
    });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (typeof path === 'string' && path) await importAndSelectPack(path);
  } catch (error) {
    console.error('Import dialog failed', error);
    toast(IMPORT_FAILED + messageOf(error));
  } finally {
    setImportLabels(LABEL_IDLE);
  }
}

export function bindImportDialog(): void {
  bindDuplicateDialog((answer) => void answerDuplicate(answer));
}

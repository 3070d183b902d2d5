// The file-system store of the desktop app: a thin adapter over the host's library engine, which
// owns the folder layout, atomic writes, recovery, media copying, export and installation. Every
// call goes over the bridge as library.* / package.*; the host runs them one at a time.
import { invokeCommand, type CommandArgs, type CommandName, type CommandResult, type OpenedPackage } from '../host/index';

export type { OpenedPackage } from '../host/index';
import { bytesToBase64 } from '../model/index';
import type { LibraryEntry, QuizPack, QuizQuestion, TempFile } from '../model/index';
import type { InstallOptions, PackageSource, StorageDriver } from './driver';
import { BrowserStorageDriver } from './browser-driver';
import { forgetStagedFiles, stageFileWithHost } from '../host/index';
import { exportFileName, setLibraryAppDataPath } from './media-url';

export const NATIVE_MIGRATED_KEY = 'triviaNight.nativeMigrated';

/** How the store reaches the host: the typed command wrapper (a stand-in in unit tests). */
export type Invoke = typeof invokeCommand;

/** A picked file as the bridge carries it: bytes as Base64, or the path of a file the user picked. */
type WireFile = { name: string; data: string } | { name: string; path: string };

function sentence(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function toWireFile(file: unknown): WireFile {
  const temp = file as Partial<TempFile> & { path?: unknown; data?: unknown };
  const name = typeof temp?.name === 'string' ? temp.name : 'file';
  if (temp && temp.bytes instanceof Uint8Array) return { name, data: bytesToBase64(temp.bytes) };
  if (temp && typeof temp.path === 'string') return { name, path: temp.path };
  if (temp && typeof temp.data === 'string') return { name, data: temp.data };
  throw new Error('The attached file could not be read.');
}

const EXTENSION_BY_MIME: Record<string, string> = {
  'image/png': 'png', 'image/jpeg': 'jpg', 'image/jpg': 'jpg', 'image/webp': 'webp', 'image/gif': 'gif',
  'image/svg+xml': 'svg', 'audio/mpeg': 'mp3', 'audio/mp3': 'mp3', 'audio/wav': 'wav', 'audio/x-wav': 'wav',
  'audio/wave': 'wav', 'audio/ogg': 'ogg', 'audio/mp4': 'm4a',
};

/** A "data:" URI as a file for the bridge, named `stem` and the extension of its type; null if it is not one. */
export function dataUriToWireFile(uri: string, stem: string): WireFile | null {
  const match = /^data:([^,]*?),(.*)$/s.exec(uri);
  if (!match) return null;
  const meta = match[1]!.split(';');
  const mime = (meta[0] || 'application/octet-stream').toLowerCase();
  const isBase64 = meta.slice(1).some((part) => part.toLowerCase() === 'base64');
  const payload = match[2]!;
  let data: string;
  if (isBase64) {
    data = payload.replace(/\s+/g, '');
  } else {
    let text: string;
    try {
      text = decodeURIComponent(payload);
    } catch {
      text = payload;
    }
    data = bytesToBase64(new TextEncoder().encode(text));
  }
  return { name: `${stem}.${EXTENSION_BY_MIME[mime] ?? 'bin'}`, data };
}

/** A pack of the browser store made saveable here: embedded "data:" media become picked files. */
function withDataMediaAsFiles(pack: QuizPack): Omit<QuizPack, 'id'> {
  const { id: _id, ...rest } = pack;
  const data: Record<string, unknown> = { ...rest };
  delete data.resolvedCoverImage;
  if (typeof data.coverImage === 'string' && data.coverImage.startsWith('data:')) {
    const file = dataUriToWireFile(data.coverImage, 'cover');
    if (file) {
      data._tempCoverFile = file;
      data.coverImage = '';
    }
  }
  const questions = Array.isArray(pack.questions) ? pack.questions : [];
  data.questions = questions.map((question, index) => {
    if (!question || typeof question !== 'object') return question;
    const copy: QuizQuestion = { ...question };
    delete copy.resolvedMedia;
    if (typeof copy.media === 'string' && copy.media.startsWith('data:')) {
      const file = dataUriToWireFile(copy.media, `question-${index + 1}`);
      if (file) {
        (copy as Record<string, unknown>)._tempFile = file;
        copy.media = '';
      }
    }
    return copy;
  });
  return data as Omit<QuizPack, 'id'>;
}

/** Save-request data as it crosses the bridge: picked files as Base64 (or paths), no preview URLs. */
function toWirePack(packData: Omit<QuizPack, 'id'>): Record<string, unknown> {
  const data: Record<string, unknown> = { ...packData };
  delete data.id;
  if (data._tempCoverFile) data._tempCoverFile = toWireFile(data._tempCoverFile);
  if (Array.isArray(packData.questions)) {
    data.questions = packData.questions.map((question) => {
      if (!question || typeof question !== 'object') return question;
      const copy: Record<string, unknown> = { ...question };
      delete copy._tempObjectUrl;
      delete copy.resolvedMedia;
      if (copy._tempFile) copy._tempFile = toWireFile(copy._tempFile);
      return copy;
    });
  }
  return data;
}

const STAGING_AT_ONCE = 3;

/**
 * Picked browser files go to the host as binary bodies (never as Base64 through the bridge), a
 * few at a time; the request then names the staged copies. `files` collects what was staged.
 */
async function stagePickedFiles(packData: Omit<QuizPack, 'id'>, files: Blob[]): Promise<Omit<QuizPack, 'id'>> {
  const data: Record<string, unknown> = { ...packData };
  const jobs: Array<() => Promise<void>> = [];
  const stage = (file: unknown, put: (wire: { name: string; path: string }) => void): void => {
    if (typeof Blob === 'undefined' || !(file instanceof Blob)) return;
    const name = typeof (file as File).name === 'string' && (file as File).name ? (file as File).name : 'file';
    files.push(file);
    jobs.push(async () => put({ name, path: await stageFileWithHost(file, name) }));
  };
  stage(data._tempCoverFile, (wire) => { data._tempCoverFile = wire; });
  if (Array.isArray(packData.questions)) {
    data.questions = packData.questions.map((question) => {
      if (!question || typeof question !== 'object' || !question._tempFile) return question;
      const copy = { ...question } as Record<string, unknown>;
      stage(question._tempFile, (wire) => { copy._tempFile = wire; });
      return copy;
    });
  }
  let next = 0;
  const worker = async (): Promise<void> => {
    while (next < jobs.length) await jobs[next++]!();
  };
  await Promise.all(Array.from({ length: Math.min(STAGING_AT_ONCE, jobs.length) }, worker));
  return data as Omit<QuizPack, 'id'>;
}

export class NativeFsStorageDriver implements StorageDriver {
  /** Absolute path of the local data folder; unset until init has asked the host (or when it cannot tell). */
  appDataPath: string | undefined;

  constructor(
    private readonly invoke: Invoke = invokeCommand,
    private readonly browserDriverOf: () => StorageDriver = () => new BrowserStorageDriver(),
  ) {}

  private async call<N extends CommandName>(name: N, args: CommandArgs<N>): Promise<CommandResult<N>> {
    try {
      return await this.invoke(name, args);
    } catch (error) {
      throw new Error(sentence(error));
    }
  }

  async init(): Promise<void> {
    try {
      const path = await this.call('get_app_local_data_dir', {});
      this.appDataPath = typeof path === 'string' && path ? path : undefined;
    } catch (error) {
      console.error('Could not get absolute appLocalDataDir', error);
      this.appDataPath = undefined;
    }
    setLibraryAppDataPath(this.appDataPath);
    await this.call('library.init', {});
    await this.migrateFromBrowserStore();
  }

  /**
   * One-time move of the user's packs from the browser store. A pack already stored here is never
   * overwritten (a re-run after a failure skips what it already moved), and embedded "data:" media
   * are written as files so such packs pass the store's reference check.
   */
  private async migrateFromBrowserStore(): Promise<void> {
    let migrated: string | null = null;
    try {
      migrated = localStorage.getItem(NATIVE_MIGRATED_KEY);
    } catch {
      migrated = null;
    }
    if (migrated === 'v1') return;
    console.log('Migrating custom packs to native storage...');
    try {
      const browser = this.browserDriverOf();
      await browser.init();
      const local = Object.entries(await browser.listQuizzes()).filter(([, entry]) => entry?.source === 'local');
      const stored = local.length > 0 ? await this.listQuizzes() : {};
      for (const [id] of local) {
        if (Object.prototype.hasOwnProperty.call(stored, id)) continue;
        const pack = await browser.getQuiz(id);
        if (!pack) continue;
        await this.saveQuiz(id, withDataMediaAsFiles(pack));
      }
      localStorage.setItem(NATIVE_MIGRATED_KEY, 'v1');
      console.log('Migration successful.');
    } catch (error) {
      console.error('Migration failed:', error);
    }
  }

  async listQuizzes(): Promise<Record<string, LibraryEntry>> {
    const table = await this.call('library.list', {});
    return table && typeof table === 'object' ? table : {};
  }

  async getQuiz(id: string): Promise<QuizPack | null> {
    const pack = await this.call('library.get', { id });
    return pack && typeof pack === 'object' ? pack : null;
  }

  async saveQuiz(id: string, packData: Omit<QuizPack, 'id'>): Promise<void> {
    const files: Blob[] = [];
    await this.call('library.save', { id, pack: toWirePack(await stagePickedFiles(packData, files)) });
    // The host removes staged copies once they are stored; a later save stages its files again.
    forgetStagedFiles(files);
  }

  async deleteQuiz(id: string): Promise<void> {
    await this.call('library.delete', { id });
  }

  async markOfficialPack(id: string, packVersion: string | null = null): Promise<boolean> {
    return (await this.call('library.markOfficial', { id, packVersion: packVersion ?? undefined })) === true;
  }

  async exportQVQuiz(id: string): Promise<boolean> {
    const pack = await this.getQuiz(id);
    if (!pack) throw new Error('Quiz not found');
    const path = await this.call('dialog.save', {
      title: 'Export Quorvane Pack',
      filters: [{ name: 'Quorvane Pack', extensions: ['qvquiz'] }],
      defaultPath: exportFileName(typeof pack.name === 'string' ? pack.name : '', id),
    });
    if (typeof path !== 'string' || !path) return false;
    await this.call('library.export', { id, path });
    return true;
  }

  /**
   * Unpacks a package file natively and answers the handle of its pending entries with the
   * manifest's name and id, for the import flow's checks before installation.
   */
  async openQVQuizPackage(source: { path: string }): Promise<OpenedPackage> {
    return this.call('package.open', { path: source.path });
  }

  /** Releases a package opened with openQVQuizPackage that will not be installed. */
  async discardQVQuizPackage(handle: string): Promise<void> {
    await this.call('package.discard', { handle });
  }

  async saveQVQuizFromFiles(id: string | null, files: PackageSource, name: string | null,
    options: InstallOptions = {}): Promise<string> {
    // An installed package is released by the host; the import flow releases one that failed.
    return this.call('package.install', {
      handle: files.handle, id: id ?? undefined, name: name ?? undefined, official: options?.official === true,
    });
  }
}

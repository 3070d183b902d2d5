// Library store for a plain browser: packs live in IndexedDB, media inside the records as
// "data:" URIs. A save or delete touches both stores in one transaction, so a failure can never
// leave a registry record without its quiz.
import { bytesToBase64 } from '../model/index';
import type { LibraryEntry, QuizPack, QuizQuestion, TempFile } from '../model/index';
import { PACK_DEFAULTS } from '../model/index';
import { questionCountOf, roundCountOf } from './counts';
import type { StorageDriver } from './driver';

const DB_NAME = 'QuorvaneDB';
const DB_VERSION = 1;
const STORES = ['registry', 'quizzes', 'media'] as const;
const LEGACY_PACKS_KEY = 'triviaNight.customPacks';
const MIGRATED_KEY = 'triviaNight.migratedToIDB';

type Row = Record<string, unknown> & { id: string };

// The media types the host's table (host/core/file_url.cpp) gives the same names; the cases of
// testdata/pack-rules.json hold both sides to each other.
const MIME_BY_EXTENSION: Record<string, string> = {
  jpg: 'image/jpeg', jpeg: 'image/jpeg', png: 'image/png', webp: 'image/webp', gif: 'image/gif',
  svg: 'image/svg+xml', mp3: 'audio/mpeg', wav: 'audio/wav', ogg: 'audio/ogg', m4a: 'audio/mp4',
};

export function mimeOf(name: string): string {
  const ext = /\.([^./\\]+)$/.exec(name)?.[1]?.toLowerCase() ?? '';
  return MIME_BY_EXTENSION[ext] ?? 'application/octet-stream';
}

function blobToDataUri(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('The attached file could not be read.'));
    reader.readAsDataURL(blob);
  });
}

/** A picked file (a browser File, or a name with its bytes) as a "data:" URI. */
async function fileToDataUri(file: TempFile | Blob): Promise<string> {
  if (typeof Blob !== 'undefined' && file instanceof Blob) {
    if (!file.type && 'name' in file) {
      return blobToDataUri(new Blob([file], { type: mimeOf(String((file as File).name)) }));
    }
    return blobToDataUri(file);
  }
  const temp = file as TempFile;
  if (!temp || !(temp.bytes instanceof Uint8Array)) throw new Error('The attached file could not be read.');
  return `data:${mimeOf(String(temp.name ?? ''))};base64,${bytesToBase64(temp.bytes)}`;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

const MSG_STORAGE_FULL = 'There is not enough browser storage left to save this change.';

function plain(error: unknown): unknown {
  return (error as { name?: string } | null)?.name === 'QuotaExceededError' ? new Error(MSG_STORAGE_FULL) : error;
}

function completion(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    // A failed request names the cause; the transaction's own error is only set once it aborts.
    tx.onerror = (event) => reject(plain((event.target as IDBRequest | null)?.error ?? tx.error));
    tx.onabort = () => reject(plain(tx.error ?? new Error('The library change was cancelled.')));
  });
}

function abortQuietly(tx: IDBTransaction): void {
  try {
    tx.abort();
  } catch {
    /* already finished */
  }
}

/**
 * Runs `fill` inside one read-write transaction and resolves once it has committed. A request that
 * throws while being queued aborts the whole transaction, so nothing is half-written.
 */
async function writeAll(db: IDBDatabase, stores: string[], fill: (tx: IDBTransaction) => void): Promise<void> {
  const tx = db.transaction(stores, 'readwrite');
  const done = completion(tx);
  try {
    fill(tx);
  } catch (error) {
    done.catch(() => undefined);
    abortQuietly(tx);
    throw error;
  }
  await done;
}

function text(value: unknown, fallback: string): string {
  return value === undefined || value === null ? fallback : String(value);
}

function cleanQuestion(q: QuizQuestion): QuizQuestion {
  const copy: QuizQuestion = { ...q };
  delete copy._tempFile;
  delete copy._tempObjectUrl;
  delete copy.resolvedMedia;
  return copy;
}

export class BrowserStorageDriver implements StorageDriver {
  private db: IDBDatabase | null = null;

  constructor(private readonly dbName: string = DB_NAME) {}

  async init(): Promise<void> {
    try {
      this.db = await this.open();
    } catch (error) {
      console.error('IndexedDB error:', error);
      throw error;
    }
    await this.migrateLegacyPacks();
  }

  private open(): Promise<IDBDatabase> {
    return new Promise((resolve, reject) => {
      let req: IDBOpenDBRequest;
      try {
        req = indexedDB.open(this.dbName, DB_VERSION);
      } catch (error) {
        reject(error);
        return;
      }
      req.onupgradeneeded = () => {
        const db = req.result;
        for (const name of STORES) {
          if (!db.objectStoreNames.contains(name)) db.createObjectStore(name, { keyPath: 'id' });
        }
      };
      req.onsuccess = () => {
        const db = req.result;
        // Another tab upgrading the database must not be blocked by this one.
        db.onversionchange = () => db.close();
        resolve(db);
      };
      req.onerror = () => reject(req.error);
      req.onblocked = () => reject(new Error('The pack library is locked by another window of the app.'));
    });
  }

  private database(): IDBDatabase {
    if (!this.db) throw new Error('The pack library is not open yet.');
    return this.db;
  }

  private async migrateLegacyPacks(): Promise<void> {
    try {
      if (localStorage.getItem(MIGRATED_KEY) !== null) return;
      const raw = localStorage.getItem(LEGACY_PACKS_KEY);
      if (raw !== null) {
        const legacy = JSON.parse(raw) as Record<string, { name?: string; theme?: string; questions?: unknown }>;
        // One transaction: a failure moves nothing, and the next start tries again.
        await writeAll(this.database(), ['registry', 'quizzes'], (tx) => {
          const registry = tx.objectStore('registry');
          const quizzes = tx.objectStore('quizzes');
          for (const [id, record] of Object.entries(legacy)) {
            registry.put({ id, name: record?.name, theme: record?.theme || 'quorvane-classic', source: 'local' });
            quizzes.put({ id, questions: record?.questions });
          }
        });
      }
      localStorage.setItem(MIGRATED_KEY, 'true');
      console.log('Successfully migrated custom packs to IndexedDB.');
    } catch (error) {
      console.error('Migration from localStorage failed:', error);
    }
  }

  async listQuizzes(): Promise<Record<string, LibraryEntry>> {
    const db = this.database();
    const records = await request(db.transaction('registry', 'readonly').objectStore('registry').getAll()) as Row[];
    const table: Record<string, LibraryEntry> = {};
    for (const record of records) {
      if (typeof record.questionCount !== 'number' || typeof record.roundCount !== 'number') {
        const quiz = await request(db.transaction('quizzes', 'readonly').objectStore('quizzes').get(record.id)) as
          Row | undefined;
        if (quiz && Array.isArray(quiz.questions)) {
          record.questionCount = questionCountOf(quiz.questions);
          record.roundCount = roundCountOf(quiz.questions);
          await writeAll(db, ['registry'], (tx) => tx.objectStore('registry').put(record));
        }
      }
      table[record.id] = record as unknown as LibraryEntry;
    }
    return table;
  }

  async getQuiz(id: string): Promise<QuizPack | null> {
    const tx = this.database().transaction(['registry', 'quizzes'], 'readonly');
    const [entry, quiz] = await Promise.all([
      request(tx.objectStore('registry').get(id)) as Promise<Row | undefined>,
      request(tx.objectStore('quizzes').get(id)) as Promise<Row | undefined>,
    ]);
    if (!entry || !quiz) return null;
    return { ...entry, questions: quiz.questions } as unknown as QuizPack;
  }

  async saveQuiz(id: string, data: Omit<QuizPack, 'id'>): Promise<void> {
    const packData = data as QuizPack;
    if (typeof id !== 'string' || id.trim() === '') throw new Error('A quiz pack needs an id before it can be saved.');
    // Work on copies: the caller keeps its picked files if the save fails.
    let coverImage = packData.coverImage;
    if (packData._tempCoverFile) coverImage = await fileToDataUri(packData._tempCoverFile);
    const source = Array.isArray(packData.questions) ? packData.questions : [];
    const questions: QuizQuestion[] = [];
    for (const q of source) {
      const copy = cleanQuestion(q);
      if (q._tempFile) copy.media = await fileToDataUri(q._tempFile);
      questions.push(copy);
    }
    const entry = {
      id,
      packVersion: typeof packData.packVersion === 'string' && packData.packVersion ? packData.packVersion : PACK_DEFAULTS.packVersion,
      name: packData.name,
      description: text(packData.description, PACK_DEFAULTS.description),
      author: text(packData.author, PACK_DEFAULTS.author),
      category: text(packData.category, PACK_DEFAULTS.category),
      difficulty: text(packData.difficulty, PACK_DEFAULTS.difficulty),
      audience: text(packData.audience, PACK_DEFAULTS.audience),
      tags: Array.isArray(packData.tags) ? [...packData.tags] : [...PACK_DEFAULTS.tags],
      coverImage: text(coverImage, PACK_DEFAULTS.coverImage),
      theme: text(packData.theme, PACK_DEFAULTS.theme),
      questionCount: questionCountOf(questions),
      roundCount: roundCountOf(questions),
      source: 'local',
    };
    await writeAll(this.database(), ['registry', 'quizzes'], (tx) => {
      tx.objectStore('registry').put(entry);
      tx.objectStore('quizzes').put({ ...entry, questions });
    });
  }

  async deleteQuiz(id: string): Promise<void> {
    await writeAll(this.database(), ['registry', 'quizzes'], (tx) => {
      tx.objectStore('registry').delete(id);
      tx.objectStore('quizzes').delete(id);
    });
  }

  async markOfficialPack(id: string, packVersion: string | null): Promise<boolean> {
    // Read and rewrite both records in one transaction, so the two never disagree.
    const tx = this.database().transaction(['registry', 'quizzes'], 'readwrite');
    const done = completion(tx);
    done.catch(() => undefined);
    try {
      const registry = tx.objectStore('registry');
      const quizzes = tx.objectStore('quizzes');
      const [entry, quiz] = await Promise.all([
        request(registry.get(id)) as Promise<Row | undefined>,
        request(quizzes.get(id)) as Promise<Row | undefined>,
      ]);
      if (!entry || !quiz) {
        await done;
        return false;
      }
      for (const [store, record] of [[registry, entry], [quizzes, quiz]] as const) {
        record.source = 'official';
        record.isReadonly = true;
        record.packVersion = packVersion ?? record.packVersion ?? null;
        store.put(record);
      }
    } catch (error) {
      abortQuietly(tx);
      throw error;
    }
    await done;
    return true;
  }

}

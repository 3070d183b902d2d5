// The one library service: built-in packs merged with the packs a storage driver keeps,
// favourites, and the read-only rules every change goes through.
import type { LibraryEntry, QuizPack } from '../model/index';
import { PACK_DEFAULTS } from '../model/index';
import { questionCountOf, roundCountOf } from './counts';
import { BUNDLED_PACKS } from './bundled-packs';
import type { InstallOptions, PackageSource, StorageDriver } from './driver';

/** A built-in pack as the generated table holds it: a pack without `id` and `source`. */
type BundledPack = Omit<QuizPack, 'id' | 'source'>;
type BundledTable = Record<string, BundledPack>;

const FAVORITES_KEY = 'qv_favorites';

export const MSG_READONLY = 'Official Quorvane packs cannot be modified.';
export const MSG_DELETE_BUNDLED = 'Cannot delete a bundled quiz pack.';
export const MSG_EXPORT_DESKTOP_ONLY = 'Exporting QVQuiz is only supported in the desktop app.';
export const MSG_IMPORT_DESKTOP_ONLY = 'Importing .qvquiz is not supported in the web browser.';

function hasOwn(table: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(table, key);
}


function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** Whether an id is one of the page's built-in packs. */
export function isBundledId(id: string): boolean {
  return typeof id === 'string' && hasOwn(BUNDLED_PACKS, id);
}

function readFavorites(): string[] {
  let raw: string | null = null;
  try {
    raw = storage()?.getItem(FAVORITES_KEY) ?? null;
  } catch {
    return [];
  }
  if (!raw) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

function bundledEntry(id: string, pack: BundledPack, favorites: string[]): LibraryEntry {
  const entry: LibraryEntry = {
    id,
    name: pack.name,
    description: pack.description ?? PACK_DEFAULTS.description,
    author: pack.author ?? PACK_DEFAULTS.author,
    category: pack.category ?? PACK_DEFAULTS.category,
    difficulty: pack.difficulty ?? PACK_DEFAULTS.difficulty,
    audience: pack.audience ?? PACK_DEFAULTS.audience,
    tags: Array.isArray(pack.tags) ? [...pack.tags] : [...PACK_DEFAULTS.tags],
    coverImage: pack.coverImage ?? PACK_DEFAULTS.coverImage,
    questionCount: questionCountOf(pack.questions),
    roundCount: roundCountOf(pack.questions),
    source: 'bundled',
    isReadonly: true,
    isFavorite: favorites.includes(id),
  };
  if (pack.theme !== undefined) entry.theme = pack.theme;
  return entry;
}

/** What changed in the library: a pack saved, installed, deleted, marked official, or a favourite toggled. */
interface LibraryChange {
  kind: 'saved' | 'installed' | 'deleted' | 'marked' | 'favourite';
  id: string;
}

const LIBRARY_CHANGED = 'library-changed';

export class StorageManager {
  private chosen: StorageDriver | null = null;
  private initialising: Promise<void> | null = null;
  private readonly changes = new EventTarget();

  /** Calls `listener` after every completed change; answers the function that stops listening. */
  onChanged(listener: (change: LibraryChange) => void): () => void {
    const handler = (event: Event): void => listener((event as CustomEvent<LibraryChange>).detail);
    this.changes.addEventListener(LIBRARY_CHANGED, handler);
    return () => this.changes.removeEventListener(LIBRARY_CHANGED, handler);
  }

  private changed(kind: LibraryChange['kind'], id: string): void {
    this.changes.dispatchEvent(new CustomEvent<LibraryChange>(LIBRARY_CHANGED, { detail: { kind, id } }));
  }

  /**
   * `pickDriver` runs once, on first use. `builtIn` is the built-in table (the generated packs,
   * loaded before the bundle).
   */
  constructor(private readonly pickDriver: () => StorageDriver,
    private readonly builtIn: BundledTable = BUNDLED_PACKS) {}

  get driver(): StorageDriver {
    if (!this.chosen) this.chosen = this.pickDriver();
    return this.chosen;
  }

  /** Initialises the driver once; a failed start may be retried. */
  init(): Promise<void> {
    if (!this.initialising) {
      this.initialising = this.driver.init().catch((error: unknown) => {
        this.initialising = null;
        throw error;
      });
    }
    return this.initialising;
  }

  /** Reads and changes that arrive while the store is still opening wait for it. */
  private async opened(): Promise<StorageDriver> {
    if (this.initialising) await this.initialising.catch(() => undefined);
    return this.driver;
  }

  async listQuizzes(): Promise<Record<string, LibraryEntry>> {
    let stored: Record<string, LibraryEntry> = {};
    try {
      stored = (await (await this.opened()).listQuizzes()) ?? {};
    } catch (error) {
      console.error('StorageManager: Failed to list driver quizzes', error);
      stored = {};
    }
    const favorites = readFavorites();
    const table: Record<string, LibraryEntry> = {};
    for (const [id, pack] of Object.entries(this.builtIn)) {
      table[id] = bundledEntry(id, pack, favorites);
    }
    for (const [id, entry] of Object.entries(stored)) {
      table[id] = { ...entry, isFavorite: favorites.includes(id) };
    }
    return table;
  }

  async toggleFavorite(id: string): Promise<void> {
    const favorites = readFavorites();
    const next = favorites.includes(id) ? favorites.filter((f) => f !== id) : [...favorites, id];
    const store = storage();
    if (!store) throw new Error('Favourites cannot be saved because browser storage is unavailable.');
    store.setItem(FAVORITES_KEY, JSON.stringify(next));
    this.changed('favourite', id);
  }

  async getQuiz(id: string): Promise<QuizPack | null> {
    const table = this.builtIn;
    if (typeof id === 'string' && hasOwn(table, id)) {
      return { id, ...table[id], source: 'bundled', isReadonly: true } as QuizPack;
    }
    return (await this.opened()).getQuiz(id);
  }

  async saveQuiz(id: string, packData: Omit<QuizPack, 'id'>): Promise<void> {
    const listing = await this.listQuizzes();
    const existing = hasOwn(listing, id) ? listing[id] : undefined;
    if (existing && (existing.isReadonly || existing.source === 'official' || existing.source === 'bundled')) {
      throw new Error(MSG_READONLY);
    }
    await (await this.opened()).saveQuiz(id, packData);
    this.changed('saved', id);
  }

  async deleteQuiz(id: string): Promise<void> {
    if (typeof id === 'string' && hasOwn(this.builtIn, id)) throw new Error(MSG_DELETE_BUNDLED);
    await (await this.opened()).deleteQuiz(id);
    this.changed('deleted', id);
  }

  async exportQVQuiz(id: string): Promise<boolean | undefined> {
    const driver = await this.opened();
    if (typeof driver.exportQVQuiz !== 'function') {
      window.alert(MSG_EXPORT_DESKTOP_ONLY);
      return undefined;
    }
    return driver.exportQVQuiz(id);
  }

  async saveQVQuizFromFiles(id: string | null, files: PackageSource, name: string | null = null,
    options: InstallOptions = {}): Promise<string> {
    const driver = await this.opened();
    if (typeof driver.saveQVQuizFromFiles !== 'function') throw new Error(MSG_IMPORT_DESKTOP_ONLY);
    const saved = await driver.saveQVQuizFromFiles(id, files, name, options);
    this.changed('installed', saved);
    return saved;
  }

  async markOfficialPack(id: string, packVersion: string | null = null): Promise<boolean> {
    const driver = await this.opened();
    if (typeof driver.markOfficialPack !== 'function') return false;
    const marked = await driver.markOfficialPack(id, packVersion);
    if (marked) this.changed('marked', id);
    return marked;
  }
}

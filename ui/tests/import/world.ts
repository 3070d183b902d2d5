// A small fake desktop for the import flow: the host's bridge object, a library store behind the
// real library service (the built-in packs are the service's own), and a toast recorder. The CSV
// reader is the real one. Test files route the toast module here:
//   vi.mock('../../src/shell/toast', async () => (await import('./world')).toastModule);
import { vi, type Mock } from 'vitest';
import type { QuorvaneHostApi } from '../../src/host/bridge';
import type { StorageDriver } from '../../src/library/driver';
import { StorageManager } from '../../src/library/storage-manager';
import type { LibraryEntry, QuizPack, QuizQuestion } from '../../src/model/types';
import { pageParts } from '../page';

export const SHEET = 'round,type,question,answer,media\n1,text,Capital of France?,Paris,\n';
export const MEDIA_SHEET = 'round,type,question,answer,media\n1,image,What is this?,Owl,media/owl.png\n';

export interface Saved {
  id: string | null;
  data: unknown;
  files?: unknown;
  name?: string | null;
  options?: unknown;
}

export interface World {
  /** Files by path: text (written as UTF-8) or raw bytes. */
  files: Record<string, string | Uint8Array>;
  packages: Record<string, { name: string; id: string | null }>;
  /** Stored packs (the built-in ones come from the library service). */
  entries: Record<string, LibraryEntry>;
  saves: Saved[];
  discarded: string[];
  invoke: Mock<(name: string, args?: Record<string, unknown>) => Promise<unknown>>;
  alerts: string[];
  toasts: string[];
  loaded: string[];
  /** The library's change notices, as "kind:id". */
  changes: string[];
  dialogAnswer: () => Promise<string | string[] | null>;
  installError: string | null;
  listeners: Record<string, (payload: unknown) => void>;
}

let current: World | null = null;

function world(): World {
  if (!current) throw new Error('makeWorld() has not run.');
  return current;
}

export const toastModule = {
  TOAST_DURATION_MS: 4000,
  showToast(message: string): void {
    world().toasts.push(message);
    const el = document.getElementById('toast');
    if (el) el.textContent = message;
  },
};

const opened: Record<string, { name: string; id: string | null }> = {};

/** The store behind the library service, over the current world. */
const driver: StorageDriver = {
  async init() {},
  async listQuizzes() {
    return { ...world().entries };
  },
  async getQuiz(id: string) {
    const w = world();
    w.loaded.push(id);
    const entry = w.entries[id];
    return entry ? ({ questions: [], ...entry } as unknown as QuizPack) : null;
  },
  async saveQuiz(id: string, data: Omit<QuizPack, 'id'>) {
    const w = world();
    const missing = (data.questions as QuizQuestion[]).find((q) => q.media);
    if (missing) throw new Error(`Referenced media file is missing: ${missing.media}`);
    w.saves.push({ id, data });
    w.entries[id] = { id, name: data.name, source: 'local' } as unknown as LibraryEntry;
  },
  async deleteQuiz() {},
  async markOfficialPack() {
    return false;
  },
  async saveQVQuizFromFiles(id, files, name, options) {
    const w = world();
    if (w.installError) throw new Error(w.installError);
    const handle = 'handle' in files ? files.handle : '';
    const pkg = opened[handle];
    if (!pkg) throw new Error('The package is no longer open; import it again.');
    delete opened[handle];
    const target = id ?? String(pkg.id);
    w.saves.push({ id, data: null, files, name, options });
    w.entries[target] = { id: target, name: name ?? pkg.name, source: options.official ? 'official' : 'local' } as unknown as LibraryEntry;
    return target;
  },
};

/** The page's library service, as the import flow imports it: `vi.mock('../../src/library/storage', ...)`. */
export const storageModule = { quizStorage: new StorageManager(() => driver) };
storageModule.quizStorage.onChanged((change) => world().changes.push(`${change.kind}:${change.id}`));

export function makeWorld(): World {
  const w: World = {
    files: {},
    packages: {},
    entries: {},
    saves: [],
    discarded: [],
    invoke: vi.fn<(name: string, args?: Record<string, unknown>) => Promise<unknown>>(),
    alerts: [],
    toasts: [],
    loaded: [],
    changes: [],
    dialogAnswer: async () => null,
    installError: null,
    listeners: {},
  };
  current = w;
  let handles = 0;
  for (const key of Object.keys(opened)) delete opened[key];
  w.invoke.mockImplementation(async (name: string, args: Record<string, unknown> = {}) => {
    if (name === 'package.open') {
      const pkg = w.packages[String(args.path)];
      if (!pkg) throw 'The file is not a valid ZIP archive.';
      const handle = `pkg-${++handles}`;
      opened[handle] = pkg;
      return { handle, ...pkg };
    }
    if (name === 'package.discard') {
      w.discarded.push(String(args.handle));
      return delete opened[String(args.handle)];
    }
    if (name === 'dialog.open') return null;
    if (name === 'get_opened_urls') return [];
    if (name === 'get_cli_args') throw 'The command get_cli_args does not exist.';
    throw `Unknown command ${name}`;
  });

  const fileBytes = (path: string): Uint8Array => {
    if (!(path in w.files)) throw `Could not read the file ${path}: no such file or directory.`;
    const file = w.files[path];
    return typeof file === 'string' ? new TextEncoder().encode(file) : file;
  };
  const host = {
    async invoke(name: string, args: Record<string, unknown>) {
      if (name === 'fs.readFile') return Buffer.from(fileBytes(String(args.path))).toString('base64');
      // Like the host's text read: bytes that are not UTF-8 come back replaced.
      if (name === 'fs.readTextFile') return new TextDecoder().decode(fileBytes(String(args.path)));
      const answer = await w.invoke(name, args);
      return name === 'dialog.open' ? w.dialogAnswer() : answer;
    },
    listen(event: string, handler: (e: { event: string; payload: unknown; windowLabel: string }) => void) {
      w.listeners[event] = (payload) => handler({ event, payload, windowLabel: 'main' });
      return () => {};
    },
    convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
    window: { label: 'main' },
  };
  window.QuorvaneHost = host as unknown as QuorvaneHostApi;
  window.alert = (m?: unknown) => { w.alerts.push(String(m)); };
  document.documentElement.dataset.startup = 'ready';
  return w;
}

export const DIALOG_PAGE = `
  <button id="libraryImportPackBtn">📥 Import Pack</button>
  <button id="studioImportPackBtn">📥 Import Pack</button>
  ${pageParts('dropzoneOverlay', 'duplicateModalOverlay')}
  <div id="toast"></div>`;

/** Lets every pending promise chain run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}

// A small fake desktop for the import flow: a host bridge, a library with the three built-in
// packs, and the shell services the flow calls. The CSV reader is the real one.
import { vi } from 'vitest';
import { formatQuizName, questionsFromCSV } from '../../src/model/csv';
import type { LibraryEntry } from '../../src/model/types';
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
  entries: Record<string, LibraryEntry>;
  saves: Saved[];
  discarded: string[];
  invoke: ReturnType<typeof vi.fn>;
  alerts: string[];
  toasts: string[];
  loaded: string[];
  renders: string[];
  dialogAnswer: () => Promise<string | string[] | null>;
  installError: string | null;
  listeners: Record<string, (payload: unknown) => void>;
}

const builtIn = (id: string, name: string): LibraryEntry =>
  ({ id, name, source: 'bundled', isReadonly: true, questionCount: 50, roundCount: 5 }) as LibraryEntry;

export function makeWorld(): World {
  const w: World = {
    files: {},
    packages: {},
    entries: {
      default: builtIn('default', 'Quorvane Showcase'),
      abc: builtIn('abc', 'Family Fun'),
      music: builtIn('music', 'Classic Pub Trivia'),
    },
    saves: [],
    discarded: [],
    invoke: vi.fn(),
    alerts: [],
    toasts: [],
    loaded: [],
    renders: [],
    dialogAnswer: async () => null,
    installError: null,
    listeners: {},
  };
  const fileBytes = (path: string): Uint8Array => {
    if (!(path in w.files)) throw `Could not read the file ${path}: no such file or directory.`;
    const file = w.files[path];
    return typeof file === 'string' ? new TextEncoder().encode(file) : file;
  };
  let handles = 0;
  const opened: Record<string, { name: string; id: string | null }> = {};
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
    if (name === 'get_opened_urls') return [];
    if (name === 'get_cli_args') throw 'The command get_cli_args does not exist.';
    throw `Unknown command ${name}`;
  });

  const publish = (names: Record<string, unknown>) => Object.assign(window, names);
  publish({
    HostBridge: {
      isHostPresent: () => true,
      invoke: (name: string, args?: Record<string, unknown>) => w.invoke(name, args),
      listen: (event: string, handler: (payload: unknown) => void) => {
        w.listeners[event] = handler;
        return () => {};
      },
      fs: {
        readFile: async (path: string) => fileBytes(path),
        // Like the host's text read: bytes that are not UTF-8 come back replaced.
        readTextFile: async (path: string) => new TextDecoder().decode(fileBytes(path)),
      },
      dialog: { open: (options: unknown) => { w.invoke('dialog.open', options); return w.dialogAnswer(); } },
      events: { dragEnter: 'drag-enter', dragLeave: 'drag-leave', drop: 'drop' },
    },
    quizStorage: {
      listQuizzes: async () => ({ ...w.entries }),
      saveQuiz: async (id: string, data: { name: string; questions: Array<{ media?: string }> }) => {
        const existing = w.entries[id];
        if (existing && (existing.isReadonly || existing.source !== 'local')) {
          throw new Error('Official Quorvane packs cannot be modified.');
        }
        const missing = data.questions.find((q) => q.media);
        if (missing) throw new Error(`Referenced media file is missing: ${missing.media}`);
        w.saves.push({ id, data });
        w.entries[id] = { id, name: data.name, source: 'local' } as LibraryEntry;
      },
      saveQVQuizFromFiles: async (id: string | null, files: { handle: string }, name: string | null,
        options: { official?: boolean }) => {
        if (w.installError) throw new Error(w.installError);
        const pkg = opened[files.handle];
        if (!pkg) throw new Error('The package is no longer open; import it again.');
        delete opened[files.handle];
        const target = id ?? String(pkg.id);
        w.saves.push({ id, data: null, files, name, options });
        w.entries[target] = { id: target, name: name ?? pkg.name, source: options.official ? 'official' : 'local' } as LibraryEntry;
        return target;
      },
    },
    showToast: (m: string) => {
      w.toasts.push(m);
      const el = document.getElementById('toast');
      if (el) el.textContent = m;
    },
    loadQuizPackById: async (id: string) => { w.loaded.push(id); return true; },
    HomeService: { renderHomeLibrary: async () => { w.renders.push('home'); } },
    LibraryService: { renderLibrary: async () => { w.renders.push('library'); } },
    StudioLibraryService: { renderStudioLibrary: async () => { w.renders.push('studio'); } },
    questionsFromCSV,
    formatQuizName,
    AppRouter: { activeScreen: 'home' },
  });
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

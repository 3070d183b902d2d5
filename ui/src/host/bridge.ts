// Typed access to the desktop host's bridge (`window.QuorvaneHost`, present only inside the app):
// its events and file addresses, and the services over the typed commands of commands.ts.
// Every failure is a plain sentence (a string), as the host sends it.
import { base64ToBytes, bytesToBase64 } from '../model/index';
import { invokeCommand, type DirEntry, type FileStat, type MonitorInfo, type WindowInfo } from './commands';

export { HOST_ABSENT, invokeCommand } from './commands';
export type { DirEntry, FileStat, MonitorInfo, OpenedPackage, WindowInfo } from './commands';

interface HostEvent<T = unknown> {
  event: string;
  payload: T;
  windowLabel: string;
}

interface FsOptions {
  baseDir?: 'appLocalData';
  recursive?: boolean;
}

interface DialogFilter {
  name: string;
  extensions: string[];
}

interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
}

interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

interface WindowOptions {
  label: string;
  url: string;
  title?: string;
  width?: number;
  height?: number;
  resizable?: boolean;
  visible?: boolean;
  focus?: boolean;
  /** Index into `window.monitors()`: the window opens on that monitor. */
  monitor?: number;
  /** Full screen from the start (on `monitor` when given). */
  fullscreen?: boolean;
}


/** A yes/no question with its own title and button labels. */
interface HostQuestion {
  title?: string;
  message: string;
  confirmText?: string;
  cancelText?: string;
}

export interface QuorvaneHostApi {
  invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): () => void;
  unlisten(event: string, handler: (event: HostEvent<never>) => void): void;
  convertFileSrc(absolutePath: string): string;
  fs: {
    exists(path: string, o?: FsOptions): Promise<boolean>;
    stat(path: string, o?: FsOptions): Promise<FileStat>;
    readTextFile(path: string, o?: FsOptions): Promise<string>;
    readFile(path: string, o?: FsOptions): Promise<Uint8Array>;
    writeTextFile(path: string, contents: string, o?: FsOptions): Promise<null>;
    writeFile(path: string, bytes: Uint8Array | ArrayBuffer, o?: FsOptions): Promise<null>;
    mkdir(path: string, o?: FsOptions): Promise<null>;
    readDir(path: string, o?: FsOptions): Promise<DirEntry[]>;
    remove(path: string, o?: FsOptions): Promise<null>;
    rename(oldPath: string, newPath: string, o?: FsOptions): Promise<null>;
    copyFile(fromPath: string, toPath: string, o?: FsOptions): Promise<null>;
  };
  dialog: {
    open(options?: OpenDialogOptions): Promise<string | string[] | null>;
    save(options?: SaveDialogOptions): Promise<string | null>;
    message(message: string, options?: { title?: string; kind?: 'info' | 'warning' | 'error' }): Promise<null>;
    /** Blocks like confirm(); true only for the confirm button. */
    ask(question: HostQuestion): boolean;
    /** The text a page-leave handler returns to ask `question`. */
    leaveText(question: HostQuestion): string;
  };
  window: {
    label: string;
    list(): Promise<WindowInfo[]>;
    monitors(): Promise<MonitorInfo[]>;
    create(options: WindowOptions): Promise<null>;
    show(label?: string): Promise<null>;
    setFocus(label?: string): Promise<null>;
    navigate(url: string, label?: string): Promise<null>;
    close(label?: string): Promise<null>;
    setFullscreen(on: boolean, label?: string): Promise<null>;
    isFullscreen(label?: string): Promise<boolean>;
  };
  opener: { openUrl(url: string): Promise<null> };
  event: {
    emit(event: string, payload?: unknown): Promise<null>;
    emitTo(target: string, event: string, payload?: unknown): Promise<null>;
  };
  app: { info(): Promise<{ name: string; version: string; identifier: string }> };
}

/** Event names the host sends. */
export const HOST_EVENTS = Object.freeze({
  openFile: 'open-file-deep-link',
  dragEnter: 'drag-enter',
  dragLeave: 'drag-leave',
  drop: 'drop',
});

/** The bridge object, or undefined in a plain browser. */
export function hostApi(): QuorvaneHostApi | undefined {
  const api = window.QuorvaneHost;
  return api && typeof api.invoke === 'function' ? api : undefined;
}

export function isHostPresent(): boolean {
  return hostApi() !== undefined;
}

/**
 * Asks a blocking yes/no question: in the app's own dialog (title, labels, the safe answer as the
 * default) inside the host, the browser's confirm() elsewhere.
 */
export function askBlocking(question: HostQuestion): boolean {
  const dialog = hostApi()?.dialog;
  if (dialog && typeof dialog.ask === 'function') return dialog.ask(question);
  return window.confirm(question.message);
}

/** What a beforeunload handler sets as its returnValue so the leave question says `question`. */
export function leaveQuestionText(question: HostQuestion): string {
  const dialog = hostApi()?.dialog;
  return dialog && typeof dialog.leaveText === 'function' ? dialog.leaveText(question) : question.message;
}

/** Listens to a host event with its payload; answers the function that stops listening. */
export function hostListen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  const api = hostApi();
  if (!api) return () => {};
  return api.listen<T>(event, (e) => handler(e.payload));
}

/** The asset:// address of a file in the local data folder. */
export function convertFileSrc(absolutePath: string): string {
  const api = hostApi();
  return api ? api.convertFileSrc(absolutePath) : 'asset://localhost/' + encodeURIComponent(absolutePath);
}

/** The label of this page's window ("main" when the host does not say). */
function ownLabel(): string {
  return hostApi()?.window.label || 'main';
}

/** Host services, each one command of the table; each call rejects with HOST_ABSENT in a plain browser. */
export const hostFs = {
  exists: (path: string, o?: FsOptions) => invokeCommand('fs.exists', { path, baseDir: o?.baseDir }),
  stat: (path: string, o?: FsOptions) => invokeCommand('fs.stat', { path, baseDir: o?.baseDir }),
  readTextFile: (path: string, o?: FsOptions) => invokeCommand('fs.readTextFile', { path, baseDir: o?.baseDir }),
  readFile: async (path: string, o?: FsOptions): Promise<Uint8Array> =>
    base64ToBytes(await invokeCommand('fs.readFile', { path, baseDir: o?.baseDir })),
  writeTextFile: (path: string, contents: string, o?: FsOptions) =>
    invokeCommand('fs.writeTextFile', { path, contents, baseDir: o?.baseDir }),
  writeFile: (path: string, bytes: Uint8Array | ArrayBuffer, o?: FsOptions) => invokeCommand('fs.writeFile', {
    path, data: bytesToBase64(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)), baseDir: o?.baseDir,
  }),
  mkdir: (path: string, o?: FsOptions) =>
    invokeCommand('fs.mkdir', { path, recursive: o?.recursive === true, baseDir: o?.baseDir }),
  readDir: (path: string, o?: FsOptions) => invokeCommand('fs.readDir', { path, baseDir: o?.baseDir }),
  remove: (path: string, o?: FsOptions) =>
    invokeCommand('fs.remove', { path, recursive: o?.recursive === true, baseDir: o?.baseDir }),
  rename: (oldPath: string, newPath: string, o?: FsOptions) =>
    invokeCommand('fs.rename', { oldPath, newPath, baseDir: o?.baseDir }),
  copyFile: (fromPath: string, toPath: string, o?: FsOptions) =>
    invokeCommand('fs.copyFile', { fromPath, toPath, baseDir: o?.baseDir }),
};

export const hostDialog = {
  open: (o: OpenDialogOptions = {}) => invokeCommand('dialog.open', { ...o }),
  save: (o: SaveDialogOptions = {}) => invokeCommand('dialog.save', { ...o }),
};

export const hostWindow = {
  list: () => invokeCommand('window.list', {}),
  monitors: () => invokeCommand('window.monitors', {}),
  create: (o: WindowOptions) => invokeCommand('window.create', { ...o }),
  show: (label = ownLabel()) => invokeCommand('window.show', { label }),
  setFocus: (label = ownLabel()) => invokeCommand('window.setFocus', { label }),
  navigate: (url: string, label = ownLabel()) => invokeCommand('window.navigate', { url, label }),
  close: (label = ownLabel()) => invokeCommand('window.close', { label }),
  setFullscreen: (fullscreen: boolean, label = ownLabel()) => invokeCommand('window.setFullscreen', { fullscreen, label }),
  isFullscreen: (label = ownLabel()) => invokeCommand('window.isFullscreen', { label }),
};

// Typed access to the desktop host's bridge (`window.QuorvaneHost`, present only inside the app).
// Every failure is a plain sentence (a string), as the host sends it.

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
  windowLabel: string;
}

export interface FsOptions {
  baseDir?: 'appLocalData';
  recursive?: boolean;
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileStat {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtime: number | null;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface WindowOptions {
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

/** One monitor as GTK lists it; geometry in application pixels. */
export interface MonitorInfo {
  index: number;
  model: string;
  primary: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface WindowInfo {
  label: string;
  title: string;
  url: string;
  visible: boolean;
  focused: boolean;
  fullscreen: boolean;
  width: number;
  height: number;
}

/** The drop event's payload: absolute paths of the dropped items and the drop position. */
export interface DropPayload {
  paths: string[];
  position: { x: number; y: number };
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

export const HOST_ABSENT = 'This needs the Quorvane Trivia desktop app.';

/** The bridge object, or undefined in a plain browser. */
export function hostApi(): QuorvaneHostApi | undefined {
  const api = (window as unknown as { QuorvaneHost?: QuorvaneHostApi }).QuorvaneHost;
  return api && typeof api.invoke === 'function' ? api : undefined;
}

export function isHostPresent(): boolean {
  return hostApi() !== undefined;
}

/** Runs a host command; rejects with the host's sentence (a string). */
export function hostInvoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const api = hostApi();
  if (!api) return Promise.reject(HOST_ABSENT);
  return api.invoke<T>(name, args);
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

function service<K extends 'fs' | 'dialog' | 'window' | 'opener'>(name: K): QuorvaneHostApi[K] {
  const api = hostApi();
  if (!api) throw HOST_ABSENT;
  return api[name];
}

/** Host services; each call rejects with HOST_ABSENT in a plain browser. */
export const hostFs = {
  exists: (p: string, o?: FsOptions) => call(() => service('fs').exists(p, o)),
  stat: (p: string, o?: FsOptions) => call(() => service('fs').stat(p, o)),
  readTextFile: (p: string, o?: FsOptions) => call(() => service('fs').readTextFile(p, o)),
  readFile: (p: string, o?: FsOptions) => call(() => service('fs').readFile(p, o)),
  writeTextFile: (p: string, text: string, o?: FsOptions) => call(() => service('fs').writeTextFile(p, text, o)),
  writeFile: (p: string, bytes: Uint8Array | ArrayBuffer, o?: FsOptions) => call(() => service('fs').writeFile(p, bytes, o)),
  mkdir: (p: string, o?: FsOptions) => call(() => service('fs').mkdir(p, o)),
  readDir: (p: string, o?: FsOptions) => call(() => service('fs').readDir(p, o)),
  remove: (p: string, o?: FsOptions) => call(() => service('fs').remove(p, o)),
  rename: (a: string, b: string, o?: FsOptions) => call(() => service('fs').rename(a, b, o)),
  copyFile: (a: string, b: string, o?: FsOptions) => call(() => service('fs').copyFile(a, b, o)),
};

export const hostDialog = {
  open: (o?: OpenDialogOptions) => call(() => service('dialog').open(o)),
  save: (o?: SaveDialogOptions) => call(() => service('dialog').save(o)),
};

export const hostWindow = {
  list: () => call(() => service('window').list()),
  monitors: () => call(() => service('window').monitors()),
  create: (o: WindowOptions) => call(() => service('window').create(o)),
  show: (label?: string) => call(() => service('window').show(label)),
  setFocus: (label?: string) => call(() => service('window').setFocus(label)),
  navigate: (url: string, label?: string) => call(() => service('window').navigate(url, label)),
  close: (label?: string) => call(() => service('window').close(label)),
};

export const hostOpener = {
  openUrl: (url: string) => call(() => service('opener').openUrl(url)),
};

function call<T>(run: () => Promise<T>): Promise<T> {
  try {
    return run();
  } catch (e) {
    return Promise.reject(e);
  }
}

export interface HostBridge {
  isHostPresent: typeof isHostPresent;
  invoke: typeof hostInvoke;
  listen: typeof hostListen;
  convertFileSrc: typeof convertFileSrc;
  fs: typeof hostFs;
  dialog: typeof hostDialog;
  window: typeof hostWindow;
  opener: typeof hostOpener;
  events: typeof HOST_EVENTS;
}

declare global {
  interface Window {
    HostBridge?: HostBridge;
  }
}

export const hostBridge: HostBridge = Object.freeze({
  isHostPresent,
  invoke: hostInvoke,
  listen: hostListen,
  convertFileSrc,
  fs: hostFs,
  dialog: hostDialog,
  window: hostWindow,
  opener: hostOpener,
  events: HOST_EVENTS,
});

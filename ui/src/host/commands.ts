// The one list of the host commands the UI sends, with the kind of every argument. Every call to
// the host goes through `invokeCommand` (and the typed services of bridge.ts built on it); a unit
// test holds this list against the command table the host build writes out.

import type { LibraryEntry, QuizPack } from '../model/types';

export type ArgKind = 'string' | 'boolean' | 'number' | 'object' | 'array' | 'any';

export interface ArgSpec {
  kind: ArgKind;
  required: boolean;
}

const req = <K extends ArgKind>(kind: K) => ({ kind, required: true }) as const;
const opt = <K extends ArgKind>(kind: K) => ({ kind, required: false }) as const;

const FS_BASE = { baseDir: opt('string') } as const;
const LABEL = { label: req('string') } as const;
const DIALOG = { title: opt('string'), filters: opt('array'), defaultPath: opt('string') } as const;

export const HOST_COMMANDS = {
  // Host commands.
  get_app_local_data_dir: {},
  get_opened_urls: {},
  get_diagnostics: {},
  print_pdf: {},
  close_print_window: {},
  open_etsy_url: { url: req('string') },
  open_quorvane_url: { url: req('string') },
  download_owned_pack: { packId: req('string') },
  // The program and its arguments, file arguments made absolute (the cold-start import reads it).
  get_cli_args: {},
  // Library and packages.
  'library.init': {},
  'library.list': {},
  'library.get': { id: req('string') },
  'library.save': { id: req('string'), pack: req('object') },
  'library.delete': { id: req('string') },
  'library.markOfficial': { id: req('string'), packVersion: opt('string') },
  'library.export': { id: req('string'), path: req('string') },
  'package.open': { path: opt('string'), data: opt('string'), entries: opt('object') },
  'package.install': { handle: req('string'), id: opt('string'), name: opt('string'), official: opt('boolean') },
  'package.discard': { handle: req('string') },
  // Files.
  'fs.exists': { path: req('string'), ...FS_BASE },
  'fs.stat': { path: req('string'), ...FS_BASE },
  'fs.readTextFile': { path: req('string'), ...FS_BASE },
  'fs.readFile': { path: req('string'), ...FS_BASE },
  'fs.writeTextFile': { path: req('string'), contents: req('string'), ...FS_BASE },
  'fs.writeFile': { path: req('string'), data: req('string'), ...FS_BASE },
  'fs.mkdir': { path: req('string'), recursive: opt('boolean'), ...FS_BASE },
  'fs.readDir': { path: req('string'), ...FS_BASE },
  'fs.remove': { path: req('string'), recursive: opt('boolean'), ...FS_BASE },
  'fs.rename': { oldPath: req('string'), newPath: req('string'), ...FS_BASE },
  'fs.copyFile': { fromPath: req('string'), toPath: req('string'), ...FS_BASE },
  // Dialogs, windows, links, events.
  'dialog.open': { ...DIALOG, multiple: opt('boolean'), directory: opt('boolean') },
  'dialog.save': DIALOG,
  'dialog.message': { message: req('string'), title: opt('string'), kind: opt('string') },
  'window.list': {},
  'window.monitors': {},
  'window.create': {
    label: req('string'), url: req('string'), title: opt('string'), width: opt('number'), height: opt('number'),
    resizable: opt('boolean'), visible: opt('boolean'), focus: opt('boolean'),
    monitor: opt('number'), fullscreen: opt('boolean'),
  },
  'window.show': LABEL,
  'window.setFocus': LABEL,
  'window.navigate': { ...LABEL, url: req('string') },
  'window.close': LABEL,
  'window.setFullscreen': { ...LABEL, fullscreen: opt('boolean') },
  'window.isFullscreen': LABEL,
  'opener.openUrl': { url: req('string') },
  'event.emit': { event: req('string'), payload: opt('any') },
  'event.emitTo': { target: req('string'), event: req('string'), payload: opt('any') },
  'app.info': {},
} as const satisfies Record<string, Record<string, ArgSpec>>;

export type CommandName = keyof typeof HOST_COMMANDS;

interface KindTypes {
  string: string;
  boolean: boolean;
  number: number;
  object: Record<string, unknown>;
  array: unknown[];
  any: unknown;
}

type Spec<N extends CommandName> = (typeof HOST_COMMANDS)[N];
type RequiredKeys<S> = { [K in keyof S]: S[K] extends { required: true } ? K : never }[keyof S];
type OptionalKeys<S> = Exclude<keyof S, RequiredKeys<S>>;
type KindOf<A> = A extends { kind: infer K extends ArgKind } ? KindTypes[K] : never;

/** The arguments of a command as the table describes them; an optional one may be left out. */
export type CommandArgs<N extends CommandName> =
  { [K in RequiredKeys<Spec<N>>]: KindOf<Spec<N>[K]> } & { [K in OptionalKeys<Spec<N>>]?: KindOf<Spec<N>[K]> };

/** A package unpacked natively into the pending table, waiting for installation. */
export interface OpenedPackage {
  handle: string;
  name: string;
  id: string | null;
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

/** What the commands answer; a command not named here answers null or a value nobody reads. */
interface CommandResults {
  get_app_local_data_dir: string;
  get_opened_urls: unknown;
  get_cli_args: string[];
  get_diagnostics: unknown;
  download_owned_pack: string;
  'library.list': Record<string, LibraryEntry> | null;
  'library.get': QuizPack | null;
  'library.markOfficial': boolean;
  'package.open': OpenedPackage;
  'package.install': string;
  'package.discard': boolean;
  'fs.exists': boolean;
  'fs.stat': FileStat;
  'fs.readTextFile': string;
  'fs.readFile': string;
  'fs.readDir': DirEntry[];
  'dialog.open': string | string[] | null;
  'dialog.save': string | null;
  'window.list': WindowInfo[];
  'window.monitors': MonitorInfo[];
  'window.isFullscreen': boolean;
  'app.info': { name: string; version: string; identifier: string };
}

export type CommandResult<N extends CommandName> = N extends keyof CommandResults ? CommandResults[N] : unknown;

export const HOST_ABSENT = 'This needs the Quorvane Trivia desktop app.';

interface Invoker {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
}

function invoker(): Invoker | undefined {
  const api = window.QuorvaneHost;
  return api && typeof api.invoke === 'function' ? api : undefined;
}

/**
 * Runs a host command; rejects with the host's sentence (a string), or with HOST_ABSENT in a
 * plain browser. Optional arguments left undefined are not sent.
 */
export function invokeCommand<N extends CommandName>(name: N, args: CommandArgs<N>): Promise<CommandResult<N>> {
  const api = invoker();
  if (!api) return Promise.reject(HOST_ABSENT);
  const sent: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args as Record<string, unknown>)) {
    if (value !== undefined) sent[key] = value;
  }
  try {
    return api.invoke(name, sent) as Promise<CommandResult<N>>;
  } catch (error) {
    return Promise.reject(error);
  }
}

// The host commands the UI sends. Their arguments and results come from the host's own table:
// the build generates commands.generated.ts from it (scripts/gen-command-types.mjs). Every call to
// the host goes through `invokeCommand` (and the typed services of bridge.ts built on it).
import { HOST_TABLE, type HostResults } from './commands.generated';

type ArgKind = 'string' | 'boolean' | 'number' | 'object' | 'array' | 'any';

interface ArgSpec {
  kind: ArgKind;
  required: boolean;
}

export const HOST_COMMANDS = {
  ...HOST_TABLE,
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

type CommandResults = HostResults;

export type CommandResult<N extends CommandName> = CommandResults[N];

/** A package unpacked natively into the pending table, waiting for installation. */
export type OpenedPackage = CommandResult<'package.open'>;
export type DirEntry = CommandResult<'fs.readDir'>[number];
export type FileStat = CommandResult<'fs.stat'>;
export type WindowInfo = CommandResult<'window.list'>[number];
/** One monitor as GTK lists it; geometry in application pixels. */
export type MonitorInfo = CommandResult<'window.monitors'>[number];
export type RoomAddress = CommandResult<'room.addresses'>[number];
/** Where the room service listens: the join address and the room's code. */
export type RoomListening = CommandResult<'room.start'>;
/** The room as the host sees it: the phone teams, a count per shown question, the lock. */
export type RoomStatus = CommandResult<'room.status'>;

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

// Starts what a desktop test needs (an Xvfb display, a private D-Bus session bus, WebKitWebDriver)
// and launches the real app under the driver with a temporary XDG_DATA_HOME.
import { ChildProcess, execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll } from 'vitest';

export const root = path.resolve(new URL('.', import.meta.url).pathname, '../..');
// The build folder the test driver names (BUILD_DIR), else build/.
export const buildDir = path.resolve(root, process.env.BUILD_DIR || 'build');
export const appBinary = path.join(buildDir, 'quorvane-trivia');
export const appUrl = 'quorvane://localhost/quorvane-trivia.html';

const children = new Set<ChildProcess>();
const tempDirs: string[] = [];
process.on('exit', () => {
  for (const c of children) c.kill('SIGKILL');
  for (const d of tempDirs) fs.rmSync(d, { recursive: true, force: true });
});

function track(child: ChildProcess): ChildProcess {
  children.add(child);
  child.on('exit', () => children.delete(child));
  return child;
}

async function stop(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await gone;
  clearTimeout(timer);
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export async function waitFor<T>(what: string, probe: () => Promise<T | undefined | null | false>, timeoutMs = 20_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  let last: unknown;
  while (Date.now() < end) {
    try {
      const v = await probe();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await sleep(100);
  }
  throw new Error(`Timed out waiting for ${what}${last ? `: ${String(last)}` : ''}`);
}

/**
 * For checks that something does NOT happen: polls `probe` for `ms` and fails as soon as it stops
 * holding, so a fault shows at once and a correct run waits only the window it must.
 */
export async function holdsFor(what: string, probe: () => Promise<boolean>, ms = 500): Promise<void> {
  const end = Date.now() + ms;
  do {
    if (!(await probe())) throw new Error(`${what} stopped holding`);
    await sleep(50);
  } while (Date.now() < end);
}

/**
 * Page script (for Session.run bodies) defining `delivered()`: resolves once every host event sent
 * to this page before it has been handled. The host delivers a page's events in order, so a mark
 * sent after them arrives after them.
 */
export const DELIVERED = `const delivered = () => new Promise((resolve) => {
  const mark = 'qv-test-mark-' + Math.random();
  const off = QuorvaneHost.listen('qv-test-mark', (e) => { if (e.payload === mark) { off(); resolve(); } });
  QuorvaneHost.event.emit('qv-test-mark', mark);
});`;

/** A free loopback port. */
export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const port = (srv.address() as net.AddressInfo).port;
      srv.close(() => resolve(port));
    });
  });
}


/** Reads one line a child writes to the given pipe (Xvfb's -displayfd, dbus-daemon's address). */
function firstLine(stream: NodeJS.ReadableStream, what: string): Promise<string> {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`${what} did not start`)), 15_000);
    stream.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      const nl = text.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(text.slice(0, nl).trim());
      }
    });
  });
}

export interface Display {
  display: string;
  stop(): Promise<void>;
}

export async function startDisplay(): Promise<Display> {
  const xvfb = track(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  }));
  const n = await firstLine(xvfb.stdio[3] as NodeJS.ReadableStream, 'Xvfb');
  return { display: `:${n}`, stop: () => stop(xvfb) };
}

export interface Bus {
  address: string;
  stop(): Promise<void>;
}

export async function startBus(): Promise<Bus> {
  const daemon = track(spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  }));
  const address = await firstLine(daemon.stdout!, 'dbus-daemon');
  return { address, stop: () => stop(daemon) };
}

/** A fresh temporary folder, removed when the test process ends. */
export function tempDir(prefix: string): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  tempDirs.push(dir);
  return dir;
}

export interface HostEnv {
  display: string;
  bus: string;
  dataHome: string;
  home: string;
}

export function appEnv(e: HostEnv): NodeJS.ProcessEnv {
  return {
    ...process.env,
    DISPLAY: e.display,
    DBUS_SESSION_BUS_ADDRESS: e.bus,
    XDG_DATA_HOME: e.dataHome,
    XDG_CACHE_HOME: path.join(e.home, '.cache'),
    XDG_CONFIG_HOME: path.join(e.home, '.config'),
    HOME: e.home,
    GTK_A11Y: 'none',
    NO_AT_BRIDGE: '1',
  };
}

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export class Session {
  constructor(private readonly base: string, readonly id: string) {}

  async command<T = unknown>(method: string, route: string, body?: unknown): Promise<T> {
    const res = await fetch(`${this.base}/session/${this.id}${route}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await res.json()) as { value: unknown };
    if (!res.ok) throw new Error(`WebDriver ${method} ${route}: ${JSON.stringify(json.value)}`);
    return json.value as T;
  }

  execute<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.command<T>('POST', '/execute/sync', { script, args });
  }

  executeAsync<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.command<T>('POST', '/execute/async', { script, args });
  }

  /** Calls QuorvaneHost.invoke in the page: {ok, value} or {ok: false, error}. */
  invoke<V = unknown>(name: string, args?: Json): Promise<{ ok: boolean; value?: V; error?: unknown }> {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.QuorvaneHost.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
      [name, args === undefined ? null : args],
    );
  }

  /** Runs an async function body in the page; its resolved value is the result. */
  run<T = unknown>(body: string, args: unknown[] = []): Promise<T> {
    return this.executeAsync<{ ok: boolean; value?: unknown; error?: string }>(
      `const done = arguments[arguments.length - 1];
       (async (...a) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(
         (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error && error.message || error) }));`,
      args,
    ).then((r: { ok: boolean; value?: unknown; error?: string }) => {
      if (!r.ok) throw new Error(r.error);
      return r.value as T;
    });
  }

  url(): Promise<string> {
    return this.command<string>('GET', '/url');
  }

  title(): Promise<string> {
    return this.command<string>('GET', '/title');
  }
}

/** The processes `pid` started (none once it has gone). */
export function childrenOf(pid: number): number[] {
  try {
    return execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).trim().split('\n').filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

/** Waits for start-up to finish on the home screen. */
export async function waitForHome(session: Session): Promise<void> {
  await waitFor('the home screen', async () =>
    (await session.execute<string>('return document.documentElement.dataset.startup || ""')) === 'ready'
    && (await session.execute<string>('return document.body.dataset.activeScreen || ""')) === 'home');
}

/** The app's own process, below its driver. */
export function appPid(app: App): number {
  const pid = childrenOf(app.driverPid).find((p) => fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim() === 'quorvane-trivia');
  if (!pid) throw new Error('The app process was not found below its driver.');
  return pid;
}

/**
 * SIGKILL to the app itself (`pid`, found before when the kill must come at an exact moment), as a
 * crash would end it; then the driver goes.
 */
export async function crashApp(app: App, pid = appPid(app)): Promise<void> {
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    /* killed already, at that moment */
  }
  await waitFor('the app to be gone', async () => !fs.existsSync(`/proc/${pid}`) || fs.readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z'));
  await app.close();
}

interface JournaledTeam {
  name: string;
  token: string;
  answers: [number, number, string][];
}

/**
 * The night journal's "phones" section in the data folder `dataHome` as a restart reads it: the
 * file, then the log's later lines (but one the app was killed in the middle of).
 */
export function journaledPhones(dataHome: string): { code: string; port: number; teams: JournaledTeam[] } {
  const folder = path.join(dataHome, 'com.quorvane.host');
  const doc = JSON.parse(fs.readFileSync(path.join(folder, 'night-journal.json'), 'utf8'));
  const phones = doc.sections.phones;
  const logFile = path.join(folder, 'night-journal.log');
  const log = fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '';
  for (const line of log.split('\n')) {
    let entry;
    try {
      entry = JSON.parse(line);
    } catch {
      continue;
    }
    if (entry.section !== 'phones' || entry.seq <= (doc.through ?? 0)) continue;
    const { token, round, number, text } = entry.record;
    const team = phones.teams.find((t: JournaledTeam) => t.token === token);
    if (!team) continue;
    const rest = team.answers.filter((a: [number, number, string]) => a[0] !== round || a[1] !== number);
    team.answers = text ? [...rest, [round, number, text]] : rest;
  }
  return phones;
}

export interface App {
  session: Session;
  env: HostEnv;
  /** The WebKitWebDriver process; the app runs below it. */
  driverPid: number;
  /** What the app has printed so far (the page's console messages among it). */
  output(): string;
  close(): Promise<void>;
}

/**
 * Launches the app under WebKitWebDriver with its own bus and driver; `files` are passed on the
 * command line as documents to open (relative ones against `cwd`). Resolves once the UI document has loaded.
 */
export async function launchApp(opts: {
  display: string;
  dataHome: string;
  home: string;
  files?: string[];
  cwd?: string;
  /** When given, the app's exit status (128 + signal after a crash) is written to this file. */
  exitStatusFile?: string;
  /** Further variables for the app's environment. */
  extraEnv?: NodeJS.ProcessEnv;
}): Promise<App> {
  const bus = await startBus();
  let binary = appBinary;
  if (opts.exitStatusFile) {
    binary = path.join(tempDir('qv-wrapper-'), 'quorvane-trivia');
    const quote = (s: string) => `'${s.replace(/'/g, `'\\''`)}'`;
    fs.writeFileSync(binary, `#!/bin/sh\n${quote(appBinary)} "$@"\necho $? > ${quote(opts.exitStatusFile)}\n`, { mode: 0o755 });
  }
  const env: HostEnv = { display: opts.display, bus: bus.address, dataHome: opts.dataHome, home: opts.home };
  const port = await freePort();
  // The app inherits the driver's output: the page's console lines arrive there.
  const driver = track(spawn('WebKitWebDriver', [`--port=${port}`], { env: { ...appEnv(env), ...opts.extraEnv }, cwd: opts.cwd, stdio: ['ignore', 'pipe', 'pipe'] }));
  let output = '';
  const collect = (chunk: Buffer) => {
    output += chunk.toString();
  };
  driver.stdout!.on('data', collect);
  driver.stderr!.on('data', collect);
  const base = `http://127.0.0.1:${port}`;
  await waitFor('WebKitWebDriver', async () => (await fetch(`${base}/status`)).ok);
  const res = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          // An alert the UI shows (a failed import of a test file) must not stop the test's commands.
          unhandledPromptBehavior: 'accept',
          'webkitgtk:browserOptions': { binary, args: ['--automation', ...(opts.files ?? [])] },
        },
      },
    }),
  });
  const json = (await res.json()) as { value: { sessionId: string } };
  if (!res.ok) {
    await stop(driver);
    await bus.stop();
    throw new Error(`Could not start the app: ${JSON.stringify(json.value)}`);
  }
  const session = new Session(base, json.value.sessionId);
  await waitFor('the UI document', async () =>
    (await session.execute<string>('return document.readyState')) === 'complete' &&
    (await session.execute<boolean>('return typeof window.QuorvaneHost === "object"')));
  return {
    session,
    env,
    driverPid: driver.pid!,
    output: () => output,
    async close() {
      try {
        await fetch(`${base}/session/${session.id}`, { method: 'DELETE' });
      } catch {
        /* the driver may already be gone */
      }
      await stop(driver);
      await bus.stop();
    },
  };
}

/** One app with fresh folders on a display of its own for a whole test file: started before its tests, closed after them. */
export function appForFile(): { readonly app: App } {
  let display: Display | undefined;
  const started = {} as { app: App };
  beforeAll(async () => {
    display = await startDisplay();
    started.app = await launchApp({ display: display.display, dataHome: tempDir('qv-data-'), home: tempDir('qv-home-') });
  });
  afterAll(async () => {
    await started.app?.close();
    await display?.stop();
  });
  return started;
}

/**
 * Answers the GTK file chooser titled `title` the way a user does: types `text` (a full path) into
 * its location field, or leaves the proposed name when `text` is empty, and presses Return; Escape
 * cancels it instead. GTK's file chooser tells nothing outside when it takes keys or has shown its
 * location entry, so these pauses stay (the one place the desktop tests wait by the clock).
 */
export async function answerFileChooser(app: App, title: string, text: string | 'cancel'): Promise<void> {
  const xdo = (...args: string[]) => execFileSync('xdotool', args, { env: appEnv(app.env), encoding: 'utf8' });
  const id = await waitFor(`the dialog "${title}"`, async () => xdo('search', '--onlyvisible', '--name', `^${title}$`).trim().split('\n')[0]);
  await sleep(500);
  xdo('windowfocus', '--sync', id);
  if (text === 'cancel') {
    xdo('key', 'Escape');
    return;
  }
  if (text) {
    xdo('key', 'ctrl+l');
    await sleep(200);
    xdo('key', 'ctrl+a');
    xdo('type', '--delay', '15', text);
    await sleep(300);
  }
  xdo('key', 'Return');
}

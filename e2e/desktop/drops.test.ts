// Files dropped on the main window arrive as host events, never as web drag-and-drop, and
// become readable. The drag comes from a small GTK window through the X server.
import { ChildProcess, execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { App, Display, appEnv, buildDir, launchApp, sleep, startDisplay, tempDir, waitFor } from './harness';

let display: Display;
let app: App;
let home: string;
let source: ChildProcess | undefined;

function xdo(...args: string[]): string {
  return execFileSync('xdotool', args, { env: appEnv(app.env), encoding: 'utf8' });
}

beforeAll(async () => {
  display = await startDisplay();
  home = tempDir('qv-home-');
  app = await launchApp({ display: display.display, dataHome: tempDir('qv-data-'), home });
});

afterAll(async () => {
  source?.kill();
  await app?.close();
  await display?.stop();
});

async function startSource(files: string[]): Promise<void> {
  // Built with the app (the CMake target qv-drag-source).
  const bin = path.join(buildDir, 'e2e/drag-source');
  if (!fs.existsSync(bin)) throw new Error(`${bin} is missing: build the app first (make build).`);
  source = spawn(bin, files, { env: appEnv(app.env), stdio: 'ignore' });
  // Mapped and viewable, so the pointer really grabs it.
  await waitFor('the drag source window', async () =>
    xdo('search', '--onlyvisible', '--name', '^qv-drag-source$').trim().length > 0);
}

async function drag(points: [number, number][]): Promise<void> {
  const [first, ...rest] = points;
  xdo('mousemove', '--sync', String(first[0]), String(first[1]));
  xdo('mousedown', '1');
  for (const [x, y] of rest) {
    xdo('mousemove', '--sync', String(x), String(y));
    await sleep(60);  // the pace of a hand: GTK starts a drag only from motion spread over time
  }
  xdo('mouseup', '1');  // callers wait for the events the release causes
}

it('turns a file drop into drag-enter and drop events with absolute paths, and scopes the dropped items', async () => {
  const s = app.session;
  // A name the UI's own import ignores, so no import alert gets in the way.
  const file = path.join(home, 'Dropped Notes.txt');
  const folder = path.join(home, 'Folder');
  fs.writeFileSync(file, 'dropped');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'inner.txt'), 'inner');
  expect((await s.invoke('fs.readTextFile', { path: file })).ok).toBe(false);

  await s.execute(`
    window.__host = []; window.__web = [];
    for (const name of ['drag-enter', 'drag-leave', 'drop']) QuorvaneHost.listen(name, (e) => window.__host.push([name, e.payload]));
    for (const name of ['dragenter', 'dragover', 'drop']) document.addEventListener(name, () => window.__web.push(name), true);`);
  await startSource([file, folder]);

  // Into the window and back out without letting go: enter, then leave.
  const path1: [number, number][] = [[1450, 150], [1430, 160], [1350, 200], [1200, 300], [900, 400], [1000, 380], [1350, 200], [1450, 150]];
  await drag(path1);
  await waitFor('drag-leave', async () => (await s.execute<unknown[][]>('return window.__host')).some((e) => e[0] === 'drag-leave'));

  await s.execute('window.__host = []');
  await drag([[1450, 150], [1430, 160], [1350, 200], [1200, 300], [900, 400], [640, 420]]);
  const events = await waitFor('the drop', async () => {
    const got = await s.execute<Array<[string, { paths: string[]; position: unknown }]>>('return window.__host');
    return got.some((e) => e[0] === 'drop') ? got : null;
  });
  expect(events[0][0]).toBe('drag-enter');
  const drop = events.find((e) => e[0] === 'drop')![1];
  expect(drop.paths).toEqual([file, folder]);
  expect(drop.position).toEqual({ x: expect.any(Number), y: expect.any(Number) });
  expect(events.some((e) => e[0] === 'drag-leave')).toBe(false);
  expect(await s.execute('return window.__web')).toEqual([]);

  expect(await s.invoke('fs.readTextFile', { path: file })).toEqual({ ok: true, value: 'dropped' });
  expect(await s.invoke('fs.readTextFile', { path: path.join(folder, 'inner.txt') })).toEqual({ ok: true, value: 'inner' });
});

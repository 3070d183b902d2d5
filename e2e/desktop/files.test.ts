// Documents opened with the app (cold start and handed over by a second launch) and the path scope.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, Display, appBinary, appEnv, launchApp, startDisplay, tempDir, waitFor } from './harness';

let display: Display;
let app: App;
let home: string;
let dataDir: string;
let opened: string;
let sibling: string;

const fileUrl = (p: string) => 'file://' + p.split('/').map((s) => encodeURIComponent(s)).join('/');

beforeAll(async () => {
  display = await startDisplay();
  home = tempDir('qv-home-');
  const dataHome = tempDir('qv-data-');
  dataDir = path.join(dataHome, 'com.quorvane.host');
  fs.mkdirSync(path.join(home, 'My Packs'));
  // An upper-case extension: the page takes the cold-start list but imports nothing from it.
  opened = path.join(home, 'My Packs', 'pub night.QVQUIZ');
  sibling = path.join(home, 'My Packs', 'other.csv');
  fs.writeFileSync(opened, 'opened at start');
  fs.writeFileSync(sibling, 'not opened');
  app = await launchApp({ display: display.display, dataHome, home, files: [opened] });
});

afterAll(async () => {
  await app?.close();
  await display?.stop();
});

describe('opened documents', () => {
  it('keeps a cold-start document for get_opened_urls, which empties the list; refusals change nothing', async () => {
    const s = app.session;
    expect((await s.invoke('get_cli_args')).ok).toBe(false);
    // The page asks for the list itself at start; whichever request comes first takes the document.
    expect([[], [fileUrl(opened)]]).toContainEqual((await s.invoke('get_opened_urls')).value);
    expect(await s.invoke('get_opened_urls')).toEqual({ ok: true, value: [] });
    expect(fileUrl(opened)).toContain('pub%20night.QVQUIZ');
  });

  it('takes three documents from a second launch as one event and one list, in order', async () => {
    const s = app.session;
    // The page imports the first document itself; its alert about the one-line sheet is kept aside.
    await s.execute(`window.__opened = []; QuorvaneHost.listen('open-file-deep-link', (e) => window.__opened.push(e.payload));
      window.__alerts = []; window.alert = (m) => window.__alerts.push(m);`);
    const names = ['round one.csv', 'b.qvquiz', 'c.qvquiz'].map((n) => path.join(home, n));
    for (const n of names) fs.writeFileSync(n, n);
    const second = spawn(appBinary, names, { env: appEnv(app.env), stdio: 'ignore' });
    const status = await new Promise<number | null>((resolve) => second.on('exit', (code) => resolve(code)));
    expect(status).toBe(0);
    const urls = names.map(fileUrl);
    await waitFor('the open event', async () => (await s.execute<unknown[]>('return window.__opened')).length > 0);
    expect(await s.execute('return window.__opened')).toEqual([urls]);
    await waitFor('the import attempt', async () => (await s.execute<string[]>('return window.__alerts')).length > 0);
    expect(await s.execute('return window.__alerts')).toEqual(['Import failed: The CSV has no question rows.']);
    expect(await s.invoke('get_opened_urls')).toEqual({ ok: true, value: urls });
    expect(await s.invoke('get_opened_urls')).toEqual({ ok: true, value: [] });
    // Handed-over documents are readable too.
    expect(await s.invoke('fs.readTextFile', { path: names[0] })).toEqual({ ok: true, value: names[0] });
  });
});

describe('path scope', () => {
  it('reads and writes inside the data folder, by absolute path or relative to it', async () => {
    const s = app.session;
    expect(await s.invoke('fs.mkdir', { path: path.join(dataDir, 'quizzes', 'p1'), recursive: true })).toEqual({ ok: true, value: null });
    expect(await s.invoke('fs.writeTextFile', { path: path.join(dataDir, 'quizzes', 'p1', 'quiz.json'), contents: '{"é":1}' }))
      .toEqual({ ok: true, value: null });
    expect(await s.invoke('fs.readTextFile', { path: 'quizzes/p1/quiz.json', baseDir: 'appLocalData' })).toEqual({ ok: true, value: '{"é":1}' });
    const bytes = await s.run<number[]>(`
      await QuorvaneHost.fs.mkdir('media', { baseDir: 'appLocalData', recursive: true });
      await QuorvaneHost.fs.writeFile('media/x.bin', new Uint8Array([0, 255, 10, 13]), { baseDir: 'appLocalData' });
      return Array.from(await QuorvaneHost.fs.readFile(arguments[0]));`, [path.join(dataDir, 'media', 'x.bin')]);
    expect(bytes).toEqual([0, 255, 10, 13]);
    const entries = await s.run<any[]>(`return await QuorvaneHost.fs.readDir(arguments[0])`, [dataDir]);
    // The library writes its registry when it first lists the folder at start.
    expect(entries.filter((e) => e.name !== 'webview').map((e) => [e.name, e.isDirectory]).sort())
      .toEqual([['library.json', false], ['media', true], ['quizzes', true]]);
    expect(await s.invoke('fs.rename', { oldPath: path.join(dataDir, 'media'), newPath: path.join(dataDir, 'media2') })).toEqual({ ok: true, value: null });
    expect(await s.invoke('fs.remove', { path: path.join(dataDir, 'media2'), recursive: true })).toEqual({ ok: true, value: null });
    expect(await s.invoke('fs.exists', { path: path.join(dataDir, 'media2') })).toEqual({ ok: true, value: false });
  });

  it('refuses files in the home folder that were never picked, dropped or opened, and touches nothing', async () => {
    const s = app.session;
    const target = path.join(home, 'new.txt');
    const refusals: [string, Record<string, unknown>, string][] = [
      ['fs.readTextFile', { path: sibling }, sibling],
      ['fs.readFile', { path: path.join(home, 'My Packs') }, path.join(home, 'My Packs')],
      ['fs.writeTextFile', { path: target, contents: 'x' }, target],
      ['fs.exists', { path: target }, target],
      ['fs.readTextFile', { path: '../../../' + path.basename(home) + '/My Packs/other.csv', baseDir: 'appLocalData' },
        '../../../' + path.basename(home) + '/My Packs/other.csv'],
      ['fs.rename', { oldPath: opened, newPath: path.join(home, 'moved.qvquiz') }, path.join(home, 'moved.qvquiz')],
      ['fs.readTextFile', { path: 'relative.txt' }, 'relative.txt'],
    ];
    for (const [name, args, shown] of refusals) {
      expect([name, await s.invoke(name, args as any)]).toEqual([name, { ok: false, error: `The app is not allowed to access ${shown}.` }]);
    }
    expect(fs.existsSync(target)).toBe(false);
    expect(fs.existsSync(opened)).toBe(true);
    // The document opened at start is readable; its neighbour in the same folder is not.
    expect(await s.invoke('fs.readTextFile', { path: opened })).toEqual({ ok: true, value: 'opened at start' });
  });

  it('answers one sentence for a failing operation inside the scope', async () => {
    const missing = path.join(dataDir, 'nothing.json');
    expect(await app.session.invoke('fs.readTextFile', { path: missing }))
      .toEqual({ ok: false, error: `Could not read the file ${missing}: no such file or directory.` });
  });
});

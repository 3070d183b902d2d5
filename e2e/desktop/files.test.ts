// Documents opened with the app (cold start and handed over by a second launch) and the path scope.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, Display, answerFileChooser, appBinary, appEnv, launchApp, startDisplay, tempDir, waitFor } from './harness';
import type { Json } from './harness';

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
  // Names the UI's own import ignores, so no import dialog or alert gets in the way.
  opened = path.join(home, 'My Packs', 'pub night.txt');
  sibling = path.join(home, 'My Packs', 'other.txt');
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
    // The arguments the app was started with, the program first and the document as a path.
    const args = await s.invoke<string[]>('get_cli_args');
    expect(args.ok).toBe(true);
    expect(args.value!.slice(1)).toEqual(['--automation', opened]);
    expect(app.output()).not.toContain('CLI Args error');
    const first = await s.invoke<string[]>('get_opened_urls');
    if (first.ok && first.value!.length === 0) {
      // The page's own cold-start check asked first and took the list.
      await waitFor('the page to report the cold-start list', async () => app.output().includes('Cold start Opened URLs:'));
    } else {
      expect(first).toEqual({ ok: true, value: [fileUrl(opened)] });
    }
    expect(await s.invoke('get_opened_urls')).toEqual({ ok: true, value: [] });
    expect(fileUrl(opened)).toContain('pub%20night.txt');
  });

  it('takes three documents from a second launch as one event, in order, and forgets them once the page has them', async () => {
    const s = app.session;
    await s.execute(`window.__opened = []; QuorvaneHost.listen('open-file-deep-link', (e) => window.__opened.push(e.payload));`);
    const names = ['round one.txt', 'b.txt', 'c.txt'].map((n) => path.join(home, n));
    for (const n of names) fs.writeFileSync(n, n);
    const second = spawn(appBinary, names, { env: appEnv(app.env), stdio: 'ignore' });
    const status = await new Promise<number | null>((resolve) => second.on('exit', (code) => resolve(code)));
    expect(status).toBe(0);
    const urls = names.map(fileUrl);
    await waitFor('the open event', async () => (await s.execute<unknown[]>('return window.__opened')).length > 0);
    expect(await s.execute('return window.__opened')).toEqual([urls]);
    // Delivered in the event, so not kept for get_opened_urls (a reloaded page would open them again).
    expect(await s.invoke('get_opened_urls')).toEqual({ ok: true, value: [] });
    // Handed-over documents are readable too.
    expect(await s.invoke('fs.readTextFile', { path: names[0] })).toEqual({ ok: true, value: names[0] });
  });
});

describe('path scope', () => {
  it('reads and writes inside the data folder, by absolute path or relative to it', async () => {
    // A folder of its own: the library keeps its files beside it.
    const s = app.session;
    const own = path.join(dataDir, 'scope-check');
    expect(await s.invoke('fs.mkdir', { path: path.join(own, 'p1'), recursive: true })).toEqual({ ok: true, value: null });
    expect(await s.invoke('fs.writeTextFile', { path: path.join(own, 'p1', 'quiz.json'), contents: '{"é":1}' }))
      .toEqual({ ok: true, value: null });
    expect(await s.invoke('fs.readTextFile', { path: 'scope-check/p1/quiz.json', baseDir: 'appLocalData' })).toEqual({ ok: true, value: '{"é":1}' });
    const bytes = await s.run<number[]>(`
      await QuorvaneHost.fs.mkdir('scope-check/media', { baseDir: 'appLocalData', recursive: true });
      await QuorvaneHost.fs.writeFile('scope-check/media/x.bin', new Uint8Array([0, 255, 10, 13]), { baseDir: 'appLocalData' });
      return Array.from(await QuorvaneHost.fs.readFile(arguments[0]));`, [path.join(own, 'media', 'x.bin')]);
    expect(bytes).toEqual([0, 255, 10, 13]);
    const entries = await s.run<Array<{ name: string; isDirectory: boolean; isFile: boolean }>>(`return await QuorvaneHost.fs.readDir(arguments[0])`, [own]);
    expect(entries.map((e) => [e.name, e.isDirectory]).sort()).toEqual([['media', true], ['p1', true]]);
    expect(await s.invoke('fs.rename', { oldPath: path.join(own, 'media'), newPath: path.join(own, 'media2') })).toEqual({ ok: true, value: null });
    expect(await s.invoke('fs.remove', { path: path.join(own, 'media2'), recursive: true })).toEqual({ ok: true, value: null });
    expect(await s.invoke('fs.exists', { path: path.join(own, 'media2') })).toEqual({ ok: true, value: false });
  });

  it('refuses files in the home folder that were never picked, dropped or opened, and touches nothing', async () => {
    const s = app.session;
    const target = path.join(home, 'new.txt');
    const refusals: [string, Record<string, unknown>, string][] = [
      ['fs.readTextFile', { path: sibling }, sibling],
      ['fs.readFile', { path: path.join(home, 'My Packs') }, path.join(home, 'My Packs')],
      ['fs.writeTextFile', { path: target, contents: 'x' }, target],
      ['fs.exists', { path: target }, target],
      ['fs.readTextFile', { path: '../../../' + path.basename(home) + '/My Packs/other.txt', baseDir: 'appLocalData' },
        '../../../' + path.basename(home) + '/My Packs/other.txt'],
      ['fs.rename', { oldPath: opened, newPath: path.join(home, 'moved.txt') }, path.join(home, 'moved.txt')],
      ['fs.readTextFile', { path: 'relative.txt' }, 'relative.txt'],
    ];
    for (const [name, args, shown] of refusals) {
      expect([name, await s.invoke(name, args as Json)]).toEqual([name, { ok: false, error: `The app is not allowed to access ${shown}.` }]);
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

  it('makes a file picked in the open or save dialog readable and writable, and nothing beside it', async () => {
    const s = app.session;
    const picked = path.join(home, 'My Packs', 'picked sheet.csv');
    const saved = path.join(home, 'My Packs', 'export.qvquiz');
    fs.writeFileSync(picked, 'q,a');
    const answer = (title: string, text: string) => answerFileChooser(app, title, text);

    expect((await s.invoke('fs.readTextFile', { path: picked })).ok).toBe(false);
    await s.execute(`window.__picked = 'pending'; QuorvaneHost.dialog.open({ title: 'Import Quorvane Pack or CSV',
      filters: [{ name: 'Supported Files', extensions: ['qvquiz', 'csv'] }] }).then((p) => { window.__picked = p; }, (e) => { window.__picked = 'error: ' + e; });`);
    await answer('Import Quorvane Pack or CSV', picked);
    expect(await waitFor('the picked path', async () => {
      const v = await s.execute<string>('return window.__picked');
      return v !== 'pending' ? v : null;
    })).toBe(picked);
    expect(await s.invoke('fs.readTextFile', { path: picked })).toEqual({ ok: true, value: 'q,a' });

    await s.execute(`window.__saved = 'pending'; QuorvaneHost.dialog.save({ title: 'Export Pack', defaultPath: arguments[0] })
      .then((p) => { window.__saved = p; }, (e) => { window.__saved = 'error: ' + e; });`, [saved]);
    await answer('Export Pack', '');
    expect(await waitFor('the save path', async () => {
      const v = await s.execute<string>('return window.__saved');
      return v !== 'pending' ? v : null;
    })).toBe(saved);
    expect(await s.invoke('fs.writeTextFile', { path: saved, contents: 'zip' })).toEqual({ ok: true, value: null });
    expect(fs.readFileSync(saved, 'utf8')).toBe('zip');
    expect((await s.invoke('fs.readTextFile', { path: sibling })).ok).toBe(false);
  });
});

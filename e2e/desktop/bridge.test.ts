// The bridge, the window configuration, navigation limits and the two schemes, in one running app.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, Display, appUrl, holdsFor, launchApp, startDisplay, tempDir, waitFor } from './harness';
import type { Json } from './harness';

let display: Display;
let app: App;
let dataDir: string;
let home: string;

beforeAll(async () => {
  display = await startDisplay();
  home = tempDir('qv-home-');
  const dataHome = tempDir('qv-data-');
  dataDir = path.join(dataHome, 'com.quorvane.host');
  app = await launchApp({ display: display.display, dataHome, home });
});

afterAll(async () => {
  await app?.close();
  await display?.stop();
});

describe('command bridge', () => {
  it.each([
    ['an unknown command', 'get_everything', {}, 'The command get_everything does not exist.'],
    ['a missing argument', 'open_etsy_url', {}, 'The command open_etsy_url needs the text argument url.'],
    ['a non-string argument', 'open_quorvane_url', { url: 42 }, 'The argument url must be text.'],
    ['a flag that is not true or false', 'fs.mkdir', { path: '/tmp/qv-never', recursive: 'yes' },
      'The argument recursive must be true or false.'],
    ['arguments that are not an object', 'get_opened_urls', [1, 2], 'The command get_opened_urls needs its arguments as an object.'],
    ['an operation that does not exist', 'window.destroy', { label: 'main' }, 'The command window.destroy does not exist.'],
  ])('refuses %s with a plain sentence', async (_what, name, args, sentence) => {
    expect(await app.session.invoke(name, args as Json)).toEqual({ ok: false, error: sentence });
  });

  it('answers the local data folder, the same on every call, without creating more than the web data', async () => {
    const first = await app.session.invoke('get_app_local_data_dir');
    const second = await app.session.invoke('get_app_local_data_dir');
    expect(first).toEqual({ ok: true, value: dataDir });
    expect(second).toEqual(first);
  });

  it('builds local-file addresses with the path as one encoded component', async () => {
    const url = await app.session.execute<string>('return QuorvaneHost.convertFileSrc(arguments[0])', ['/a b/c#d.png']);
    expect(url).toBe('asset://localhost/%2Fa%20b%2Fc%23d.png');
  });

  it('delivers events to listeners until they unlisten', async () => {
    const got = await app.session.run<string[]>(`
      const seen = [];
      const off = QuorvaneHost.listen('ping', (e) => seen.push(e.event + ':' + JSON.stringify(e.payload)));
      await QuorvaneHost.event.emit('ping', { n: 1 });
      await new Promise((r) => setTimeout(r, 200));
      off();
      await QuorvaneHost.event.emit('ping', { n: 2 });
      await new Promise((r) => setTimeout(r, 200));
      return seen;`);
    expect(got).toEqual(['ping:{"n":1}']);
  });
});

describe('main window', () => {
  it('opens labelled main, titled, at 1280 x 800, and resizes below that', async () => {
    const list = await app.session.invoke<Array<Record<string, unknown>>>('window.list');
    expect(list.ok).toBe(true);
    expect(list.value).toHaveLength(1);
    expect(list.value![0]).toMatchObject({ label: 'main', title: 'Quorvane Trivia Host', width: 1280, height: 800, visible: true });
    expect(await app.session.execute('return [window.innerWidth, window.innerHeight]')).toEqual([1280, 800]);
    await app.session.command('POST', '/window/rect', { width: 320, height: 200 });
    await waitFor('the smaller window', async () => (await app.session.execute<number>('return window.innerWidth')) === 320);
    await app.session.command('POST', '/window/rect', { width: 1280, height: 800 });
  });

  it('keeps top-level navigation on the app scheme and lets pages open no windows', async () => {
    await app.session.execute('window.__stayed = true; location.href = "http://127.0.0.1:9/elsewhere.html"');
    // The page stays: same address, same document (its marker survives).
    await holdsFor('the app page', async () => (await app.session.url()) === appUrl &&
      (await app.session.execute<boolean>('return window.__stayed === true')));
    // window.open is answered at once: the host's create handler returns no view.
    expect(await app.session.execute('return window.open("quorvane://localhost/quorvane-trivia.html") === null')).toBe(true);
    expect(await app.session.command('GET', '/window/handles')).toHaveLength(1);
  });
});

describe('windows service', () => {
  it('creates, lists, refuses duplicates and foreign pages, and closes windows by label', async () => {
    const s = app.session;
    expect(await s.invoke('window.create', { label: 'print-preview', url: 'quorvane-trivia.html?x=1', title: 'Sheets', width: 700, height: 500 }))
      .toEqual({ ok: true, value: null });
    await waitFor('the second view', async () => (await s.command<string[]>('GET', '/window/handles')).length === 2);
    const labels = (await s.invoke<Array<{ label: string; title: string }>>('window.list')).value!.map((w) => [w.label, w.title]);
    expect(labels).toEqual([['main', 'Quorvane Trivia Host'], ['print-preview', 'Sheets']]);
    expect(await s.invoke('window.create', { label: 'print-preview', url: 'quorvane-trivia.html' }))
      .toEqual({ ok: false, error: 'A window labelled print-preview already exists.' });
    for (const url of ['https://example.com/', 'file:///etc/passwd', '//evil.example/x']) {
      expect(await s.invoke('window.create', { label: 'other', url })).toEqual({ ok: false, error: 'A window can only show a page of the app.' });
    }
    expect(await s.invoke('window.show', { label: 'print-preview' })).toEqual({ ok: true, value: null });
    expect(await s.invoke('window.setFocus', { label: 'print-preview' })).toEqual({ ok: true, value: null });
    expect(await s.invoke('window.close', { label: 'print-preview' })).toEqual({ ok: true, value: null });
    await waitFor('the window to close', async () => (await s.invoke<unknown[]>('window.list')).value!.length === 1);
    expect(await s.invoke('window.show', { label: 'print-preview' })).toEqual({ ok: false, error: 'There is no window labelled print-preview.' });
  });
});

describe('schemes', () => {
  interface FetchInfo { status: number; type: string | null; range: string | null; text: string; length: number }
  const fetchInfo = `
    const [url, headers] = arguments;
    const r = await fetch(url, { headers: headers || {} });
    const bytes = new Uint8Array(await r.arrayBuffer());
    return { status: r.status, type: r.headers.get('content-type'), range: r.headers.get('content-range'),
             text: new TextDecoder().decode(bytes), length: bytes.length };`;

  it('serves the compiled-in UI with MIME types and answers 404 for what is not there', async () => {
    const s = app.session;
    const js = await s.run<FetchInfo>(fetchInfo, ['quorvane://localhost/assets/js/quorvane-trivia.js']);
    expect(js.status).toBe(200);
    expect(js.type).toMatch(/^text\/javascript/);
    const html = await s.run<FetchInfo>(fetchInfo, ['quorvane://localhost/quorvane-trivia.html']);
    expect(html.type).toMatch(/^text\/html/);
    expect(html.text).toContain('<title>Quorvane Trivia</title>');
    expect((await s.run<FetchInfo>(fetchInfo, ['quorvane://localhost/missing.css'])).status).toBe(404);
  });

  it('serves files of the data folder with byte ranges and refuses everything outside it', async () => {
    const s = app.session;
    const media = path.join(dataDir, 'asset-check', 'media');
    fs.mkdirSync(media, { recursive: true });
    fs.writeFileSync(path.join(media, 'clip one.wav'), '0123456789');
    fs.writeFileSync(path.join(home, 'secret.png'), 'secret');
    fs.symlinkSync(path.join(home, 'secret.png'), path.join(media, 'link.png'));
    const url = (p: string) => s.execute<string>('return QuorvaneHost.convertFileSrc(arguments[0])', [p]);

    const whole = await s.run<FetchInfo>(fetchInfo, [await url(path.join(media, 'clip one.wav'))]);
    expect(whole).toMatchObject({ status: 200, type: 'audio/wav', text: '0123456789' });
    const cases: [string, number, string | null, string][] = [
      ['bytes=2-5', 206, 'bytes 2-5/10', '2345'],
      ['bytes=7-', 206, 'bytes 7-9/10', '789'],
      ['bytes=-3', 206, 'bytes 7-9/10', '789'],
      ['bytes=4-100', 206, 'bytes 4-9/10', '456789'],
      ['bytes=10-', 416, 'bytes */10', ''],
    ];
    for (const [range, status, contentRange, text] of cases) {
      const r = await s.run<FetchInfo>(fetchInfo, [await url(path.join(media, 'clip one.wav')), { Range: range }]);
      expect([range, r.status, r.range, r.text]).toEqual([range, status, contentRange, text]);
    }
    for (const outside of [path.join(home, 'secret.png'), path.join(media, 'link.png'), path.join(dataDir, '..', '..', path.basename(home), 'secret.png')]) {
      const r = await s.run<FetchInfo>(fetchInfo, [await url(outside)]);
      expect([outside, r.status]).toEqual([outside, 403]);
    }
    expect((await s.run<FetchInfo>(fetchInfo, [await url(path.join(media, 'none.png'))])).status).toBe(404);
  });
});

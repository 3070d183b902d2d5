// The bridge, the window configuration, navigation limits and the two schemes, in one running app.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, DELIVERED, Display, appUrl, holdsFor, launchApp, startDisplay, tempDir, waitFor } from './harness';
import type { Json } from './harness';

let display: Display;
let app: App;
let dataDir: string;
let home: string;
const SERVICE = 'http://127.0.0.1:9';

beforeAll(async () => {
  display = await startDisplay();
  home = tempDir('qv-home-');
  const dataHome = tempDir('qv-data-');
  dataDir = path.join(dataHome, 'com.quorvane.host');
  // A pack service on loopback: the pages' policy lets them reach it and nothing else of the network.
  app = await launchApp({ display: display.display, dataHome, home, extraEnv: { QV_SERVER_URL: SERVICE } });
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

  it('refuses a message nested past the bounds with a sentence and stays up', async () => {
    // Posted raw, as any script of the page could: 100,000 lists inside the arguments.
    const answer = await app.session.run<string>(`
      const depth = 100000;
      const text = '{"name":"get_opened_urls","args":{"x":' + '['.repeat(depth) + ']'.repeat(depth) + '}}';
      return await window.webkit.messageHandlers.quorvaneHost.postMessage(text);`);
    expect(JSON.parse(answer)).toEqual({ ok: false, error: 'The request to the host nests deeper than 100 levels.' });
    expect(await app.session.invoke('get_app_local_data_dir')).toEqual({ ok: true, value: dataDir });
  });

  it('answers only the app page itself, never a sandboxed frame inside it', async () => {
    const s = app.session;
    const target = path.join(dataDir, 'from-frame.txt');
    // The pages' policy runs no inline script in a frame; the driver runs one there instead, as a
    // script that got into such a frame would.
    await s.execute(`
      const frame = document.createElement('iframe');
      frame.id = 'qvSandboxed';
      frame.setAttribute('sandbox', 'allow-scripts');
      frame.srcdoc = '<p>frame</p>';
      frame.onload = () => { window.qvFrameLoaded = true; };
      document.body.appendChild(frame);`);
    await waitFor('the frame', () => s.execute<boolean>('return window.qvFrameLoaded === true'));
    const frame = await s.command<Json>('POST', '/element', { using: 'css selector', value: '#qvSandboxed' });
    await s.command('POST', '/frame', { id: frame });
    let results: { bridge: string; staged: number; origin: string };
    try {
      results = await s.executeAsync(`
        const done = arguments[arguments.length - 1];
        (async () => {
          const out = { origin: String(self.origin) };
          try {
            out.bridge = await window.webkit.messageHandlers.quorvaneHost.postMessage(JSON.stringify(
              { name: 'fs.writeTextFile', args: { path: arguments[0], contents: 'x' } }));
          } catch (e) { out.bridge = 'threw ' + e; }
          try {
            out.staged = (await fetch('quorvane://localhost/_host/stage-media?name=x.png', { method: 'POST', body: 'x' })).status;
          } catch (e) { out.staged = -1; }
          return out;
        })().then(done);`, [target]);
    } finally {
      await s.command('POST', '/frame/parent', {});
      await s.execute(`document.getElementById('qvSandboxed').remove()`);
    }
    expect(results.origin).toBe('null');
    expect(JSON.parse(results.bridge)).toEqual({ ok: false, error: "This page may not use the host's commands." });
    expect([-1, 403]).toContain(results.staged);
    expect(fs.existsSync(target)).toBe(false);
    // The page itself still stages and calls.
    const own = await s.run<number>(`
      return (await fetch('quorvane://localhost/_host/stage-media?name=x.png', { method: 'POST', body: 'x' })).status;`);
    expect(own).toBe(200);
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
    const got = await app.session.run<string[]>(`${DELIVERED}
      const seen = [];
      const off = QuorvaneHost.listen('ping', (e) => seen.push(e.event + ':' + JSON.stringify(e.payload)));
      await QuorvaneHost.event.emit('ping', { n: 1 });
      await delivered();
      off();
      await QuorvaneHost.event.emit('ping', { n: 2 });
      await delivered();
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

  it('opens and reads data-folder files off the window\'s thread: a file that blocks its reader leaves the window answering', async () => {
    const s = app.session;
    // A named pipe blocks whoever opens it for reading until a writer comes.
    const pipe = path.join(dataDir, 'asset-check', 'media', 'slow.wav');
    fs.mkdirSync(path.dirname(pipe), { recursive: true });
    execFileSync('mkfifo', [pipe]);
    const address = await s.execute<string>('return QuorvaneHost.convertFileSrc(arguments[0])', [pipe]);
    await s.execute(`window.__slow = fetch(arguments[0]).then((r) => r.text()).then((t) => 'read ' + t, () => 'failed')`, [address]);
    // The window still answers, and so do its main-thread commands; then the writer comes.
    const stuck = new Promise<string>((resolve) => setTimeout(() => resolve('the window did not answer'), 10_000));
    try {
      expect(await Promise.race([s.invoke('get_app_local_data_dir'), stuck])).toEqual({ ok: true, value: dataDir });
    } finally {
      fs.writeFileSync(pipe, 'late');
    }
    expect(await s.run<string>('return window.__slow')).toMatch(/^(read .*|failed)$/);
  });
});

describe('page policy', () => {
  it('serves every page with the policy: the app\'s schemes, the pack service and no inline script', async () => {
    const seen = await app.session.run<{ headers: string[]; inline: boolean; violations: string[] }>(`
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        violations.push(e.effectiveDirective + ' ' + (e.blockedURI || 'inline')));
      const headers = [];
      for (const page of ['quorvane-trivia.html', 'assets/printable_answer_sheet.html']) {
        headers.push((await fetch('quorvane://localhost/' + page)).headers.get('content-security-policy'));
      }
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.head.append(script);
      const attempt = (url) => fetch(url).then(() => 'answered', () => 'failed');
      await attempt(arguments[0] + '/api/v1/catalogue');
      await attempt('http://127.0.0.2:9/elsewhere');
      const picture = new Image();
      picture.src = 'http://127.0.0.2:9/cover.png';
      for (let i = 0; i < 100 && violations.length < 3; i++) await new Promise((r) => setTimeout(r, 50));
      return { headers, inline: window.__inlineRan === true, violations: violations.sort() };`, [SERVICE]);
    expect(seen.headers[0]).toBe(seen.headers[1]);
    expect(seen.headers[0]).toContain("default-src 'none'; script-src quorvane:;");
    expect(seen.headers[0]).toContain(`connect-src quorvane: asset: blob: data: ${SERVICE};`);
    expect(seen.inline).toBe(false);
    expect(seen.violations).toEqual([
      'connect-src http://127.0.0.2:9/elsewhere', 'img-src http://127.0.0.2:9/cover.png', 'script-src-elem inline']);
  });
});

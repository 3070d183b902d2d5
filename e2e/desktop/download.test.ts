// download_owned_pack through the real bridge, from the reference pack service on 127.0.0.1:
// the page gets the verified file's path, and "pack-download-progress" events reach its listeners
// from the task pool by way of the main thread.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { App, Display, launchApp, root, startDisplay, tempDir, waitFor } from './harness';

const buildDir = path.resolve(root, process.env.BUILD_DIR ?? 'build');

let service: ChildProcess | undefined;
let display: Display | undefined;
let app: App;
let dataHome: string;
let packageFile: string;

/** A published folder with one real package, built by the pack tool. */
function publishedFolder(): string {
  const dir = tempDir('qv-published-');
  const src = tempDir('qv-pack-src-');
  fs.mkdirSync(path.join(dir, 'packs'));
  fs.writeFileSync(path.join(src, 'manifest.json'), JSON.stringify({
    formatVersion: 1, id: 'desk-pack', packVersion: '2.1.0', name: 'Desk Pack', type: 'qvquiz',
  }));
  fs.writeFileSync(path.join(src, 'quiz.json'), JSON.stringify({
    name: 'Desk Pack',
    questions: [{ round: 1, type: 'text', category: 'Desk', question: 'How many legs has a desk?', answer: 'Four', media: '', options: ['', '', '', ''] }],
  }));
  packageFile = path.join(dir, 'packs', 'desk-pack.qvquiz');
  execFileSync(path.join(buildDir, 'quorvane-pack'), ['build', src, '-o', packageFile], { stdio: 'ignore' });
  fs.writeFileSync(path.join(dir, 'catalogue.json'), JSON.stringify({ schemaVersion: 1, packs: [] }));
  return dir;
}

beforeAll(async () => {
  const folder = publishedFolder();
  service = spawn(path.join(buildDir, 'quorvane-pack-service'), ['--root', folder, '--port', '0'], { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  service.stdout!.on('data', (chunk: Buffer) => { out += chunk.toString(); });
  const base = await waitFor('the pack service', async () => /^Listening on (\S+)/m.exec(out)?.[1]);
  process.env.QV_SERVER_URL = `${base}/`; // the host strips the slash
  display = await startDisplay();
  dataHome = tempDir('qv-data-');
  app = await launchApp({ display: display.display, dataHome, home: tempDir('qv-home-') });
});

afterAll(async () => {
  delete process.env.QV_SERVER_URL;
  await app?.close();
  await display?.stop();
  service?.kill('SIGTERM');
});

it('answers the verified file and sends progress events to the page', async () => {
  const got = await app.session.run<{ path: string; events: unknown[] }>(`
    const events = [];
    const off = QuorvaneHost.listen('pack-download-progress', (e) => events.push(e.payload));
    const path = await QuorvaneHost.invoke('download_owned_pack', { packId: 'desk-pack' });
    // The last event leaves the task pool before the answer; give the main thread a moment.
    for (let i = 0; i < 50 && events.length === 0; i++) await new Promise((r) => setTimeout(r, 100));
    off();
    return { path, events };`);
  const expected = path.join(dataHome, 'com.quorvane.host', 'pack-downloads', 'desk-pack-2.1.0.qvquiz');
  expect(got.path).toBe(expected);
  const bytes = fs.readFileSync(packageFile);
  expect(crypto.createHash('sha256').update(fs.readFileSync(expected)).digest('hex'))
    .toBe(crypto.createHash('sha256').update(bytes).digest('hex'));
  expect(got.events.at(-1)).toEqual({ packId: 'desk-pack', receivedBytes: bytes.length, totalBytes: bytes.length });

  const refused = await app.session.invoke('download_owned_pack', { packId: 'Desk Pack' });
  expect(refused).toEqual({ ok: false, error: 'The selected quiz pack is invalid.' });
});

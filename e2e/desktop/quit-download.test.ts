// Quitting while a pack downloads over a slow link: Ctrl+Q and SIGTERM both end the app at once
// (the download is stopped, not waited for) and nothing is left in pack-downloads.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { App, Display, appEnv, launchApp, startDisplay, tempDir, waitFor, childrenOf } from './harness';

// 64 KB at 500 bytes a second: over two minutes if the app waited for it.
const body = crypto.randomBytes(64 * 1024);
let server: http.Server;
let base = '';
let served = 0;
let openDownloads = 0;

let display: Display;
let app: App | undefined;

beforeAll(async () => {
  server = http.createServer((req, res) => {
    if (!req.url?.endsWith('/download')) {
      res.writeHead(404).end();
      return;
    }
    openDownloads += 1;
    res.writeHead(200, {
      'content-length': body.length,
      'x-content-sha256': crypto.createHash('sha256').update(body).digest('hex'),
      'x-pack-version': '1.0.0',
    });
    let sent = 0;
    const timer = setInterval(() => {
      res.write(body.subarray(sent, sent + 50));
      sent += 50;
      served = sent;
      if (sent >= body.length) {
        clearInterval(timer);
        res.end();
      }
    }, 100);
    res.on('close', () => {
      clearInterval(timer);
      openDownloads -= 1;
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  display = await startDisplay();
});

afterEach(async () => {
  await app?.close();
  app = undefined;
});

afterAll(async () => {
  server.closeAllConnections();
  await new Promise<void>((resolve) => server.close(() => resolve()));
  await display?.stop();
});

const quits: Array<[string, (app: App) => void]> = [
  ['Ctrl+Q', (a) => {
    const env = appEnv(a.env);
    const id = execFileSync('xdotool', ['search', '--name', '^Quorvane Trivia Host$'], { env, encoding: 'utf8' }).trim().split('\n')[0];
    execFileSync('xdotool', ['windowfocus', '--sync', id], { env });
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+q'], { env });
  }],
  ['SIGTERM', (a) => {
    // The driver runs the wrapper script, which runs the app.
    const [wrapper] = childrenOf(a.driverPid);
    const [pid] = childrenOf(wrapper);
    process.kill(pid, 'SIGTERM');
  }],
];

it.each(quits)('%s during a slow download ends the app at once and leaves no file behind', async (_name, quit) => {
  const dataHome = tempDir('qv-data-');
  const statusFile = path.join(tempDir('qv-status-'), 'status');
  app = await launchApp({
    display: display.display, dataHome, home: tempDir('qv-home-'), exitStatusFile: statusFile,
    extraEnv: { QV_SERVER_URL: base },
  });
  served = 0;
  await app.session.execute(`window.QuorvaneHost.invoke('download_owned_pack', { packId: 'slow-pack' }).catch(() => {});`);
  const downloads = path.join(dataHome, 'com.quorvane.host', 'pack-downloads');
  await waitFor('the download to be under way', async () => served >= 500 && fs.existsSync(downloads) && fs.readdirSync(downloads).length > 0);

  quit(app);
  await waitFor('the app to end', async () => fs.existsSync(statusFile) && fs.readFileSync(statusFile, 'utf8').trim() !== '', 10_000);
  expect(fs.readFileSync(statusFile, 'utf8').trim()).toBe('0');
  // The download was stopped, not finished: far less than the body had been sent.
  expect(served).toBeLessThan(body.length / 4);
  await waitFor('the service to see the connection closed', async () => openDownloads === 0);
  expect(fs.readdirSync(downloads)).toEqual([]);
});

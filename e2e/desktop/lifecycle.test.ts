// The app's life with more than one window and a page that dies: documents opened while running
// are not opened again when the page reloads, and Ctrl+Q with a second window ends the app in order.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { App, Display, appBinary, appEnv, launchApp, startDisplay, tempDir, waitFor, childrenOf } from './harness';

let display: Display;
let app: App;
let home: string;
let statusFile: string;

// Each test ends its app (the driver gives up its session when the page's process dies).
async function start(): Promise<void> {
  home = tempDir('qv-home-');
  statusFile = path.join(tempDir('qv-status-'), 'status');
  app = await launchApp({ display: display.display, dataHome: tempDir('qv-data-'), home, exitStatusFile: statusFile });
}

beforeAll(async () => {
  display = await startDisplay();
});

afterEach(async () => {
  await app?.close();
});

afterAll(async () => {
  await display?.stop();
});

/** The page's web processes: below the app, which runs below the wrapper below the driver. */
function webProcesses(): number[] {
  const found: number[] = [];
  const walk = (pid: number, depth: number) => {
    for (const child of childrenOf(pid)) {
      const name = fs.readFileSync(`/proc/${child}/comm`, 'utf8').trim();
      if (name.startsWith('WebKitWebProces')) found.push(child);
      else if (depth < 3) walk(child, depth + 1);
    }
  };
  walk(app.driverPid, 0);
  return found;
}

const coldStartLines = () => app.output().split('\n').filter((l) => l.includes('Cold start Opened URLs:'));

it('forgets a document the page received, so a reload after the web process died does not open it again', async () => {
  await start();
  const s = app.session;
  await waitFor('the page\'s cold-start check', async () => coldStartLines().length === 1);
  // A name the page's import ignores, so no dialog gets in the way; the page still receives it.
  const opened = path.join(home, 'opened while running.txt');
  fs.writeFileSync(opened, 'x');
  await s.execute(`window.__opened = []; QuorvaneHost.listen('open-file-deep-link', (e) => window.__opened.push(e.payload));`);
  const second = spawn(appBinary, [opened], { env: appEnv(app.env), stdio: 'ignore' });
  expect(await new Promise<number | null>((resolve) => second.on('exit', (code) => resolve(code)))).toBe(0);
  await waitFor('the open event', async () => (await s.execute<unknown[]>('return window.__opened')).length > 0);

  const [web] = webProcesses();
  expect(web).toBeGreaterThan(0);
  process.kill(web, 'SIGKILL');
  await waitFor('the page to be reloaded', async () => app.output().includes("The page's web process crashed; reloading the page."));
  await waitFor('the reloaded page\'s cold-start check', async () => coldStartLines().length === 2, 40_000);
  // The reloaded page found nothing left to open.
  expect(coldStartLines()[1]).not.toContain('opened%20while%20running.txt');
});

it('quits with Ctrl+Q while a second window is open, and the app ends normally', async () => {
  await start();
  const s = app.session;
  expect((await s.invoke('window.create', { label: 'audience', url: 'quorvane-trivia.html', title: 'Audience' })).ok).toBe(true);
  await waitFor('the second window', async () => (await s.invoke<unknown[]>('window.list')).value!.length === 2);
  const env = appEnv(app.env);
  const id = execFileSync('xdotool', ['search', '--name', '^Quorvane Trivia Host$'], { env, encoding: 'utf8' }).trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', id], { env });
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+q'], { env });
  await waitFor('the app to end', async () => fs.existsSync(statusFile) && fs.readFileSync(statusFile, 'utf8').trim() !== '');
  expect(fs.readFileSync(statusFile, 'utf8').trim()).toBe('0');
});

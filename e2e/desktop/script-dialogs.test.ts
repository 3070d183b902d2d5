// The page's confirm and alert dialogs inside the real app are the app's own dialogs (its title,
// a readable size, over the window), with the same results the page would get from WebKit's.
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, Display, launchApp, startDisplay, tempDir, waitFor } from './harness';

let display: Display;
let app: App;

function xdotool(...args: string[]): string {
  const r = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display.display }, encoding: 'utf8' });
  return r.stdout.trim();
}

/** The app's dialog window, once it shows: titled with the product name alone. */
function dialogWindow(): Promise<string> {
  return waitFor('the app dialog', async () => xdotool('search', '--onlyvisible', '--name', '^Quorvane Trivia$').split('\n')[0] || undefined);
}

async function answerWith(key: string, script: string): Promise<unknown> {
  await app.session.execute(`window.__dialogResult = undefined;
    setTimeout(() => { window.__dialogResult = { value: (${script}) }; }, 0);`);
  const win = await dialogWindow();
  const [, width] = /Geometry: (\d+)x(\d+)/.exec(xdotool('getwindowgeometry', win)) ?? [];
  expect(Number(width)).toBeGreaterThanOrEqual(480);
  xdotool('windowfocus', '--sync', win);
  xdotool('key', '--clearmodifiers', key);
  const result = await waitFor('the page to get its answer', async () =>
    app.session.execute<{ value: unknown } | null>('return window.__dialogResult || null'));
  await waitFor('the dialog to close', async () => xdotool('search', '--onlyvisible', '--name', '^Quorvane Trivia$') === '');
  return result.value;
}

beforeAll(async () => {
  display = await startDisplay();
  process.env.QV_HOST_SCRIPT_DIALOGS = '1';
  try {
    app = await launchApp({ display: display.display, dataHome: tempDir('qv-data-'), home: tempDir('qv-home-') });
  } finally {
    delete process.env.QV_HOST_SCRIPT_DIALOGS;
  }
});

afterAll(async () => {
  await app?.close();
  await display?.stop();
});

describe('script dialogs in the real app', () => {
  it('answers confirm with OK (Return) and Cancel (Escape), and alert with OK', async () => {
    expect(await answerWith('Return', `confirm('You have an active quiz running. Leave it?')`)).toBe(true);
    expect(await answerWith('Escape', `confirm('You have an active quiz running. Leave it?')`)).toBe(false);
    expect(await answerWith('Return', `(alert('<b>Saved</b>'), 'done')`)).toBe('done');
  });
});

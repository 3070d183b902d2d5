// The page's confirm, alert and page-leave dialogs inside the real app are the app's own dialogs
// (its title, a readable size, over the window), with the same results the page would get from
// WebKit's. A question's safe answer is the default and has the focus: Return and Space never end
// a quiz or drop unsaved work; only a deliberate move to the other button does.
import { type ChildProcess, spawn, spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, Display, appBinary, appEnv, holdsFor, launchApp, sleep, startBus, startDisplay, tempDir, waitFor } from './harness';

let display: Display;
let app: App;

function xdotool(...args: string[]): string {
  const r = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display.display }, encoding: 'utf8' });
  return r.stdout.trim();
}

function dialogs(): string[] {
  return xdotool('search', '--onlyvisible', '--name', '^Quorvane Trivia$').split('\n').filter(Boolean);
}

/** The app's dialog window, once it shows: titled with the product name alone. */
async function dialogWindow(): Promise<string> {
  const win = await waitFor('the app dialog', async () => dialogs()[0] || undefined);
  const [, width] = /Geometry: (\d+)x(\d+)/.exec(xdotool('getwindowgeometry', win)) ?? [];
  expect(Number(width)).toBeGreaterThanOrEqual(480);
  return win;
}

/** Presses `keys` in turn on the dialog that shows, and waits for it to close. */
async function pressOnDialog(...keys: string[]): Promise<void> {
  const win = await dialogWindow();
  xdotool('windowfocus', '--sync', win);
  for (const key of keys) xdotool('key', '--clearmodifiers', key);
  await waitFor('the dialog to close', async () => dialogs().length === 0);
}

/** Runs `script` (which opens a blocking dialog) in the page, answers it with `keys`, and gives its value. */
async function answerWith(keys: string[], script: string): Promise<unknown> {
  await app.session.execute(`window.__dialogResult = undefined;
    setTimeout(() => { window.__dialogResult = { value: (${script}) }; }, 0);`);
  await pressOnDialog(...keys);
  const result = await waitFor('the page to get its answer', async () =>
    app.session.execute<{ value: unknown } | null>('return window.__dialogResult || null'));
  return result.value;
}

function mainWindow(): string {
  return xdotool('search', '--onlyvisible', '--name', '^Quorvane Trivia Host$').split('\n')[0];
}

const screen = () => app.session.execute<string>('return document.body.dataset.activeScreen');

beforeAll(async () => {
  display = await startDisplay();
  app = await launchApp({
    display: display.display, dataHome: tempDir('qv-data-'), home: tempDir('qv-home-'),
    extraEnv: { QV_HOST_SCRIPT_DIALOGS: '1' },
  });
});

afterAll(async () => {
  await app?.close();
  plain?.kill('SIGKILL');
  await display?.stop();
});

let plain: ChildProcess | undefined;

/** A control to click on the way, where it is and a colour of it, measured in the automated app. */
interface Step { selector: string; x: number; y: number; colour: string }

function pixel(win: string, x: number, y: number): string {
  const r = spawnSync('import', ['-window', win, '-crop', `1x1+${x}+${y}`, 'txt:-'], {
    env: { ...process.env, DISPLAY: display.display }, encoding: 'utf8',
  });
  return /\(([\d.,]+)\)/.exec(r.stdout)?.[1] ?? '';
}

/** Clicks `selectors` in turn in the automated app, noting for each where it was and how it looked. */
async function measure(selectors: string[]): Promise<Step[]> {
  const main = mainWindow();
  const steps: Step[] = [];
  for (const selector of selectors) {
    const box = await waitFor(selector, () => app.session.execute<{ x: number; y: number } | null>(`
      const el = document.querySelector(arguments[0]);
      const r = el && el.getBoundingClientRect();
      return r && r.width > 0 ? { x: Math.round(r.left + 10), y: Math.round(r.top + r.height / 2) } : null;`, [selector]));
    // Once the control has settled (entrance animations end).
    await sleep(800);
    steps.push({ selector, ...box, colour: pixel(main, box.x, box.y) });
    await app.session.execute('document.querySelector(arguments[0]).click()', [selector]);
  }
  return steps;
}

/** Clicks the same controls in the plain app, each once the screen shows it as the automated one did. */
async function replay(win: string, steps: Step[]): Promise<void> {
  for (const step of steps) {
    // Shown, and still so a moment later (past any entrance animation).
    await waitFor(`${step.selector} on screen`, async () => pixel(win, step.x, step.y) === step.colour
      && (await sleep(400), pixel(win, step.x, step.y) === step.colour), 30_000);
    xdotool('mousemove', '--window', win, String(step.x), String(step.y), 'click', '1');
    xdotool('mousemove', '0', '0');
  }
}

describe('script dialogs in the real app', () => {
  it('answers confirm with Cancel on Return, Space and Escape, with OK only after a move to it; alert with OK', async () => {
    const ask = `confirm('Delete the pack?')`;
    expect(await answerWith(['Return'], ask)).toBe(false);
    expect(await answerWith(['space'], ask)).toBe(false);
    expect(await answerWith(['Escape'], ask)).toBe(false);
    expect(await answerWith(['Tab', 'Return'], ask)).toBe(true);
    expect(await answerWith(['Return'], `(alert('<b>Saved</b>'), 'done')`)).toBe('done');
  });

  it('keeps a running quiz on Return and Space; ends it on "End quiz"', async () => {
    await app.session.run(`
      await window.loadQuizPackById('default');
      window.showScreen('setup');
      document.getElementById('runQuizButton').click();
      document.getElementById('startButton').click();`);
    expect(await screen()).toBe('question');

    // "🏠 Home" asks; the quiz stays on Return and on Space.
    for (const key of ['Return', 'space']) {
      await app.session.execute(`setTimeout(() => document.getElementById('returnToStartButton').click(), 0)`);
      await pressOnDialog(key);
      expect(await screen()).toBe('question');
    }

    await app.session.execute(`setTimeout(() => document.getElementById('returnToStartButton').click(), 0)`);
    await pressOnDialog('Tab', 'Return');
    expect(await screen()).toBe('home');
  });

  // WebDriver answers a page-leave question itself, so this runs the app as a host does: no
  // automation, driven by real clicks and keys at the places the automated app showed.
  it('asks before closing over a running quiz or unsaved studio work, outside automation too', async () => {
    await app.session.execute(`window.showScreen('home')`);
    const toStudio = await measure(['#tileStudio', '#studioCreatePackBtn', '#creatorQuizName']);
    await app.session.execute(`window.showScreen('home')`);
    const toQuiz = await measure(['#heroChooseQuizBtn', '#libraryScreen [data-pack-id="default"]', '#runQuizButton', '#startButton']);

    // One app window at a time, so the plain app's is the one found.
    await app.close();
    await waitFor('the automated app to close', async () => mainWindow() === '');
    const bus = await startBus();
    try {
      // The quiz is ended by Ctrl+Q (the main window asks first), the studio work dropped by Ctrl+W.
      for (const [steps, typed, quit] of [[toQuiz, '', 'ctrl+q'], [toStudio, 'Pub night', 'ctrl+w']] as const) {
        // A fresh data folder each time: a night left open would be offered back at the next start.
        const env = appEnv({ display: display.display, bus: bus.address, dataHome: tempDir('qv-data-'), home: tempDir('qv-home-') });
        plain = spawn(appBinary, [], { env, stdio: 'ignore' });
        const exited = new Promise<number | null>((done) => plain!.on('exit', (code) => done(code)));
        const win = await waitFor('the plain app window', async () => mainWindow() || undefined);
        await replay(win, steps);
        if (typed) xdotool('type', '--delay', '20', typed);

        // Return and Space keep the window; only "End quiz" / "Leave without saving" close it.
        for (const key of ['Return', 'space']) {
          xdotool('windowfocus', '--sync', win);
          xdotool('key', '--clearmodifiers', 'ctrl+w');
          await pressOnDialog(key);
          await holdsFor('the window to stay', async () => mainWindow() === win);
        }
        xdotool('windowfocus', '--sync', win);
        xdotool('key', '--clearmodifiers', quit);
        await pressOnDialog('Tab', 'Return');
        expect(await exited).toBe(0);
        plain = undefined;
      }
    } finally {
      await bus.stop();
    }
  }, 120_000);
});

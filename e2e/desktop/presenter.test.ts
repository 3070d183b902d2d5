// The presenter view in the real app: "Presenter view" opens the audience window, it follows a
// whole round drawn from the main window's state (never an answer before its reveal), and closing
// it returns the main window to the single-window presentation. QV_PRESENTER_SHOTS=<folder> also
// saves a screenshot of both windows at each step.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { App, Display, Session, launchApp, startDisplay, tempDir, waitFor } from './harness';

const shotsDir = process.env.QV_PRESENTER_SHOTS ?? '';
const PACK = [
  { round: 1, type: 'text', category: 'Geography', question: 'Which city is the capital of Canada?', answer: 'Ottawa' },
  { round: 1, type: 'mc', category: 'Science', question: 'Which planet is known as the Red Planet?', answer: 'B',
    options: { A: 'Venus', B: 'Mars', C: 'Jupiter', D: 'Mercury' } },
  { round: 1, type: 'image', question: 'Whose flag is this?', answer: 'Greece', media: 'assets/packs/media/classic-pub-trivia/r03-q05-greece-flag.png' },
  { round: 1, type: 'image', question: 'And this one?', answer: 'Chile', media: 'assets/packs/media/classic-pub-trivia/r09-q09-chile-flag.png' },
];
const ANSWERS = ['Ottawa', 'B — Mars', 'Greece', 'Chile'];

let display: Display;
let app: App;
let s: Session;
let mainHandle = '';
let audienceHandle = '';
const exitStatusFile = path.join(tempDir('qv-status-'), 'status');

async function inWindow<T>(handle: string, run: () => Promise<T>): Promise<T> {
  await s.command('POST', '/window', { handle });
  try {
    return await run();
  } finally {
    await s.command('POST', '/window', { handle: mainHandle });
  }
}

async function click(id: string): Promise<void> {
  await s.execute('document.getElementById(arguments[0]).click()', [id]);
}

/** Labels of the app's open windows. */
async function windowLabels(): Promise<string[]> {
  return ((await s.invoke('window.list')).value as { label: string }[]).map((w) => w.label);
}

async function screenOf(): Promise<string> {
  return s.execute<string>('return document.body.dataset.activeScreen || ""');
}

async function shot(name: string): Promise<void> {
  if (!shotsDir) return;
  fs.writeFileSync(path.join(shotsDir, `${name}.png`), Buffer.from(String(await s.command('GET', '/screenshot')), 'base64'));
}

/** Waits for the audience to show `screen`, and checks that its document holds no unrevealed answer. */
async function expectAudience(screen: string, revealed: string[] = []): Promise<void> {
  await inWindow(audienceHandle, async () => {
    await waitFor(`the audience on ${screen}`, async () => (await screenOf()) === screen);
    const html = await s.execute<string>('return document.documentElement.outerHTML');
    for (const answer of ANSWERS) if (!revealed.includes(answer)) expect(html).not.toContain(answer);
    expect(await s.execute<number>('return document.querySelectorAll("main button, main input").length')).toBe(0);
    await shot(`audience-${screen}`);
  });
  await shot(`main-${screen}`);
}

beforeAll(async () => {
  display = await startDisplay();
  if (shotsDir) fs.mkdirSync(shotsDir, { recursive: true });
  app = await launchApp({ display: display.display, dataHome: tempDir('qv-data-'), home: tempDir('qv-home-'), exitStatusFile });
  s = app.session;
  await waitFor('the home screen', async () => (await screenOf()) === 'home');
  mainHandle = await s.command('GET', '/window');
  await s.execute(`setPresentationPack(arguments[0], 'Desktop Night'); updateQuizMetadataUI(); showScreen('setup');`, [PACK]);
});

afterAll(async () => {
  await app?.close();
  await display?.stop();
});

it('lists the monitors and refuses one that is not there', async () => {
  const monitors = await s.invoke('window.monitors');
  expect(monitors.ok).toBe(true);
  const list = monitors.value as unknown[];
  expect(list).toHaveLength(1);
  expect(list[0]).toMatchObject({ index: 0, primary: expect.any(Boolean), width: expect.any(Number) });
  const bad = await s.invoke('window.create', { label: 'elsewhere', url: 'quorvane-trivia.html', monitor: 3 });
  expect(bad).toMatchObject({ ok: false, error: 'This computer has one monitor, numbered 0.' });
});

it('opens the audience window, follows a round and closes cleanly', async () => {
  await click('presenterViewButton');
  await waitFor('the audience window', async () => (await windowLabels()).includes('audience'));
  audienceHandle = await waitFor('its WebDriver handle', async () =>
    ((await s.command('GET', '/window/handles')) as string[]).find((h) => h !== mainHandle));
  await inWindow(audienceHandle, async () => {
    await waitFor('the audience page', async () => s.execute<boolean>('return document.body.dataset.presenter === "audience"'));
    // A window of the app with no state of its own: the audience never runs the library start-up.
    expect(await s.execute<string>('return document.title')).toBe('Quorvane Trivia — Audience');
    // Nor may it touch the library, or any window but its own.
    for (const [name, args] of [['fs.remove', { path: '/tmp', recursive: true }], ['library.list', {}],
      ['window.close', { label: 'main' }]] as const) {
      expect(await s.invoke(name, args)).toEqual({ ok: false, error: `The operation ${name} is not permitted in the audience window.` });
    }
  });
  await waitFor('the host console', async () => s.execute<boolean>('return !document.getElementById("presenterConsole").hidden'));
  await inWindow(audienceHandle, async () => {
    await waitFor('the stand-by card with the quiz name', async () =>
      (await s.execute<string>('return document.querySelector(".presenter-standby-title")?.textContent')) === 'Desktop Night');
  });
  await expectAudience('standby');

  await click('runQuizButton');
  await expectAudience('welcome');
  await click('startButton');
  await expectAudience('question');
  expect(await s.execute<string>('return document.getElementById("presenterConsoleAnswer").textContent')).toBe('Ottawa');
  await click('nextButton');
  await inWindow(audienceHandle, async () => {
    await waitFor('question 2 in the room', async () =>
      (await s.execute<string>('return document.getElementById("qsQuestionNum")?.textContent')) === '2');
  });
  await expectAudience('question');
  // A picture reaches the room as bytes: its address and file name never do.
  await click('nextButton');
  await inWindow(audienceHandle, async () => {
    await waitFor('the flag in the room', async () => s.execute<boolean>(`const img = document.querySelector('#mediaArea img');
      return !!img && img.src.startsWith('blob:') && img.naturalWidth > 0`));
    expect((await s.execute<string>('return document.documentElement.outerHTML')).toLowerCase()).not.toMatch(/greece|flag\.png|packs\/media/);
    // The night's journal is the main window's alone.
    expect(await s.invoke('night.read')).toMatchObject({ ok: false, error: 'The operation night.read is not permitted in the audience window.' });
  });
  await expectAudience('question');
  // A picture that cannot load: the fallback in both windows, its name in neither.
  await click('nextButton');
  await inWindow(audienceHandle, async () => {
    await waitFor('the fallback in the room', async () => s.execute<boolean>('return !!document.querySelector("#mediaArea .qs-media-unavailable")'));
    expect((await s.execute<string>('return document.documentElement.outerHTML')).toLowerCase()).not.toContain('chile');
  });
  await waitFor('the fallback here', async () => s.execute<boolean>('return !!document.querySelector("#mediaArea .qs-media-unavailable")'));
  expect((await s.execute<string>('return document.getElementById("mediaArea").textContent')).toLowerCase()).not.toContain('chile');
  await expectAudience('question');
  await click('nextButton');
  await expectAudience('break');
  await click('showAnswersButton');
  await expectAudience('answers');
  await click('revealNextButton');
  await inWindow(audienceHandle, async () => {
    await waitFor('the first answer in the room', async () =>
      (await s.execute<string>('return document.getElementById("answersList").textContent')).includes('Ottawa'));
  });
  await expectAudience('answers', ['Ottawa']);
  await click('revealAllButton');
  await click('continueButton');
  await expectAudience('final', ANSWERS);
  await inWindow(audienceHandle, async () => {
    await waitFor('the fireworks in the room', async () => s.execute<boolean>('return !document.getElementById("fireworksCanvas").hidden'));
  });

  await click('presenterCloseButton');
  await waitFor('the audience window to close', async () => (await windowLabels()).length === 1);
  expect(await s.execute<boolean>('return document.getElementById("presenterConsole").hidden')).toBe(true);
  expect(await screenOf()).toBe('final');
  expect(await s.execute<number>('return document.getElementById("audioPlayer").volume')).toBe(1);
});

it('closing the main window takes the audience window with it, and the app ends normally', async () => {
  await click('topbarPresenterButton');
  await waitFor('the audience window again', async () => (await windowLabels()).length === 2);
  audienceHandle = await waitFor('its WebDriver handle', async () =>
    ((await s.command('GET', '/window/handles')) as string[]).find((h) => h !== mainHandle));
  await inWindow(audienceHandle, async () => {
    await waitFor('the audience page', async () => s.execute<boolean>('return document.body.dataset.presenter === "audience"'));
  });
  await s.invoke('window.close', { label: 'main' });
  await waitFor('the app to end', async () => fs.existsSync(exitStatusFile) && fs.readFileSync(exitStatusFile, 'utf8').trim() !== '');
  expect(fs.readFileSync(exitStatusFile, 'utf8').trim()).toBe('0');
});

// Phone answers in the real app: three phones (Debian's Chromium with phone viewports and touch)
// join through the address decoded from the QR code on the room window, answer a round of every
// question type, change answers, reload and keep them, lose the room and come back, and see the
// lock; the host's counts match, and the room never shows an answer early. The room service
// listens on 127.0.0.1 and a free port (QV_ROOM_ADDRESS, QV_ROOM_PORT), never on the LAN.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { devices, expect as see, type Browser, type BrowserContext, type Page, type WebSocketRoute } from '@playwright/test';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { App, Display, Session, freePort, launchApp, startDisplay, tempDir, waitFor } from './harness';
import { launchPhoneBrowser } from './phone-browser';

const PACK = [
  { round: 1, type: 'text', question: 'Which city is the capital of Canada?', answer: 'Ottawa' },
  { round: 1, type: 'mc', question: 'Which planet is known as the Red Planet?', answer: 'B',
    options: { A: 'Venus', B: 'Mars', C: 'Jupiter', D: 'Mercury' } },
  { round: 1, type: 'image', question: 'Which landmark is this?', answer: 'Eiffel Tower',
    media: 'assets/packs/media/classic-pub-trivia/r03-q01-south-africa-flag.png' },
  { round: 1, type: 'music', question: 'Name the composer of this piece.', answer: 'Vivaldi' },
  { round: 2, type: 'text', question: 'How many legs has a spider?', answer: 'Eight' },
];
const ANSWERS = ['Ottawa', 'B — Mars', 'Eiffel Tower', 'Vivaldi', 'Eight'];
const HOSTILE = '<img src=x onerror=alert(1)>';
// QV_PHONE_SHOTS=<folder> keeps the screenshots (the room's QR code, the phones, the console).
const shots = process.env.QV_PHONE_SHOTS || tempDir('qv-phone-shots-');
fs.mkdirSync(shots, { recursive: true });

async function shot(name: string): Promise<void> {
  fs.writeFileSync(path.join(shots, `${name}.png`), Buffer.from(String(await s.command('GET', '/screenshot')), 'base64'));
}

let display: Display;
let app: App;
let s: Session;
let browser: Browser;
let port = 0;
let mainHandle = '';
let audienceHandle = '';
let joinUrl = '';
const phones: { name: string; context: BrowserContext; page: Page; cut(on: boolean): Promise<void> }[] = [];

/**
 * A phone context whose link to the room the test can cut and restore: its sockets go through
 * Playwright's WebSocket routing (the page still opens a real socket to the room), and while cut,
 * open ones are closed and new ones refused, as when a phone leaves the Wi-Fi.
 */
async function phoneContext(device: string) {
  const context = await browser.newContext({ ...devices[device] });
  let cutOff = false;
  const open = new Set<WebSocketRoute>();
  await context.routeWebSocket(/\/room$/, (ws) => {
    if (cutOff) return void ws.close({ code: 1006 });
    const server = ws.connectToServer();
    open.add(ws);
    ws.onClose(() => {
      open.delete(ws);
      void server.close();
    });
    server.onClose(() => void ws.close());
  });
  return {
    context,
    async cut(on: boolean) {
      cutOff = on;
      if (on) for (const ws of Array.from(open)) await ws.close({ code: 1006 });
    },
  };
}

async function click(id: string): Promise<void> {
  await s.execute('document.getElementById(arguments[0]).click()', [id]);
}

async function text(id: string): Promise<string> {
  return s.execute<string>('return document.getElementById(arguments[0])?.textContent ?? ""', [id]);
}

async function inAudience<T>(run: () => Promise<T>): Promise<T> {
  await s.command('POST', '/window', { handle: audienceHandle });
  try {
    return await run();
  } finally {
    await s.command('POST', '/window', { handle: mainHandle });
  }
}

/** The room window's document holds none of the answers not yet revealed. */
async function roomShowsNoAnswer(): Promise<void> {
  await inAudience(async () => {
    const html = await s.execute<string>('return document.documentElement.outerHTML');
    for (const answer of ANSWERS) expect(html).not.toContain(answer);
  });
}

async function screenOf(): Promise<string> {
  return s.execute<string>('return document.body.dataset.activeScreen || ""');
}

async function listening(): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

function row(page: Page, number: number) {
  return page.locator(`#sheetRows li[data-number="${number}"]`);
}

async function expectSaved(page: Page, number: number): Promise<void> {
  await waitFor(`row ${number} saved`, async () => (await row(page, number).locator('.row-status').textContent()) === 'Saved ✓', 10_000);
}

async function roomAnswers(round: number): Promise<{ team: string; number: number; text: string }[]> {
  const r = await s.invoke<{ team: string; number: number; text: string }[]>('room.answers', { round });
  expect(r.ok).toBe(true);
  return r.value!;
}

beforeAll(async () => {
  display = await startDisplay();
  port = await freePort();
  app = await launchApp({
    display: display.display, dataHome: tempDir('qv-data-'), home: tempDir('qv-home-'),
    extraEnv: { QV_ROOM_ADDRESS: '127.0.0.1', QV_ROOM_PORT: String(port) },
  });
  s = app.session;
  await waitFor('the home screen', async () => (await screenOf()) === 'home');
  mainHandle = await s.command('GET', '/window');
  await s.execute(`setPresentationPack(arguments[0], 'Phone Night'); updateQuizMetadataUI(); showScreen('setup');`, [PACK]);
  browser = await launchPhoneBrowser();
});

afterAll(async () => {
  if (process.env.QV_PHONE_LOG) fs.writeFileSync(process.env.QV_PHONE_LOG, app?.output() ?? '');
  await browser?.close();
  await app?.close();
  await display?.stop();
});

it('listens only once phone answers are on, and the room window shows a QR code of the join address', async () => {
  expect(await listening()).toBe(false);
  expect(await s.execute<boolean>('return document.getElementById("phoneAnswersSwitch").checked')).toBe(false);
  await click('phoneAnswersSwitch');
  await waitFor('phone answers on', async () => (await text('phoneAnswersNote')).startsWith('On: phones join at'));
  expect(await listening()).toBe(true);
  await shot('setup-on');

  await click('presenterViewButton');
  audienceHandle = await waitFor('the room window', async () =>
    ((await s.command('GET', '/window/handles')) as string[]).find((h) => h !== mainHandle));
  await click('runQuizButton');
  await inAudience(async () => {
    // Decoded from what the room window shows, as a phone's camera would.
    joinUrl = await waitFor('a readable QR code in the room', async () => {
      if ((await screenOf()) !== 'welcome') return '';
      const png = path.join(shots, 'room-welcome.png');
      fs.writeFileSync(png, Buffer.from(String(await s.command('GET', '/screenshot')), 'base64'));
      try {
        return execFileSync('zbarimg', ['--raw', '-q', png], { encoding: 'utf8' }).trim();
      } catch {
        return '';
      }
    });
  });
  expect(joinUrl).toBe(`http://127.0.0.1:${port}/`);
  expect(await text('welcomeJoinCard')).toContain(joinUrl);
  await roomShowsNoAnswer();
});

it('three phones join by the decoded address; a taken name is refused and names show as text', async () => {
  for (const name of ['Owls', HOSTILE, 'Bats']) {
    const { context, cut } = await phoneContext('Pixel 7');
    const page = await context.newPage();
    await page.goto(joinUrl);
    await page.locator('#teamNameInput').fill(name);
    await page.locator('#joinButton').tap();
    await waitFor(`${name} in`, async () => (await page.locator('#teamLabel').textContent()) === name);
    phones.push({ name, context, page, cut });
  }
  const late = await browser.newContext({ ...devices['iPhone 13'] });
  const latePage = await late.newPage();
  await latePage.goto(joinUrl);
  await latePage.locator('#teamNameInput').fill('  Owls ');
  await latePage.locator('#joinButton').tap();
  await waitFor('the refusal', async () =>
    (await latePage.locator('#joinError').textContent()) === 'A team called Owls is already playing; pick another name.');
  await late.close();

  // The host console (not the room) shows who has joined.
  await waitFor('who joined, on the console', async () => (await text('roomJoinedList')) === `📱 Joined: Owls, ${HOSTILE}, Bats`);
  await inAudience(async () => {
    expect(await s.execute<number>('return document.querySelectorAll("#roomJoinedList:not([hidden])").length')).toBe(0);
  });
  await click('backToSetupButton');
  await waitFor('the joined teams on the host list', async () => {
    const chips = await s.execute<string[]>('return [...document.querySelectorAll("#teamList .team-chip")].map((c) => c.textContent)');
    return chips.length === 3 && chips.every((c) => c.includes('📱'));
  });
  expect(await s.execute<number>('return document.querySelectorAll("#teamList img").length')).toBe(0);
  expect(await text('teamList')).toContain(HOSTILE);
  for (const p of phones) await see(p.page.locator('#waitingView')).toBeVisible();
});

it('the phones answer a round of every type, change, reload and come back, and the round locks', async () => {
  const [owls, hostile, bats] = phones.map((p) => p.page);
  await click('roomPicturesSwitch');
  await click('runQuizButton');
  await click('startButton');
  await waitFor('question 1', async () => (await screenOf()) === 'question');
  await waitFor('row 1 on the phones', async () => (await row(owls, 1).count()) === 1);
  await see(row(owls, 1).locator('.row-question')).toHaveText(PACK[0].question);
  await row(owls, 1).locator('input').fill('Toronto');
  await row(hostile, 1).locator('input').fill('Ottawa');
  await expectSaved(owls, 1);
  await expectSaved(hostile, 1);
  await waitFor('the count for question 1', async () => (await text('roomAnswerCount')) === '📱 2 of 3 teams have answered');
  await roomShowsNoAnswer();

  await click('nextButton');
  await waitFor('row 2', async () => (await row(bats, 2).count()) === 1);
  await see(row(bats, 2).locator('.choice-text')).toHaveText(['Venus', 'Mars', 'Jupiter', 'Mercury']);
  for (const [page, letter] of [[owls, 'B'], [hostile, 'A'], [bats, 'B']] as const) {
    await row(page, 2).locator(`.choice[data-letter="${letter}"]`).tap();
    await expectSaved(page, 2);
  }
  await waitFor('the count for question 2', async () => (await text('roomAnswerCount')) === '📱 3 of 3 teams have answered');
  await roomShowsNoAnswer();

  await click('nextButton');
  await waitFor('row 3', async () => (await row(owls, 3).count()) === 1);
  // With "Show pictures on phones" on, the picture arrives by the night's id, never its file name.
  await waitFor('the picture on the phone', async () =>
    owls.evaluate(() => (document.querySelector<HTMLImageElement>('li[data-number="3"] .row-picture')?.naturalWidth ?? 0) > 0));
  expect(await owls.content()).not.toContain('south-africa');
  await row(owls, 3).locator('input').fill('Eiffel Tower');
  await expectSaved(owls, 3);
  // A phone that loses the room keeps what it types, says so, and sends it once back.
  await phones[2].cut(true);
  await waitFor('the phone to notice', async () => (await bats.locator('#connection').textContent())?.includes("Can't reach the quiz") ?? false);
  await row(bats, 3).locator('input').fill('Big Ben');
  await waitFor('not saved yet', async () => (await row(bats, 3).locator('.row-status').textContent()) === 'Not saved yet');
  await phones[2].cut(false);
  await expectSaved(bats, 3);
  await see(bats.locator('#connection')).toBeHidden();

  await click('nextButton');
  await waitFor('row 4', async () => (await row(hostile, 4).count()) === 1);
  await row(hostile, 4).locator('input').fill('Mozart');
  await expectSaved(hostile, 4);
  // Changing an earlier answer, and a reload mid-round that keeps every answer.
  await row(owls, 1).locator('input').fill('Ottawa');
  await expectSaved(owls, 1);
  await hostile.reload();
  await waitFor('the sheet after the reload', async () => (await row(hostile, 4).count()) === 1);
  await see(row(hostile, 1).locator('input')).toHaveValue('Ottawa');
  await see(row(hostile, 4).locator('input')).toHaveValue('Mozart');
  await see(row(hostile, 2).locator('.choice[data-letter="A"]')).toHaveAttribute('aria-pressed', 'true');
  await expectSaved(hostile, 4);
  await waitFor('the count for question 4', async () => (await text('roomAnswerCount')) === '📱 1 of 3 teams have answered');
  await hostile.screenshot({ path: path.join(shots, 'phone-sheet.png'), fullPage: true });
  await shot('console-question');
  await roomShowsNoAnswer();

  const answers = await roomAnswers(1);
  const of = (team: string) => Object.fromEntries(answers.filter((a) => a.team === team).map((a) => [a.number, a.text]));
  expect(of('Owls')).toEqual({ 1: 'Ottawa', 2: 'B', 3: 'Eiffel Tower' });
  expect(of(HOSTILE)).toEqual({ 1: 'Ottawa', 2: 'A', 4: 'Mozart' });
  expect(of('Bats')).toEqual({ 2: 'B', 3: 'Big Ben' });

  // Leaving the last question hands the round in.
  await click('nextButton');
  await waitFor('the break', async () => (await screenOf()) === 'break');
  for (const page of [owls, hostile, bats]) {
    await see(page.locator('#lockedTitle')).toHaveText('Round 1 handed in');
    await see(page.locator('#sheetView')).toBeHidden();
  }
  await see(owls.locator('#lockedRows .row-answer')).toHaveText(['Ottawa', 'B: Mars', 'Eiffel Tower', 'No answer']);
  await waitFor('the hand-in line', async () => (await text('roomHandIn')) === '📱 Every phone team handed in Round 1.');
  await roomShowsNoAnswer();
  const status = await s.invoke<{ locked: boolean; questions: { answered: number }[] }>('room.status');
  expect(status.value!.locked).toBe(true);
  expect(status.value!.questions.map((q) => q.answered)).toEqual([2, 3, 2, 1]);
  await owls.screenshot({ path: path.join(shots, 'phone-locked.png') });
});

it('the Join card comes up on the host console at any time, and turning phones off stops listening', async () => {
  await click('topbarJoinButton');
  expect(await s.execute<boolean>('return !document.getElementById("joinOverlay").hidden')).toBe(true);
  expect(await text('overlayJoinCard')).toContain(joinUrl);
  await shot('join-overlay');
  await inAudience(async () => {
    await waitFor('the Join card on the room screen', async () =>
      s.execute<boolean>('return !document.getElementById("joinOverlay").hidden'));
    expect(await text('overlayJoinCard')).toContain(joinUrl);
    expect(await s.execute<number>('return document.querySelectorAll("#joinOverlay button").length')).toBe(0);
    await shot('room-join-overlay');
  });
  await click('closeJoinOverlay');
  await inAudience(async () => {
    await waitFor('the room screen without it', async () => s.execute<boolean>('return document.getElementById("joinOverlay").hidden'));
  });
  await s.execute("showScreen('setup')");
  // The host renames one joined team and removes another; their phones follow.
  await s.execute('document.querySelector(`#teamList [aria-label="Rename Bats"]`).click()');
  await s.execute(`const input = document.querySelector('.team-chip-input'); input.value = 'Night Bats';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
  await waitFor('the new name on the phone', async () => (await phones[2].page.locator('#teamLabel').textContent()) === 'Night Bats');
  expect(await text('teamList')).toContain('Night Bats');
  await s.execute('document.querySelector(arguments[0]).click()', [`#teamList [aria-label="Remove ${HOSTILE}"]`]);
  await see(phones[1].page.locator('#removedText')).toHaveText('The host has removed your team from the quiz.');

  // A team moves to another phone with the room code and its name, once the host allows it.
  const code = (await s.invoke<{ code: string }>('room.status')).value!.code;
  const spare = await (await phoneContext('iPhone 13')).context.newPage();
  await spare.goto(joinUrl);
  await spare.locator('#showRejoinButton').tap();
  await spare.locator('#rejoinCodeInput').fill(code.toLowerCase());
  await spare.locator('#rejoinNameInput').fill('Owls');
  await spare.locator('#rejoinButton').tap();
  await see(spare.locator('#rejoinError')).toHaveText('Rejoining on another phone is off; ask the host.');
  await click('roomRejoinSwitch');
  await spare.locator('#rejoinButton').tap();
  await see(spare.locator('#teamLabel')).toHaveText('Owls');
  // Back on the setup screen no round is in play, so the phone waits for the next one.
  await see(spare.locator('#waitingView')).toBeVisible();
  // The page starting again (as after its web process is restarted) finds the room still on.
  await s.command('POST', '/refresh', {});
  await waitFor('the page again', async () => (await screenOf()) === 'home');
  await s.execute("showScreen('setup')");
  await waitFor('the room taken back', async () => (await text('phoneAnswersNote')).startsWith(`On: phones join at ${joinUrl}`));
  expect(await s.execute<boolean>('return document.getElementById("phoneAnswersSwitch").checked')).toBe(true);
  await waitFor('the phone teams marked again', async () => (await text('teamList')).includes('📱'));
  await s.execute('document.getElementById("phoneAnswersSwitch").click()');
  await waitFor('the confirmation', async () =>
    (await text('confirmationModalTitle')) === 'Turn off phone answers?' &&
    s.execute<boolean>('return !document.getElementById("confirmationModalOverlay").hidden'));
  await click('confirmationModalConfirmBtn');
  await waitFor('nothing listening', async () => !(await listening()));
  await waitFor('the teams kept, unmarked', async () => {
    const chips = await text('teamList');
    return !chips.includes('📱') && chips.includes('Owls') && chips.includes('Night Bats');
  });
});

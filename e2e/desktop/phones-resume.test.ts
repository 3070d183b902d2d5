// Phones through a crash: with phones joined mid-round, the app is killed with SIGKILL and started
// again; resuming the night puts the room service back on the same address, port and code, and
// the phones reconnect by themselves with every answer they showed as saved. Loopback only.
import { devices, expect as see, type Browser, type Page } from '@playwright/test';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { App, crashApp, Display, freePort, journaledPhones, launchApp, Session, startDisplay, tempDir, waitFor, waitForHome } from './harness';
import { launchPhoneBrowser } from './phone-browser';

const dataHome = tempDir('qv-data-');
const home = tempDir('qv-home-');

let display: Display;
let app: App | null = null;
let s: Session;
let browser: Browser;
let port = 0;
const phones = new Map<string, Page>();

async function start(): Promise<void> {
  app = await launchApp({
    display: display.display, dataHome, home, extraEnv: { QV_ROOM_ADDRESS: '127.0.0.1', QV_ROOM_PORT: String(port) },
  });
  s = app.session;
  await waitForHome(s);
}

async function killApp(): Promise<void> {
  await crashApp(app!);
  app = null;
}

const click = (id: string): Promise<unknown> => s.execute('document.getElementById(arguments[0]).click()', [id]);
const text = (id: string): Promise<string> => s.execute<string>('return document.getElementById(arguments[0])?.textContent ?? ""', [id]);

function row(page: Page, number: number) {
  return page.locator(`#sheetRows li[data-number="${number}"]`);
}

async function answer(page: Page, number: number, type: string, value: string): Promise<void> {
  await waitFor(`row ${number}`, async () => (await row(page, number).count()) === 1);
  if (type === 'mc') await row(page, number).locator(`.choice[data-letter="${value}"]`).tap();
  else await row(page, number).locator('input').fill(value);
  await waitFor(`row ${number} saved`, async () => (await row(page, number).locator('.row-status').textContent()) === 'Saved ✓', 10_000);
}

beforeAll(async () => {
  display = await startDisplay();
  port = await freePort();
  browser = await launchPhoneBrowser();
});

afterAll(async () => {
  await browser?.close();
  await app?.close();
  await display?.stop();
});

it('a kill mid-round with phones joined, and the resumed night takes the phones back with their answers', async () => {
  await start();
  await s.run(`await loadQuizPackById('default'); showScreen('setup');`);
  const types = await s.execute<string[]>('return roundQuestions(0).slice(0, 2).map((q) => q.type || "text")');
  const value = (type: string, text: string, letter: string) => (type === 'mc' ? letter : text);
  await click('phoneAnswersSwitch');
  await waitFor('phone answers on', async () => (await text('phoneAnswersNote')).startsWith('On: phones join at'));
  const before = (await s.invoke<{ url: string; code: string }>('room.status')).value!;
  for (const name of ['Owls', 'Bats']) {
    const context = await browser.newContext({ ...devices['Pixel 7'] });
    const page = await context.newPage();
    await page.goto(before.url);
    await page.locator('#teamNameInput').fill(name);
    await page.locator('#joinButton').tap();
    await waitFor(`${name} in`, async () => (await page.locator('#teamLabel').textContent()) === name);
    phones.set(name, page);
  }
  const owls = phones.get('Owls')!;
  const bats = phones.get('Bats')!;
  await click('runQuizButton');
  await click('startButton');
  await answer(owls, 1, types[0], value(types[0], 'Owls one', 'A'));
  await answer(bats, 1, types[0], value(types[0], 'Bats one', 'C'));
  await click('nextButton');
  await answer(owls, 2, types[1], value(types[1], 'Owls two', 'B'));

  // Every answer shown as saved is in the journal already, with the room's code, port and tokens:
  // the room's last whole write plus the answers appended to the log after it.
  const saved = journaledPhones(dataHome);
  expect(saved.code).toBe(before.code);
  expect(saved.port).toBe(port);
  expect(saved.teams.map((t: { name: string }) => t.name)).toEqual(['Owls', 'Bats']);
  expect(saved.teams.every((t: { token: string }) => typeof t.token === 'string' && t.token.length > 0)).toBe(true);
  expect(saved.teams[0].answers.length).toBe(2);
  expect(saved.teams[1].answers.length).toBe(1);

  await killApp();
  await waitFor('the phones to lose the room', async () => (await owls.locator('#connection').textContent())?.includes("Can't reach the quiz") ?? false);
  await start();
  // The page never sees a team's token.
  const read = await s.invoke<{ phones?: { teams: Record<string, unknown>[] } }>('night.read');
  expect(read.value!.phones!.teams.every((t) => !('token' in t))).toBe(true);
  await waitFor('the resume prompt', () => s.execute<boolean>('return !document.getElementById("confirmationModalOverlay").hidden'));
  await click('confirmationModalCancelBtn');
  await waitFor('the question again', async () => (await s.execute<string>('return PresentationState.activeScreen')) === 'question');
  await waitFor('the room back', async () => (await s.invoke<{ code: string }>('room.status')).ok);
  const after = (await s.invoke<{ url: string; code: string }>('room.status')).value!;
  expect(after.url).toBe(before.url);
  expect(after.code).toBe(before.code);

  // No one touched a phone: they come back by themselves, with their answers saved.
  for (const page of [owls, bats]) {
    await see(page.locator('#connection')).toBeHidden({ timeout: 20_000 });
    await waitFor('row 1 saved again', async () => (await row(page, 1).locator('.row-status').textContent()) === 'Saved ✓', 10_000);
  }
  await waitFor('row 2 on the phone', async () => (await row(owls, 2).locator('.row-status').textContent()) === 'Saved ✓', 10_000);
  const answers = (await s.invoke<{ team: string; number: number; text: string }[]>('room.answers', { round: 1 })).value!;
  expect(answers.map((a) => [a.team, a.number, a.text])).toEqual([
    ['Owls', 1, value(types[0], 'Owls one', 'A')], ['Owls', 2, value(types[1], 'Owls two', 'B')],
    ['Bats', 1, value(types[0], 'Bats one', 'C')],
  ]);
  await waitFor('the joined teams on the console', async () => (await text('roomJoinedList')) === '📱 Joined: Owls, Bats');
  // And they keep answering.
  await answer(bats, 2, types[1], value(types[1], 'Bats two', 'D'));
});

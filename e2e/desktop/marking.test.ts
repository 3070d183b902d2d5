// Marking phone answers in the real app: three phones answer a round, the host sees each answer's
// proposed marks grouped as they are revealed and flips two, the room sees only the tally (and the
// names once the host shows who got it), score entry opens with the phone teams' scores filled in,
// the podium follows, and each phone shows its own marks and placing. The room service listens on
// 127.0.0.1 and a free port, never on the LAN.
import { devices, expect as see, type Browser, type Page } from '@playwright/test';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { App, Display, Session, freePort, launchApp, startDisplay, tempDir, waitFor } from './harness';
import { launchPhoneBrowser } from './phone-browser';

const PACK = [
  { round: 1, type: 'text', question: 'Which city is the capital of Canada?', answer: 'Ottawa' },
  { round: 1, type: 'mc', question: 'Which planet is known as the Red Planet?', answer: 'B',
    options: { A: 'Venus', B: 'Mars', C: 'Jupiter', D: 'Mercury' } },
  { round: 1, type: 'text', question: 'Who wrote Hamlet?', answer: 'William Shakespeare' },
];
// Per team: its answer to each question.
const SHEETS: Record<string, [string, string, string]> = {
  Owls: ['ottawa', 'B', 'Shakespeare'],
  Bats: ['The Ottawa!', 'A', 'William Shakespaere'],
  Cats: ['Toronto', 'B', 'shakespeare'],
};

let display: Display;
let app: App;
let s: Session;
let browser: Browser;
let mainHandle = '';
let audienceHandle = '';
const phones = new Map<string, Page>();

async function click(id: string): Promise<void> {
  await s.execute('document.getElementById(arguments[0]).click()', [id]);
}

async function text(id: string): Promise<string> {
  return s.execute<string>('return document.getElementById(arguments[0])?.textContent ?? ""', [id]);
}

async function screenOf(): Promise<string> {
  return s.execute<string>('return document.body.dataset.activeScreen || ""');
}

async function inAudience<T>(run: () => Promise<T>): Promise<T> {
  await s.command('POST', '/window', { handle: audienceHandle });
  try {
    return await run();
  } finally {
    await s.command('POST', '/window', { handle: mainHandle });
  }
}

/** The console's marking list for one question: [mark, answer, teams] per group. */
async function marksOf(number: number): Promise<[string, string, string][]> {
  return s.execute<[string, string, string][]>(`
    const q = document.querySelector('#phoneMarks .phone-marks-question[data-number="' + arguments[0] + '"]');
    return q ? [...q.querySelectorAll('.phone-marks-group')].map((g) => [g.dataset.mark, g.querySelector('.phone-marks-text').textContent,
      g.querySelector('.phone-marks-teams').textContent]) : [];`, [number]);
}

async function flip(number: number, answer: string): Promise<void> {
  await s.execute(`
    const q = document.querySelector('#phoneMarks .phone-marks-question[data-number="' + arguments[0] + '"]');
    const g = [...q.querySelectorAll('.phone-marks-group')].find((x) => x.querySelector('.phone-marks-text').textContent === arguments[1]);
    g.querySelector('button.phone-mark').click();`, [number, answer]);
}

/** What the room window shows under answer `number`. */
async function roomTally(number: number): Promise<string> {
  return inAudience(() => s.execute<string>(`
    const row = document.querySelectorAll('#answersList .answer-row')[arguments[0] - 1];
    return row?.querySelector('.answer-tally')?.textContent ?? '';`, [number]));
}

beforeAll(async () => {
  display = await startDisplay();
  const port = await freePort();
  app = await launchApp({
    display: display.display, dataHome: tempDir('qv-data-'), home: tempDir('qv-home-'),
    extraEnv: { QV_ROOM_ADDRESS: '127.0.0.1', QV_ROOM_PORT: String(port) },
  });
  s = app.session;
  await waitFor('the home screen', async () => (await screenOf()) === 'home');
  mainHandle = await s.command('GET', '/window');
  await s.execute(`setPresentationPack(arguments[0], 'Marking Night'); updateQuizMetadataUI(); showScreen('setup');`, [PACK]);
  browser = await launchPhoneBrowser();
});

afterAll(async () => {
  await browser?.close();
  await app?.close();
  await display?.stop();
});

it('three phones join and answer the round', async () => {
  await click('phoneAnswersSwitch');
  await waitFor('phone answers on', async () => (await text('phoneAnswersNote')).startsWith('On: phones join at'));
  const joinUrl = (await s.invoke<{ url: string }>('room.status')).value!.url;
  await click('presenterViewButton');
  audienceHandle = await waitFor('the room window', async () =>
    ((await s.command('GET', '/window/handles')) as string[]).find((h) => h !== mainHandle));
  for (const name of Object.keys(SHEETS)) {
    const context = await browser.newContext({ ...devices['Pixel 7'] });
    const page = await context.newPage();
    await page.goto(joinUrl);
    await page.locator('#teamNameInput').fill(name);
    await page.locator('#joinButton').tap();
    await waitFor(`${name} in`, async () => (await page.locator('#teamLabel').textContent()) === name);
    phones.set(name, page);
  }
  // A team without a phone, typed as always.
  await s.execute(`document.getElementById('teamNameInput').value = 'Pen and Paper'; document.getElementById('addTeamButton').click();`);
  await waitFor('four teams', async () => (await s.execute<number>('return document.querySelectorAll("#teamList .team-chip").length')) === 4);

  await click('runQuizButton');
  await click('startButton');
  for (let n = 1; n <= PACK.length; n += 1) {
    if (n > 1) await click('nextButton');
    for (const [name, page] of phones) {
      const row = page.locator(`#sheetRows li[data-number="${n}"]`);
      await waitFor(`row ${n} on ${name}`, async () => (await row.count()) === 1);
      const answer = SHEETS[name][n - 1];
      if (PACK[n - 1].type === 'mc') await row.locator(`.choice[data-letter="${answer}"]`).tap();
      else await row.locator('input').fill(answer);
      await waitFor(`${name} saved ${n}`, async () => (await row.locator('.row-status').textContent()) === 'Saved ✓', 10_000);
    }
  }
  await click('nextButton');
  await waitFor('the break', async () => (await screenOf()) === 'break');
  await click('showAnswersButton');
  await waitFor('the answers screen', async () => (await screenOf()) === 'answers');
});

it('proposes marks as each answer is revealed, grouped; the room sees the tally and no names until shown', async () => {
  expect(await s.execute<boolean>('return document.getElementById("phoneMarks")?.hidden ?? true')).toBe(true);
  await click('revealNextButton');
  await waitFor('the marks of question 1', async () => (await marksOf(1)).length === 2);
  expect(await marksOf(1)).toEqual([['right', 'ottawa', 'Owls, Bats'], ['wrong', 'Toronto', 'Cats']]);
  await waitFor('the room tally of question 1', async () => (await roomTally(1)) === '2 of 3 teams');

  await click('revealNextButton');
  await waitFor('the marks of question 2', async () => (await marksOf(2)).length === 2);
  expect(await marksOf(2)).toEqual([['right', 'B', 'Owls, Cats'], ['wrong', 'A', 'Bats']]);
  await waitFor('the room tally of question 2', async () => (await roomTally(2)).startsWith('2 of 3 teams'));
  const bars = await inAudience(() => s.execute<string[]>(`return [...document.querySelectorAll('#answersList .answer-row')[1]
    .querySelectorAll('.answer-tally-bar')].map((b) => b.dataset.letter + b.querySelector('.answer-tally-number').textContent)`));
  expect(bars).toEqual(['A1', 'B2', 'C0', 'D0']);
  const roomHtml = await inAudience(() => s.execute<string>('return document.documentElement.outerHTML'));
  for (const name of ['Owls', 'Bats', 'Cats', 'Toronto', 'Shakespaere']) expect(roomHtml).not.toContain(name);

  await click('revealNextButton');
  await waitFor('the marks of question 3', async () => (await marksOf(3)).length === 2);
  expect(await marksOf(3)).toEqual([['unsure', 'Shakespeare', 'Owls, Cats'], ['right', 'William Shakespaere', 'Bats']]);
  expect(await s.execute<string>(`return document.querySelector('#phoneMarks .phone-marks-question[data-number="3"] .phone-mark').textContent`)).toBe('?');

  // Two flips: the "?" group marks both its teams at once, and a generous call on question 1.
  await flip(3, 'Shakespeare');
  await flip(1, 'Toronto');
  expect(await marksOf(3)).toEqual([['right', 'Shakespeare', 'Owls, Cats'], ['right', 'William Shakespaere', 'Bats']]);
  expect((await marksOf(1))[1][0]).toBe('right');
  await waitFor('the room tally after the flip', async () => (await roomTally(3)) === '3 of 3 teams');

  // Names only when the host chooses.
  await s.execute(`document.querySelector('#phoneMarks .phone-marks-question[data-number="2"] .phone-marks-who').click()`);
  await waitFor('who got it, in the room', async () => (await roomTally(2)).includes('Got it: Owls, Cats'));
  expect(await roomTally(1)).toBe('3 of 3 teams');
});

it('score entry opens with the phone teams\' scores, the podium follows, and each phone sees its own placing', async () => {
  await waitFor('the continue button', async () => s.execute<boolean>('return !document.getElementById("continueButton").hidden'));
  await click('continueButton');
  await waitFor('score entry', async () => (await screenOf()) === 'scoreEntry');
  const fields = await s.execute<[string, string][]>(`return [...document.querySelectorAll('#scoreInputList .score-row')]
    .map((r) => [r.querySelector('.score-row-name').textContent, r.querySelector('input').value])`);
  expect(fields).toEqual([['Owls', '3'], ['Bats', '2'], ['Cats', '3'], ['Pen and Paper', '']]);
  // Still the host's numbers: one changed, the typed team typed.
  await s.execute(`const inputs = document.querySelectorAll('#scoreInputList input');
    inputs[1].value = '1'; inputs[3].value = '2';`);
  await click('saveScoresButton');
  await waitFor('the final screen', async () => (await screenOf()) === 'final');
  await waitFor('the podium', async () => (await text('leaderboardList')).includes('Owls'));

  const owls = phones.get('Owls')!;
  await see(owls.locator('#resultsCard .results-lead')).toHaveText('Final placing: 1st of 4');
  await see(owls.locator('#resultsCard .results-line')).toHaveText('3 points');
  await see(owls.locator('#lockedRows .row-mark')).toHaveText(['✓ Right', '✓ Right', '✓ Right']);
  await see(phones.get('Bats')!.locator('#resultsCard .results-lead')).toHaveText('Final placing: 4th of 4');
  await see(phones.get('Bats')!.locator('#lockedRows .row-mark')).toHaveText(['✓ Right', '✗ Wrong', '✓ Right']);
  // Nothing of another team's standing on a phone.
  expect(await owls.content()).not.toContain('Bats');
});

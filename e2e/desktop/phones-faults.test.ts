// Phones on a bad Wi-Fi: four phones, each in a network namespace of its own with its own address,
// reach the room, three over links that lose 5% of packets and delay each by 80 ± 40 ms, one (by
// the router) over a clean link (test-network.ts). Mid-round two links are cut silently and one
// comes back; the app is killed with SIGKILL the moment the clean phone shows "Saved ✓", with
// another phone's answer in flight and two phones still cut off, and started again on the same
// data folder; the night is resumed and the phones find the room again by themselves, and once
// more after a second kill between answers. Every save
// shown by the kill is in the journal it left; at the end every answer a phone ever showed as saved
// is in the host's marks exactly once, under its own team, and every phone shows where the night
// is. Runs only where network namespaces can be made (as root, with vde2); says why and skips
// elsewhere.
import { devices, expect as see, type Browser, type Page } from '@playwright/test';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, appPid, crashApp, Display, freePort, holdsFor, journaledPhones, launchApp, Session, startDisplay, tempDir, waitFor, waitForHome } from './harness';
import { launchPhoneBrowser } from './phone-browser';
import { makeNetwork, networkUnavailable, type PhoneLink, type TestNetwork } from './test-network';

const unavailable = networkUnavailable();
if (unavailable) console.warn(`phones-faults: skipped, since ${unavailable}.`);

const TEAMS = ['Owls', 'Bats', 'Cats', 'Newts'];
// Over these links a save can wait for TCP's retransmissions after a cut, several seconds apart.
const SLOW = 60_000;

interface Phone {
  name: string;
  link: PhoneLink;
  browser: Browser;
  page: Page;
}

const dataHome = tempDir('qv-data-');
const home = tempDir('qv-home-');
let network: TestNetwork | null = null;
let display: Display;
let app: App | null = null;
let s: Session;
let port = 0;
let types: string[] = [];
const phones: Phone[] = [];
/** Per team, the last text each row showed as "Saved ✓": "round:number" -> text. */
const saved = new Map<string, Map<string, string>>(TEAMS.map((t) => [t, new Map()]));
/** Per team, the views its phone showed, in order, each once when it came up. */
const views = new Map<string, string[]>(TEAMS.map((t) => [t, []]));
/** Answers changed on the phone after the kill: the team, the question, and the new answer wins. */
const CHANGED = new Set(['Cats:1']);
/** The app is killed the moment this phone row shows "Saved ✓" ("team round:number"). */
let killOnSave: { key: string; pid: number } | null = null;
/** What the phones had shown as saved when the app was killed ("team round:number text"). */
let savedAtKill: string[] = [];

function savedList(): string[] {
  return TEAMS.flatMap((team) => [...saved.get(team)!].map(([key, shown]) => `${team} ${key} ${shown}`)).sort();
}

const click = (id: string): Promise<unknown> => s.execute('document.getElementById(arguments[0]).click()', [id]);
const text = (id: string): Promise<string> => s.execute<string>('return document.getElementById(arguments[0])?.textContent ?? ""', [id]);
const screenOf = (): Promise<string> => s.execute<string>('return document.body.dataset.activeScreen || ""');
const phone = (name: string): Phone => phones.find((p) => p.name === name)!;

async function start(): Promise<void> {
  app = await launchApp({
    display: display.display, dataHome, home,
    extraEnv: { QV_ROOM_ADDRESS: network!.hostAddress, QV_ROOM_PORT: String(port) },
  });
  s = app.session;
  await waitForHome(s);
}

/**
 * Reports to the test each row as it comes to show "Saved ✓", with the answer it shows, and each
 * view of the page as it comes up.
 */
function watchPhone(): void {
  const last = new Map<string, string>();
  let view = '';
  const report = window as unknown as { qvSaved(key: string, text: string): void; qvView(view: string): void };
  const look = () => {
    const shownView = document.querySelector<HTMLElement>('section.view:not([hidden])')?.id ?? '';
    if (shownView && shownView !== view) report.qvView((view = shownView));
    const round = Number(/\d+/.exec(document.getElementById('sheetTitle')?.textContent ?? '')?.[0] ?? 0);
    for (const li of document.querySelectorAll<HTMLElement>('#sheetRows li[data-number]')) {
      if (li.querySelector('.row-status')?.textContent !== 'Saved ✓') continue;
      const input = li.querySelector('input');
      const shown = input ? input.value.trim() : li.querySelector<HTMLElement>('.choice[aria-pressed="true"]')?.dataset.letter ?? '';
      const key = `${round}:${li.dataset.number}`;
      if (last.get(key) === shown) continue;
      last.set(key, shown);
      report.qvSaved(key, shown);
    }
  };
  new MutationObserver(look).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
}

function row(page: Page, number: number) {
  return page.locator(`#sheetRows li[data-number="${number}"]`);
}

const statusOf = (p: Phone, number: number): Promise<string | null> => row(p.page, number).locator('.row-status').textContent();

/**
 * A team's answer to question `number`: a letter for multiple choice, else words of its own; `again`
 * is the one it changes to, which is its answer once it has.
 */
function answerOf(team: string, number: number, again = CHANGED.has(`${team}:${number}`)): string {
  const change = again ? 1 : 0;
  return types[number - 1] === 'mc' ? 'ABCD'[(TEAMS.indexOf(team) + number + change) % 4] : `${team} say ${number}${again ? ' again' : ''}`;
}

async function answer(p: Phone, number: number, again = false): Promise<void> {
  await waitFor(`row ${number} on ${p.name}`, async () => (await row(p.page, number).count()) === 1, SLOW);
  const value = answerOf(p.name, number, again);
  if (types[number - 1] === 'mc') await row(p.page, number).locator(`.choice[data-letter="${value}"]`).tap();
  else await row(p.page, number).locator('input').fill(value);
}

async function expectSaved(p: Phone, number: number): Promise<void> {
  await waitFor(`${p.name} saved ${number}`, async () => (await statusOf(p, number)) === 'Saved ✓', SLOW);
}

/** The app again on the same data folder, the night resumed from the prompt, the room back. */
async function startAndResume(): Promise<void> {
  await start();
  await waitFor('the resume prompt', () => s.execute<boolean>('return !document.getElementById("confirmationModalOverlay").hidden'));
  await click('confirmationModalCancelBtn');
  await waitFor('the question again', async () => (await screenOf()) === 'question');
  await waitFor('the room back', async () => (await s.invoke('room.status')).ok);
}

/** Every phone is connected and shows its sheet with the host's current question as its last row. */
async function phonesOnCurrentQuestion(): Promise<void> {
  const [index, question] = await s.execute<[number, string]>(
    'return [PresentationState.currentIndex, roundQuestions(PresentationState.currentRound)[PresentationState.currentIndex].question]');
  for (const p of phones) {
    await see(p.page.locator('#connection')).toBeHidden({ timeout: SLOW });
    await see(p.page.locator('#sheetView')).toBeVisible({ timeout: SLOW });
    await see(p.page.locator('#sheetRows li').last()).toHaveAttribute('data-number', String(index + 1), { timeout: SLOW });
    await see(p.page.locator('#sheetRows li').last().locator('.row-question')).toHaveText(question);
  }
}

describe.skipIf(unavailable !== null)('phones on a bad Wi-Fi', () => {
  beforeAll(async () => {
    // Cats by the router: its "Saved ✓" shows within milliseconds of the room's word, so the kill
    // at that moment tests that the word came only once the answer was in the journal.
    network = makeNetwork({ phones: TEAMS, clean: ['Cats'], lossPercent: 5, delayMs: 80, jitterMs: 40 });
    display = await startDisplay();
    port = await freePort();
    await start();
  });

  afterAll(async () => {
    for (const p of phones) await p.browser.close().catch(() => undefined);
    await app?.close();
    await display?.stop();
    network?.close();
  });

  it('four phones join from their own addresses, three over lossy, delayed links', async () => {
    await s.run(`await loadQuizPackById('default'); showScreen('setup');`);
    types = await s.execute<string[]>('return roundQuestions(0).map((q) => q.type || "text")');
    expect(types.length).toBeGreaterThanOrEqual(4);
    await click('phoneAnswersSwitch');
    await waitFor('phone answers on', async () => (await text('phoneAnswersNote')).startsWith('On: phones join at'));
    const url = (await s.invoke<{ url: string }>('room.status')).value!.url;
    expect(url).toBe(`http://${network!.hostAddress}:${port}/`);
    for (const link of network!.phones) {
      const browser = await launchPhoneBrowser(link.chromium);
      const context = await browser.newContext({ ...devices['Pixel 7'] });
      await context.exposeFunction('qvSaved', (key: string, shown: string) => {
        saved.get(link.name)!.set(key, shown);
        if (killOnSave?.key !== `${link.name} ${key}`) return;
        process.kill(killOnSave.pid, 'SIGKILL');
        killOnSave = null;
        savedAtKill = savedList();
      });
      await context.exposeFunction('qvView', (view: string) => views.get(link.name)!.push(view));
      await context.addInitScript(watchPhone);
      const page = await context.newPage();
      phones.push({ name: link.name, link, browser, page });
      await page.goto(url, { timeout: SLOW });
      await page.locator('#teamNameInput').fill(link.name);
      await page.locator('#joinButton').tap();
      await see(page.locator('#teamLabel')).toHaveText(link.name, { timeout: SLOW });
    }
    await waitFor('every team on the console', async () => (await text('roomJoinedList')) === `📱 Joined: ${TEAMS.join(', ')}`, SLOW);
    await click('runQuizButton');
    await click('startButton');
    await waitFor('question 1', async () => (await screenOf()) === 'question');
  }, 180_000);

  it('they answer through cut links and a kill of the app, and find the resumed room by themselves', async () => {
    const [owls, bats, cats, newts] = TEAMS.map(phone);
    for (const p of phones) await answer(p, 1);
    for (const p of phones) await expectSaved(p, 1);

    // Two phones leave the Wi-Fi while they answer: nothing shows as saved that the host lacks.
    await click('nextButton');
    for (const p of [owls, bats]) await waitFor(`row 2 on ${p.name}`, async () => (await row(p.page, 2).count()) === 1, SLOW);
    owls.link.cut();
    bats.link.cut();
    for (const p of phones) await answer(p, 2);
    await expectSaved(cats, 2);
    await expectSaved(newts, 2);
    await holdsFor('no save on a cut phone', async () => (await statusOf(owls, 2)) !== 'Saved ✓' && (await statusOf(bats, 2)) !== 'Saved ✓', 1500);
    owls.link.restore();
    await expectSaved(owls, 2);
    // A phone with nothing to send goes quiet too, and stays so through the kill below.
    newts.link.cut();

    // A kill the moment a save shows, with Owls' answer on its way and Bats and Newts cut off: the
    // journal must have that answer before the phone may say so.
    await click('nextButton');
    const pid = appPid(app!);
    killOnSave = { key: 'Cats 1:3', pid };
    await answer(cats, 3);
    await answer(owls, 3);
    await expectSaved(cats, 3);
    await crashApp(app!, pid);
    app = null;
    // Each of them is in the journal the killed app left, under its own team.
    const journaled = new Set(journaledPhones(dataHome).teams.flatMap((t) => t.answers.map(([round, n, answered]) => `${t.name} ${round}:${n} ${answered}`)));
    expect(savedAtKill).toContain(`Cats 1:3 ${answerOf('Cats', 3)}`);
    expect(savedAtKill.filter((a) => !journaled.has(a))).toEqual([]);
    await startAndResume();
    bats.link.restore();
    newts.link.restore();

    // No one touches a phone: each comes back on the current question, and what was on its way is saved.
    await phonesOnCurrentQuestion();
    await expectSaved(owls, 3);
    await expectSaved(bats, 2);
    for (const p of [bats, newts]) await answer(p, 3);
    // A change after the kill: the new answer replaces the old one, which must not stay beside it.
    await answer(cats, 1, true);
    for (const p of phones) await expectSaved(p, 3);
    await expectSaved(cats, 1);

    await click('nextButton');
    await phonesOnCurrentQuestion();
    for (const p of phones) await answer(p, 4);
    for (const p of phones) await expectSaved(p, 4);
    // And a kill between answers, of the night resumed once already.
    await crashApp(app!);
    app = null;
    await startAndResume();
    await phonesOnCurrentQuestion();
    // Leaving the last question hands the round in.
    while ((await screenOf()) === 'question') await click('nextButton');
    await waitFor('the break', async () => (await screenOf()) === 'break');
    for (const p of phones) {
      await see(p.page.locator('#lockedView')).toBeVisible({ timeout: SLOW });
      await see(p.page.locator('#lockedTitle')).toHaveText('Round 1 handed in');
      await see(p.page.locator('#lockedRows .row-answer')).toHaveText(types.map((type, i) => {
        if (i >= 4) return 'No answer';
        return type === 'mc' ? new RegExp(`^${answerOf(p.name, i + 1)}: `) : answerOf(p.name, i + 1);
      }));
    }
  }, 420_000);

  it('the host\'s marks hold every saved answer exactly once, under its own team', async () => {
    // Every phone showed a save for each of the four questions it answered (the last of a change).
    expect(savedList()).toEqual(TEAMS.flatMap((team) => [1, 2, 3, 4].map((n) => `${team} 1:${n} ${answerOf(team, n)}`)).sort());
    const answers = (await s.invoke<{ team: string; number: number; text: string }[]>('room.answers', { round: 1 })).value!;
    expect(answers.map((a) => `${a.team} 1:${a.number} ${a.text}`).sort()).toEqual(savedList());

    await click('showAnswersButton');
    await waitFor('the answers screen', async () => (await screenOf()) === 'answers');
    for (let n = 1; n <= types.length; n += 1) await click('revealNextButton');
    for (let n = 1; n <= 4; n += 1) {
      const groups = await waitFor(`the marks of question ${n}`, async () => {
        const g = await s.execute<[string, string][]>(`
          const q = document.querySelector('#phoneMarks .phone-marks-question[data-number="' + arguments[0] + '"]');
          return q ? [...q.querySelectorAll('.phone-marks-group')].map((g) => [g.querySelector('.phone-marks-text').textContent,
            g.querySelector('.phone-marks-teams').textContent]) : [];`, [n]);
        return g.length > 0 && g;
      });
      for (const team of TEAMS) {
        const holding = groups.filter(([, teams]) => teams.split(', ').includes(team));
        const times = groups.flatMap(([, teams]) => teams.split(', ')).filter((t) => t === team).length;
        expect({ team, n, times, answer: holding[0]?.[0] }).toEqual({ team, n, times: 1, answer: answerOf(team, n) });
      }
    }
    // No phone ever went back: from its sheet only to the handed-in round, never to the waiting,
    // joining or connecting views (as a sheet of no round would send it).
    for (const [team, seen] of views) expect({ team, views: seen.slice(seen.indexOf('sheetView')) }).toEqual({ team, views: ['sheetView', 'lockedView'] });
    // And each phone's page holds its own answers, nothing of another team's.
    for (const p of phones) {
      for (const other of TEAMS.filter((t) => t !== p.name)) expect(await p.page.content()).not.toContain(`${other} say`);
    }
  }, 120_000);
});

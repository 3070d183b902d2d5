// The presenter view in a plain browser: the owner page keeps the one quiz state, the audience
// page (opened by "Presenter view") shows what the room may see and nothing more.
import { expect, test, type Page } from '@playwright/test';
import {
  FIXTURES, activeScreen, openWithPack, recordTones, routeFixtures, setTeams, setTimerMode, tones, type TestQuestion,
} from '../presentation/helpers';
import { holdsFor } from '../shell/helpers';

const PACK: TestQuestion[] = [
  { round: 1, type: 'text', category: 'Geography', question: 'Which city is the capital of Canada?', answer: 'Ottawa' },
  { round: 1, type: 'mc', category: 'Science', question: 'Which planet is known as the Red Planet?', answer: 'B',
    options: { A: 'Venus', B: 'Mars', C: 'Jupiter', D: 'Mercury' } },
  { round: 2, type: 'text', category: 'Food', question: 'Which country gave us paella?', answer: 'Valencian Spain' },
];
/** Every answer as the answers screen shows it. */
const ANSWERS = ['Ottawa', 'B — Mars', 'Valencian Spain'];

/** Opens the audience by the setup screen's button, or by the shortcut anywhere else. */
async function openAudience(owner: Page, how: 'button' | 'shortcut' = 'button'): Promise<Page> {
  const [audience] = await Promise.all([owner.waitForEvent('popup'), how === 'button'
    ? owner.click('#presenterViewButton') : owner.keyboard.press('Control+Shift+P')]);
  // The new window may not have parsed its body yet when the first check runs.
  await audience.waitForFunction(() => document.body?.dataset.presenter === 'audience');
  await expect(owner.locator('#presenterConsole')).toBeVisible();
  return audience;
}

/** The audience's whole document: no answer may be in it before its reveal, no control ever. */
async function expectRoomSafe(audience: Page, revealed: string[] = []): Promise<void> {
  const html = await audience.content();
  for (const answer of ANSWERS) {
    if (!revealed.includes(answer)) expect(html, `"${answer}" is in the audience page`).not.toContain(answer);
  }
  expect(await audience.locator('main button, main input, main select, main textarea').count()).toBe(0);
  await expect(audience.locator('.sidebar, .topbar, #navigation')).toHaveCount(3);
  for (const chrome of ['.sidebar', '.topbar', '#navigation']) await expect(audience.locator(chrome)).toBeHidden();
}

async function expectBoth(owner: Page, audience: Page, screen: string, roomScreen = screen): Promise<void> {
  await expect.poll(() => activeScreen(owner)).toBe(screen);
  await expect.poll(() => activeScreen(audience)).toBe(roomScreen);
  await expect(audience.locator(roomScreen === 'standby' ? '#presenterStandby' : `#${screen}Screen`)).toBeVisible();
}

async function timerValue(page: Page): Promise<number> {
  return Number(await page.locator('#timerText').textContent());
}

test.beforeEach(async ({ context, page }) => {
  await recordTones(context);
  await routeFixtures(context);
  await openWithPack(page, PACK, 'Presenter Night');
});

test('the audience follows every step of a night and never sees an answer before its reveal', async ({ page }) => {
  const owner = page;
  await setTeams(owner, ['Quizzly Bears', 'Trivia Newton']);
  await setTimerMode(owner, '40', '2');
  const audience = await openAudience(owner);
  await expect(audience.locator('.presenter-standby-title')).toHaveText('Presenter Night');
  await expectRoomSafe(audience);

  await owner.click('#runQuizButton');
  await expectBoth(owner, audience, 'welcome');
  await expect(audience.locator('#presenterQuizTitle')).toHaveText('Presenter Night');
  await expectRoomSafe(audience);

  await owner.click('#startButton');
  await expectBoth(owner, audience, 'splash');
  await expect(audience.locator('#splashQuestionTitle')).toHaveText('Question 1');
  await expectRoomSafe(audience);

  await expectBoth(owner, audience, 'question');
  await expect(audience.locator('#questionText')).toHaveText('Which city is the capital of Canada?');
  await expect(audience.locator('#timerContainer')).toBeVisible();
  // The timer runs once, in the owner; the audience shows the owner's number.
  for (let i = 0; i < 3; i += 1) {
    const [a, b] = [await timerValue(owner), await timerValue(audience)];
    expect(Math.abs(a - b)).toBeLessThanOrEqual(1);
    // The owner's next second.
    await expect.poll(() => timerValue(owner)).toBeLessThan(a);
  }
  await owner.click('#timerAddSecondsBtn');
  await expect.poll(async () => Math.abs(await timerValue(owner) - await timerValue(audience))).toBeLessThanOrEqual(1);
  expect(await timerValue(audience)).toBeGreaterThan(40);
  await expect(owner.locator('#presenterConsoleAnswer')).toHaveText('Ottawa');
  await expect(owner.locator('#presenterConsoleNext')).toHaveText('Which planet is known as the Red Planet?');
  await expectRoomSafe(audience);

  await owner.keyboard.press('ArrowRight');
  await expectBoth(owner, audience, 'question');
  await expect(audience.locator('#questionText')).toHaveText('Which planet is known as the Red Planet?');
  await expect(audience.locator('#mcOptions .qs-mc-option')).toHaveCount(4);
  await expect(owner.locator('#presenterConsoleAnswer')).toHaveText('B — Mars');
  await expect(owner.locator('.presenter-console-option--correct')).toContainText('Mars');
  await expectRoomSafe(audience);

  // Tones of the countdowns sounded in the room only.
  expect(await tones(owner)).toEqual([]);
  expect((await tones(audience)).length).toBeGreaterThan(0);

  // A key pressed with the audience window in front acts on the one quiz state.
  await audience.keyboard.press('ArrowRight');
  await expectBoth(owner, audience, 'break');
  await expect(audience.locator('#breakTitle')).toHaveText('Round 1 complete');
  await expectRoomSafe(audience);

  await owner.click('#showAnswersButton');
  await expectBoth(owner, audience, 'answers');
  await expect(audience.locator('#answersList .answer-row')).toHaveCount(2);
  await expectRoomSafe(audience);
  // The console's count follows the reveal, not the last question shown.
  const counter = owner.locator('#presenterConsoleCounter');
  await expect(counter).toHaveText(/^Round 1 of \d+ · Answers 0 of 2 revealed$/);
  await owner.keyboard.press('Space');
  await expect(audience.locator('#answersList .answer-row').first()).toContainText('Ottawa');
  await expect(counter).toHaveText(/Answers 1 of 2 revealed$/);
  await expectRoomSafe(audience, ['Ottawa']);
  await owner.click('#revealAllButton');
  await expect(audience.locator('#answersList .answer-row').nth(1)).toContainText('B — Mars');
  await expect(counter).toHaveText(/Answers 2 of 2 revealed$/);

  await owner.click('#continueButton');
  // The room waits on a stand-by card while the host types the scores.
  await expectBoth(owner, audience, 'scoreEntry', 'standby');
  await expect(audience.locator('.presenter-standby-title')).toHaveText('Round 1 scores');
  await owner.locator('.score-row-input').nth(0).fill('2');
  await owner.locator('.score-row-input').nth(1).fill('1');
  await owner.click('#saveScoresButton');

  await expectBoth(owner, audience, 'splash');
  await expectBoth(owner, audience, 'question');
  await expect(audience.locator('#questionText')).toHaveText('Which country gave us paella?');
  await expectRoomSafe(audience, ['Ottawa', 'B — Mars']);
  await owner.click('#nextButton');
  await owner.click('#showAnswersButton');
  await expectBoth(owner, audience, 'answers');
  await expectRoomSafe(audience, ['Ottawa', 'B — Mars']);
  await owner.click('#revealAllButton');
  await owner.click('#continueButton');
  await owner.locator('.score-row-input').nth(0).fill('1');
  await owner.locator('.score-row-input').nth(1).fill('0');
  await owner.click('#saveScoresButton');

  await expectBoth(owner, audience, 'final');
  await expect(audience.locator('#leaderboardList')).toContainText('Quizzly Bears');
  await expect(audience.locator('#fireworksCanvas')).toBeVisible();
  await expect(audience.locator('#playAgainButton')).toHaveCount(0);
});

test('closing and reopening the audience mid-round keeps the place and the scores', async ({ page }) => {
  const owner = page;
  await setTeams(owner, ['Owls', 'Larks']);
  let audience = await openAudience(owner);
  await owner.click('#runQuizButton');
  await owner.click('#startButton');
  await owner.click('#nextButton');
  await owner.click('#nextButton');
  await owner.click('#showAnswersButton');
  await owner.click('#revealAllButton');
  await owner.click('#continueButton');
  await owner.locator('.score-row-input').nth(0).fill('2');
  await owner.locator('.score-row-input').nth(1).fill('1');
  await owner.click('#saveScoresButton');
  await expectBoth(owner, audience, 'question');

  await audience.close();
  await expect(owner.locator('#presenterConsole')).toBeHidden();
  expect(await owner.evaluate(() => document.body.dataset.presenter)).toBeUndefined();
  expect(await activeScreen(owner)).toBe('question');
  await expect(owner.locator('#questionText')).toHaveText('Which country gave us paella?');
  expect(await owner.evaluate(() => (window as unknown as { PresentationState: { roundScores: unknown } })
    .PresentationState.roundScores)).toEqual({ Owls: [2], Larks: [1] });
  // Back to one window: the clip and the tones play here again.
  expect(await owner.locator('#audioPlayer').evaluate((a: HTMLAudioElement) => a.volume)).toBe(1);

  audience = await openAudience(owner, 'shortcut');
  await expectBoth(owner, audience, 'question');
  await expect(audience.locator('#questionText')).toHaveText('Which country gave us paella?');
  await expect(audience.locator('#qsRoundNum')).toHaveText('2');
  await expectRoomSafe(audience, ['Ottawa', 'B — Mars']);

  // The console's own button closes it too.
  await owner.click('#presenterCloseButton');
  await expect(owner.locator('#presenterConsole')).toBeHidden();
  await expect.poll(() => audience.isClosed()).toBe(true);
});

test('a clip sounds in the audience window only and follows the host\'s play and pause; pictures show there', async ({ page }) => {
  const owner = page;
  await owner.evaluate((media) => {
    const w = window as unknown as Record<string, (...args: unknown[]) => unknown>;
    w.setPresentationPack([
      { round: 1, type: 'music', question: 'Name the note you hear.', answer: 'Concert A', media: `${media}long.wav` },
      { round: 1, type: 'image', question: 'Name the pattern.', answer: 'Diagonal stripes', media: `${media}picture.png` },
      { round: 1, type: 'image', question: 'Name the flag.', answer: 'Jamaica', media: `${media}r02-q01-jamaica-flag.png` },
    ], 'Clip Night');
    w.updateQuizMetadataUI();
  }, FIXTURES);
  const audience = await openAudience(owner);
  await owner.click('#runQuizButton');
  await owner.click('#startButton');
  await expectBoth(owner, audience, 'question');
  await owner.click('#audioPlayPauseBtn');
  const room = audience.locator('#audienceAudio');
  await expect.poll(() => room.evaluate((a: HTMLAudioElement) => !a.paused && a.currentTime > 0)).toBe(true);
  expect(await owner.locator('#audioPlayer').evaluate((a: HTMLAudioElement) => !a.paused && a.volume === 0)).toBe(true);
  await owner.click('#audioPlayPauseBtn');
  await expect.poll(() => room.evaluate((a: HTMLAudioElement) => a.paused)).toBe(true);
  const [here, there] = await Promise.all([
    owner.locator('#audioPlayer').evaluate((a: HTMLAudioElement) => a.currentTime),
    room.evaluate((a: HTMLAudioElement) => a.currentTime)]);
  expect(Math.abs(here - there)).toBeLessThan(1);
  expect(await audience.content()).not.toContain('Concert A');

  await owner.click('#nextButton');
  await expect(audience.locator('#questionText')).toHaveText('Name the pattern.');
  await expect.poll(() => audience.locator('#mediaArea img').evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(0);
  // The next question's clip is gone from the room too.
  await expect.poll(() => room.evaluate((a: HTMLAudioElement) => a.paused && !a.hasAttribute('src'))).toBe(true);
  expect(await audience.content()).not.toContain('Diagonal stripes');

  // A picture that cannot load shows the fallback in both windows, and its name in neither.
  await owner.click('#nextButton');
  await expect(audience.locator('#questionText')).toHaveText('Name the flag.');
  for (const view of [owner, audience]) {
    await expect(view.locator('#mediaArea .qs-media-unavailable-title')).toHaveText('Image Unavailable');
    await expect(view.locator('#mediaArea')).not.toContainText('jamaica');
  }
  // The room's document never names a pack's media file, nor holds its address.
  const roomDocument = await audience.content();
  for (const name of ['long.wav', 'picture.png', 'jamaica', 'test-fixtures']) expect(roomDocument).not.toContain(name);
});

test('the audience window goes when the host\'s window goes', async ({ page }) => {
  const audience = await openAudience(page);
  const closed = audience.waitForEvent('close');
  await page.close();
  await closed;
  expect(audience.isClosed()).toBe(true);
});

test('an audience tab opened by hand joins the night, and stays idle once the host ends the presenter view', async ({ context, page }) => {
  const audience = await context.newPage();
  await audience.goto('quorvane-trivia.html?view=audience');
  await expect(page.locator('#presenterConsole')).toBeVisible();
  await expect(audience.locator('.presenter-standby-title')).toHaveText('Presenter Night');
  await page.click('#runQuizButton');
  await expectBoth(page, audience, 'welcome');

  await page.click('#presenterCloseButton');
  await expect(audience.locator('.presenter-standby-title')).toHaveText('Presenter view ended');
  // Its heartbeat has stopped: the main window does not take it back as a live audience.
  await holdsFor(() => page.locator('#presenterConsole').isHidden(), 2500);
  await page.click('#backToSetupButton');
  await expect(audience.locator('.presenter-standby-title')).toHaveText('Presenter view ended');
});

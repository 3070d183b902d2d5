// The question timer, the audio delay and the get-ready countdown, driven by a fake clock.
import { expect, test, type Page } from '@playwright/test';
import {
  FIXTURES, activeScreen, installClock, openWithPack, pauseClock, recordTones, routeFixtures, setTimerMode,
  textQuestions, tones,
} from './helpers';

const LOW = [600, 0.08, 0.03];
const ZERO = [900, 0.15, 0.05];
const SKIP = [900, 0.15, 0.08];
const TICK = [1000, 0.05, 0.08];

async function ready(page: Page, questions = textQuestions(1, 3), seconds = '30', countdown = '3'): Promise<void> {
  await recordTones(page);
  await routeFixtures(page);
  await installClock(page);
  await openWithPack(page, questions);
  await pauseClock(page);
  await setTimerMode(page, seconds, countdown);
}

/** Starts the quiz and lets the countdown run out, so the first question's timer runs. */
async function startToQuestion(page: Page, countdown = 3): Promise<void> {
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await page.clock.runFor(countdown * 1000);
  await expect(page.locator('#questionScreen')).toBeVisible();
  await tones(page);
}

const ringOffset = (page: Page) =>
  page.locator('#timerIndicatorCircle').evaluate((el) => Number((el as SVGElement).style.strokeDashoffset));

test('a 30 s timer ticks at 3, 2 and 1 and moves on through the countdown at 0', async ({ page }) => {
  await ready(page);
  await startToQuestion(page);
  await expect(page.locator('#timerText')).toHaveText('30');
  expect(await ringOffset(page)).toBeCloseTo(0);
  await page.clock.runFor(23_000);
  await expect(page.locator('#timerText')).toHaveText('7');
  expect(await page.locator('#timerText').getAttribute('style')).toContain('--ink');
  await page.clock.runFor(2_000);
  await expect(page.locator('#timerText')).toHaveText('5');
  expect(await page.locator('#timerText').getAttribute('style')).toContain('--timer-expire');
  await expect(page.locator('#timerContainer')).toHaveClass(/qs-timer--urgent/);
  await page.clock.runFor(1_000);
  expect(await tones(page)).toEqual([]);
  await page.clock.runFor(3_000);
  await expect(page.locator('#timerText')).toHaveText('1');
  expect(await tones(page)).toEqual([TICK, TICK, TICK]);
  expect(await ringOffset(page)).toBeCloseTo(282.74 * (29 / 30), 1);
  await page.clock.runFor(1_000);
  expect(await activeScreen(page)).toBe('splash');
  await expect(page.locator('#splashQuestionTitle')).toHaveText('Question 2');
  await expect(page.locator('#timerContainer')).toBeHidden();
  expect(await tones(page)).toEqual([LOW]);
});

test('+10s grows the total past the start and adds within it', async ({ page }) => {
  await ready(page);
  await startToQuestion(page);
  await page.clock.runFor(5_000);
  await page.click('#timerAddSecondsBtn');
  await expect(page.locator('#timerText')).toHaveText('35');
  expect(await ringOffset(page)).toBeCloseTo(0);
  expect(await page.evaluate(() => window.TimerState.timerSeconds)).toBe(35);

  await page.keyboard.press('ArrowRight');
  await page.clock.runFor(15_000);
  await expect(page.locator('#timerText')).toHaveText('15');
  await page.click('#timerAddSecondsBtn');
  await expect(page.locator('#timerText')).toHaveText('25');
  expect(await page.evaluate(() => window.TimerState.timerSeconds)).toBe(30);
  expect(await ringOffset(page)).toBeCloseTo(282.74 * (5 / 30), 1);
});

test('pausing at 7 holds the number until resumed, by button, P and Space', async ({ page }) => {
  await ready(page);
  await startToQuestion(page);
  await page.clock.runFor(23_000);
  const caption = page.locator('#timerContainer .qs-timer-caption');
  await expect(caption).toHaveText('SECONDS');
  await page.click('#timerPlayPauseBtn');
  await expect(page.locator('#timerPlayPauseBtn')).toHaveText('▶');
  // The room reads PAUSED where "SECONDS" was (the button is the host's only).
  await expect(caption).toHaveText('PAUSED');
  await page.clock.runFor(10_000);
  await expect(page.locator('#timerText')).toHaveText('7');
  expect(await page.locator('#timerText').getAttribute('style')).toContain('--ink');
  await page.keyboard.press('p');
  await expect(page.locator('#timerPlayPauseBtn')).toHaveText('⏸');
  await expect(caption).toHaveText('SECONDS');
  await page.clock.runFor(1_000);
  await expect(page.locator('#timerText')).toHaveText('6');
  await page.keyboard.press('Space');
  await page.clock.runFor(3_000);
  await expect(page.locator('#timerText')).toHaveText('6');
  await page.keyboard.press('Space');
  await page.clock.runFor(1_000);
  await expect(page.locator('#timerText')).toHaveText('5');
  expect(await activeScreen(page)).toBe('question');
});

test('"Large timer" draws the count at least 15 % of the window\'s height, at both sizes', async ({ page }) => {
  await ready(page);
  await page.locator('#largeTimerInput').check();
  await startToQuestion(page);
  for (const [width, height] of [[1920, 1080], [1280, 800]] as const) {
    await page.setViewportSize({ width, height });
    const ring = await page.locator('#timerContainer .qs-timer-ring').boundingBox();
    expect(ring!.height).toBeGreaterThanOrEqual(0.15 * height);
    await expect(page.locator('#timerContainer')).toBeInViewport({ ratio: 1 });
  }
  // Off again, the next question's timer is the usual size.
  await page.locator('#largeTimerInput').evaluate((el: HTMLInputElement) => { el.checked = false; });
  await page.keyboard.press('ArrowRight');
  expect((await page.locator('#timerContainer .qs-timer-ring').boundingBox())!.height).toBeLessThan(0.15 * 800);
});

test('empty or zero fields fall back to 30 seconds and a countdown of 3', async ({ page }) => {
  await ready(page, textQuestions(1, 2), '0', '');
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await expect(page.locator('#splashCountdownText')).toHaveText('3');
  await page.clock.runFor(2_000);
  await expect(page.locator('#splashCountdownText')).toHaveText('1');
  expect(await tones(page)).toEqual([LOW, LOW, LOW]);
  await page.clock.runFor(1_000);
  expect(await tones(page)).toEqual([ZERO]);
  await expect(page.locator('#timerText')).toHaveText('30');
});

test('a countdown of 1 shows 1 with one low tone, then the question with the high tone', async ({ page }) => {
  await ready(page, textQuestions(1, 2), '30', '1');
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await expect(page.locator('#splashCountdownText')).toHaveText('1');
  await expect(page.locator('#splashRoundLabel')).toHaveText('Round 1');
  await expect(page.locator('#splashQuestionTitle')).toHaveText('Question 1');
  expect(await tones(page)).toEqual([LOW]);
  await page.clock.runFor(999);
  expect(await activeScreen(page)).toBe('splash');
  await page.clock.runFor(1);
  expect(await activeScreen(page)).toBe('question');
  expect(await tones(page)).toEqual([ZERO]);
});

test('a click pauses the countdown without skipping; a paused countdown can be skipped', async ({ page }) => {
  await ready(page);
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await expect(page.locator('#splashPausedLabel')).toBeHidden();
  await page.click('#splashQuestionTitle');
  await expect(page.locator('#splashCountdownText')).toHaveClass(/paused/);
  await expect(page.locator('#splashPausedLabel')).toBeVisible();
  await page.clock.runFor(10_000);
  expect(await activeScreen(page)).toBe('splash');
  await expect(page.locator('#splashCountdownText')).toHaveText('3');
  await page.click('#splashScreen', { position: { x: 20, y: 20 } });
  await expect(page.locator('#splashCountdownText')).not.toHaveClass(/paused/);
  await page.clock.runFor(1_000);
  await expect(page.locator('#splashCountdownText')).toHaveText('2');
  await page.keyboard.press('p');
  await expect(page.locator('#splashCountdownText')).toHaveClass(/paused/);
  await tones(page);
  await page.keyboard.press('Space');
  expect(await activeScreen(page)).toBe('question');
  expect(await tones(page)).toEqual([SKIP]);
  // Nothing of the countdown is left to fire later.
  await page.clock.runFor(5_000);
  expect(await tones(page)).toEqual([]);
  await expect(page.locator('#timerText')).toHaveText('25');
});

test('→ on the splash skips; a skip with no countdown does nothing', async ({ page }) => {
  await ready(page);
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await page.keyboard.press('ArrowRight');
  expect(await activeScreen(page)).toBe('question');
  await tones(page);
  await page.evaluate(() => window.skipSplash());
  expect(await tones(page)).toEqual([]);
});

test('only one tick runs however fast the host moves on', async ({ page }) => {
  await ready(page, textQuestions(1, 4));
  await startToQuestion(page);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowLeft');
  await page.click('#nextButton');
  expect(await activeScreen(page)).toBe('splash');
  await page.keyboard.press('Space');
  await page.clock.runFor(1_000);
  await expect(page.locator('#timerText')).toHaveText('29');
});

test('a clip question waits 3 s, plays the clip and only then starts its timer', async ({ page }) => {
  await ready(page, [
    { round: 1, type: 'music', category: 'Music', question: 'Name the note.', answer: 'A', media: `${FIXTURES}clip.wav` },
    ...textQuestions(1, 1),
  ]);
  await startToQuestion(page);
  await expect(page.locator('#waitMessage')).toHaveText('Wait 3');
  await expect(page.locator('#timerText')).toHaveText('🔊');
  // Waiting reads as waiting: no faint count under the clip symbol, and the player cued with the
  // seconds left instead of a dead "0:00".
  await expect(page.locator('#timerContainer')).toHaveClass(/qs-timer--waiting/);
  await expect(page.locator('#timerContainer .qs-timer-caption')).toHaveCSS('visibility', 'hidden');
  await expect(page.locator('#musicControls')).toHaveClass(/qs-audio--cued/);
  await expect(page.locator('#audioCurrentTime')).toHaveAttribute('data-cue', '3');
  await page.clock.runFor(1_000);
  await expect(page.locator('#waitMessage')).toHaveText('Wait 2');
  await expect(page.locator('#audioCurrentTime')).toHaveAttribute('data-cue', '2');
  await page.clock.runFor(2_000);
  await expect(page.locator('#waitMessage')).toBeHidden();
  await expect(page.locator('#timerContainer')).not.toHaveClass(/qs-timer--waiting/);
  await expect(page.locator('#musicControls')).not.toHaveClass(/qs-audio--cued/);
  // The clip plays in real time; its end starts a fresh timer.
  await expect(page.locator('#timerText')).toHaveText('30', { timeout: 10_000 });
  await expect(page.locator('#audioPlayPauseBtn')).toHaveText('▶');
  await page.clock.runFor(1_000);
  await expect(page.locator('#timerText')).toHaveText('29');
});

for (const [media, caption] of [
  [`${FIXTURES}gone.wav`, '⚠️ Audio Unavailable: gone.wav'],
  ['', '⚠️ Audio File Missing: No file specified'],
]) {
  test(`a clip question with ${media ? 'a clip that fails to load' : 'no clip'} starts the timer at once`, async ({ page }) => {
    await ready(page, [
      { round: 1, type: 'music', category: 'Music', question: 'Name the song.', answer: 'A', media },
      ...textQuestions(1, 1),
    ]);
    await startToQuestion(page);
    await expect(page.locator('#audioHintText')).toHaveText(caption);
    await expect(page.locator('#timerText')).toHaveText('30');
    await expect(page.locator('#waitMessage')).toBeHidden();
    await page.clock.runFor(1_000);
    await expect(page.locator('#timerText')).toHaveText('29');
  });
}

test('a stop drops the clip-end hook: a clip ending later starts nothing', async ({ page }) => {
  await ready(page, [
    { round: 1, type: 'music', category: 'Music', question: 'Name the note.', answer: 'A', media: `${FIXTURES}clip.wav` },
  ]);
  await startToQuestion(page);
  await page.clock.runFor(3_000);
  await expect(page.locator('#audioPlayPauseBtn')).toHaveText('⏸');
  await page.evaluate(() => window.stopTimer());
  await expect(page.locator('#audioPlayPauseBtn')).toHaveText('▶', { timeout: 10_000 });
  await expect(page.locator('#timerContainer')).toBeHidden();
  await page.clock.runFor(2_000);
  await expect(page.locator('#timerContainer')).toBeHidden();
});

test('in a studio preview the timer runs out on the question', async ({ page }) => {
  await ready(page, textQuestions(1, 2));
  await page.evaluate(() => window.startPreviewMode(0, { round: 3, type: 'text', question: 'Preview me', answer: 'x' }));
  await expect(page.locator('#timerText')).toHaveText('30');
  await page.clock.runFor(30_000);
  expect(await activeScreen(page)).toBe('question');
  await expect(page.locator('#questionText')).toHaveText('Preview me');
  await expect(page.locator('#timerContainer')).toBeHidden();
});

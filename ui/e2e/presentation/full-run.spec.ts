// A whole pack with text, multiple choice, a picture and a clip, presented from the setup screen to
// the last round's break: by mouse alone and by keyboard alone, in manual and in timer mode.
import { expect, test, type Page } from '@playwright/test';
import {
  activeScreen, installClock, mixedPack, openWithPack, pauseClock, recordTones, routeFixtures,
} from './helpers';

/** Moves the keyboard focus to an element with Tab alone. */
async function tabTo(page: Page, id: string): Promise<void> {
  for (let i = 0; i < 80; i += 1) {
    if (await page.evaluate((want) => document.activeElement?.id === want, id)) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached #${id}`);
}

async function expectQuestion(page: Page, round: number, index: number, type: string): Promise<void> {
  await expect(page.locator('#questionScreen')).toBeVisible();
  await expect(page.locator('#qsRoundNum')).toHaveText(String(round));
  await expect(page.locator('#qsQuestionNum')).toHaveText(String(index));
  await expect(page.locator('#questionScreen')).toHaveAttribute('data-question-type', type);
}

async function expectLastBreak(page: Page): Promise<void> {
  expect(await activeScreen(page)).toBe('break');
  await expect(page.locator('#breakTitle')).toHaveText('Round 2 complete');
  await expect(page.locator('#breakMessage')).toHaveText('One last job: mark the final answers.');
}

async function prepare(page: Page, clock: boolean): Promise<void> {
  await recordTones(page);
  await routeFixtures(page);
  if (clock) await installClock(page);
  await openWithPack(page, mixedPack(), 'Full Night');
  if (clock) await pauseClock(page);
}

test('manual mode by mouse alone', async ({ page }) => {
  await prepare(page, false);
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await expectQuestion(page, 1, 1, 'text');
  await page.click('#nextButton');
  await expectQuestion(page, 1, 2, 'mc');
  await expect(page.locator('#mcOptions .qs-mc-option')).toHaveCount(4);
  await page.click('#nextButton');
  await expectQuestion(page, 1, 3, 'image');
  await expect(page.locator('#mediaArea img')).toBeVisible();
  await page.click('#nextButton');
  expect(await activeScreen(page)).toBe('break');
  await page.click('#showAnswersButton');
  expect(await activeScreen(page)).toBe('answers');
  await page.click('#revealAllButton');
  await page.click('#continueButton');
  await expectQuestion(page, 2, 1, 'music');
  await page.click('#audioPlayPauseBtn');
  await expect(page.locator('#audioPlayPauseBtn')).toHaveText('⏸');
  await expect(page.locator('#audioPlayPauseBtn')).toHaveText('▶', { timeout: 10_000 });
  await page.click('#nextButton');
  await expectQuestion(page, 2, 2, 'text');
  await page.click('#nextButton');
  await expectLastBreak(page);
});

test('manual mode by keyboard alone', async ({ page }) => {
  await prepare(page, false);
  await tabTo(page, 'runQuizButton');
  await page.keyboard.press('Enter');
  await tabTo(page, 'startButton');
  await page.keyboard.press('Enter');
  await expectQuestion(page, 1, 1, 'text');
  await page.keyboard.press('ArrowRight');
  await expectQuestion(page, 1, 2, 'mc');
  await page.keyboard.press('ArrowRight');
  await expectQuestion(page, 1, 3, 'image');
  await page.keyboard.press('ArrowLeft');
  await expectQuestion(page, 1, 2, 'mc');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  expect(await activeScreen(page)).toBe('break');
  await tabTo(page, 'showAnswersButton');
  await page.keyboard.press('Enter');
  expect(await activeScreen(page)).toBe('answers');
  await page.locator('body').focus();
  for (let i = 0; i < 3; i += 1) await page.keyboard.press('Space');
  await page.keyboard.press('Space');
  await expectQuestion(page, 2, 1, 'music');
  await tabTo(page, 'audioPlayPauseBtn');
  await page.keyboard.press('Enter');
  await expect(page.locator('#audioPlayPauseBtn')).toHaveText('⏸');
  await page.keyboard.press('ArrowRight');
  await expectQuestion(page, 2, 2, 'text');
  await page.keyboard.press('ArrowRight');
  await expectLastBreak(page);
});

test('timer mode by mouse alone: countdowns, the clip and every timer run by themselves', async ({ page }) => {
  await prepare(page, true);
  await page.click('input[name="progressionMode"][value="timer"]');
  await page.click('#runQuizButton');
  await page.click('#startButton');
  expect(await activeScreen(page)).toBe('splash');
  await page.clock.runFor(3_000);
  await expectQuestion(page, 1, 1, 'text');
  await page.click('#nextButton');
  expect(await activeScreen(page)).toBe('splash');
  await page.clock.runFor(3_000);
  await expectQuestion(page, 1, 2, 'mc');
  await page.clock.runFor(30_000 + 3_000);
  await expectQuestion(page, 1, 3, 'image');
  await page.click('#timerAddSecondsBtn');
  await page.clock.runFor(40_000);
  expect(await activeScreen(page)).toBe('break');
  await page.click('#showAnswersButton');
  await page.click('#revealAllButton');
  await page.click('#continueButton');
  await page.clock.runFor(3_000);
  await expectQuestion(page, 2, 1, 'music');
  await expect(page.locator('#waitMessage')).toHaveText('Wait 3');
  await page.clock.runFor(3_000);
  await expect(page.locator('#timerText')).toHaveText('30', { timeout: 10_000 });
  await page.clock.runFor(30_000 + 3_000);
  await expectQuestion(page, 2, 2, 'text');
  await page.clock.runFor(30_000);
  await expectLastBreak(page);
});

test('timer mode by keyboard alone', async ({ page }) => {
  await prepare(page, true);
  await tabTo(page, 'runQuizButton');
  // The progression radios: Tab onto the group, an arrow picks "Timer (Auto)".
  for (let i = 0; i < 80; i += 1) {
    const name = await page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.name);
    if (name === 'progressionMode') break;
    await page.keyboard.press('Tab');
  }
  await page.keyboard.press('ArrowDown');
  await expect(page.locator('input[name="progressionMode"][value="timer"]')).toBeChecked();
  await tabTo(page, 'runQuizButton');
  await page.keyboard.press('Enter');
  await tabTo(page, 'startButton');
  await page.keyboard.press('Enter');
  expect(await activeScreen(page)).toBe('splash');
  await page.keyboard.press('Space');
  await expectQuestion(page, 1, 1, 'text');
  await page.keyboard.press('ArrowRight');
  await expectQuestion(page, 1, 2, 'mc');
  await page.keyboard.press('p');
  await page.clock.runFor(60_000);
  await expectQuestion(page, 1, 2, 'mc');
  await page.keyboard.press('p');
  await page.keyboard.press('ArrowRight');
  await expectQuestion(page, 1, 3, 'image');
  await page.keyboard.press('ArrowRight');
  expect(await activeScreen(page)).toBe('break');
  await tabTo(page, 'showAnswersButton');
  await page.keyboard.press('Enter');
  await page.locator('body').focus();
  for (let i = 0; i < 4; i += 1) await page.keyboard.press('ArrowRight');
  expect(await activeScreen(page)).toBe('splash');
  await page.keyboard.press('ArrowRight');
  await expectQuestion(page, 2, 1, 'music');
  await page.clock.runFor(3_000);
  await expect(page.locator('#timerText')).toHaveText('30', { timeout: 10_000 });
  await page.keyboard.press('ArrowRight');
  await expectQuestion(page, 2, 2, 'text');
  await page.keyboard.press('ArrowRight');
  await expectLastBreak(page);
});

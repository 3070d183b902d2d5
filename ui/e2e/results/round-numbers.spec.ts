// Round numbers far beyond the pack's questions (a typo in a sheet's round column): every screen
// costs what the questions cost, and a long run of empty rounds is passed in one step.
import { expect, test, type Page } from '@playwright/test';
import { go, openWith, toasts, type Q } from './helpers';

const q = (round: number, n: number): Q => ({ round, type: 'text', question: `R${round} question ${n}`, answer: `R${round} answer ${n}` });

async function playRound(page: Page, count: number): Promise<void> {
  for (let i = 0; i < count; i += 1) await page.locator('#nextButton').click();
  await expect(page.locator('#breakScreen')).toBeVisible();
  await page.locator('#showAnswersButton').click();
  await page.locator('#revealAllButton').click();
}

test('without teams: one notice per run of empty rounds, the next continue opens the round after it', async ({ page }) => {
  await openWith(page, [q(1, 1), q(3, 1), q(3_000_000, 1)]);
  await go(page, 'setup');
  await expect(page.locator('#setupRoundPreview .round-preview-cell')).toHaveText(
    ['1Round 1', '0Round 2', '1Round 3', '0Rounds 4–2999999', '1Round 3000000']);
  await expect(page.locator('#reviewControls button')).toHaveText(
    ['Round 1 Answers', 'Round 2 Answers', 'Round 3 Answers', 'Round 3000000 Answers']);
  await page.locator('#runQuizButton').click();
  await expect(page.locator('#presenterQuizDescription')).toContainText('3 questions across 3000000 rounds.');
  await page.locator('#startButton').click();
  await playRound(page, 1);
  await page.keyboard.press('Space');
  await expect.poll(() => toasts(page)).toEqual(['This round has no questions.']);
  await expect(page.locator('#answersScreen')).toBeVisible();
  await page.keyboard.press('Space');
  await expect(page.locator('#qsRoundNum')).toHaveText('3');
  await playRound(page, 1);
  await page.keyboard.press('Space');
  await expect.poll(() => toasts(page)).toEqual(['This round has no questions.', 'Rounds 4–2999999 have no questions.']);
  await expect(page.locator('#answersScreen')).toBeVisible();
  await page.keyboard.press('Space');
  await expect(page.locator('#qsRoundNum')).toHaveText('3000000');
  await page.locator('#nextButton').click();
  await expect(page.locator('#breakMessage')).toHaveText('One last job: mark the final answers.');
  await page.locator('#showAnswersButton').click();
  await page.locator('#revealAllButton').click();
  await expect(page.locator('#continueButton')).toHaveText('See scoring guide →');
  await page.keyboard.press('Space');
  await expect(page.locator('#scoringGuidePanel')).toBeVisible();
});

test('with teams: score entry passes a run of thirty million empty rounds at once and the podium lists no badge for it', async ({ page }) => {
  await openWith(page, [q(1, 1), q(1, 2), q(30_000_000, 1)], ['Owls']);
  await go(page, 'setup');
  await expect(page.locator('#setupRoundPreview .round-preview-cell')).toHaveText(
    ['2Round 1', '0Rounds 2–29999999', '1Round 30000000']);
  await page.locator('#runQuizButton').click();
  await page.locator('#startButton').click();
  await playRound(page, 2);
  await page.keyboard.press('Space');
  await page.getByLabel('Score for Owls', { exact: true }).fill('2');
  await page.locator('#saveScoresButton').click();
  await expect(page.locator('#qsRoundNum')).toHaveText('30000000');
  expect(await toasts(page)).toEqual(['Rounds 2–29999999 have no questions.']);
  await playRound(page, 1);
  await page.keyboard.press('Space');
  await expect(page.locator('#scoreEntryRoundLabel')).toHaveText('Round 30000000 Scores');
  await page.getByLabel('Score for Owls', { exact: true }).fill('1');
  await page.locator('#saveScoresButton').click();
  await expect(page.locator('#leaderboardPanel')).toBeVisible();
  await expect(page.locator('#leaderboardList .rank-1 .round-badge')).toHaveText(['R1: 2', 'R30000000: 1']);
  await expect(page.locator('#leaderboardList .rank-1 .podium-total')).toContainText('3');
});

test('a pack whose first round number is 100000: Start opens it at once with one notice', async ({ page }) => {
  await openWith(page, [q(100_000, 1), q(100_000, 2)]);
  await go(page, 'setup');
  await expect(page.locator('#setupRoundPreview .round-preview-cell')).toHaveText(['0Rounds 1–99999', '2Round 100000']);
  await page.locator('#runQuizButton').click();
  await page.locator('#startButton').click();
  expect(await toasts(page)).toEqual(['Rounds 1–99999 have no questions.']);
  await expect(page.locator('#qsRoundNum')).toHaveText('100000');
  await expect(page.locator('#questionText')).toHaveText('R100000 question 1');
});

test('Print Sheets for a round numbered 30000000 opens at once with one page per round that has questions', async ({ page }) => {
  await openWith(page, [q(1, 1), q(30_000_000, 1)]);
  await go(page, 'setup');
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.locator('#printSheetsButton').click()]);
  await popup.waitForLoadState();
  expect(new URL(popup.url()).searchParams.get('rounds')).toBe('1,0*29999998,1');
  await expect(popup.locator('.round-value')).toHaveText(['Round 1 of 30000000', 'Round 30000000 of 30000000']);
});

import { expect, test } from '@playwright/test';
import { go, openWith, pack } from './helpers';

test('a whole night with four teams, from setup to the podium and back with Play Again', async ({ page }) => {
  await openWith(page, pack([2, 3]));
  await go(page, 'setup');
  const teams = ['Owls', 'Bats', 'Cats', 'Dogs'];
  for (const name of teams) {
    await page.locator('#teamNameInput').fill(name);
    await page.locator('#teamNameInput').press('Enter');
  }
  await expect(page.locator('#teamCountNote')).toHaveText('4 players registered');

  const scores = [[2, 1, 0, 2], [3, 3, 1, 0]];
  for (const [round, count] of [[0, 2], [1, 3]]) {
    if (round === 0) {
      await page.locator('#runQuizButton').click();
      await page.locator('#startButton').click();
    }
    for (let i = 0; i < count; i += 1) {
      await expect(page.locator('#questionScreen')).toBeVisible();
      await page.locator('#nextButton').click();
    }
    await expect(page.locator('#breakScreen')).toBeVisible();
    await page.locator('#showAnswersButton').click();
    await expect(page.locator('#answersRoundLabel')).toHaveText(`Round ${round + 1}`);
    for (let i = 0; i < count; i += 1) await page.keyboard.press('Space');
    await expect(page.locator('#continueButton')).toHaveText('📝 Enter Scores →');
    await page.keyboard.press('Space');
    await expect(page.locator('#scoreEntryRoundLabel')).toHaveText(`Round ${round + 1} Scores`);
    for (const [i, name] of teams.entries()) {
      await page.getByLabel(`Score for ${name}`, { exact: true }).fill(String(scores[round][i]));
    }
    await page.locator('#saveScoresButton').click();
  }

  await expect(page.locator('#finalScreen')).toBeVisible();
  await expect(page.locator('#leaderboardPanel')).toBeVisible();
  // Totals: Owls 5, Bats 4, Cats 1, Dogs 2.
  await expect(page.locator('#leaderboardList .rank-1 .podium-name')).toHaveText(['Owls']);
  await expect(page.locator('#leaderboardList .rank-2 .podium-name')).toHaveText(['Bats']);
  await expect(page.locator('#leaderboardList .rank-3 .podium-name')).toHaveText(['Dogs']);
  await expect(page.locator('#leaderboardList .rank-1 .round-badge')).toHaveText(['R1: 2', 'R2: 3']);
  await expect(page.locator('.leaderboard-grid .lb-name')).toHaveText(['Cats']);
  await expect(page.locator('#tiebreakBanner')).toBeHidden();
  expect(await page.evaluate(() => window.Fireworks.isRunning)).toBe(true);

  // Review and back, then play again.
  await page.locator('#reviewAnswersButton').click();
  await expect(page.locator('#answersRoundLabel')).toHaveText('Round 1');
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#leaderboardPanel')).toBeVisible();

  await page.locator('#playAgainButton').click();
  await expect(page.locator('#setupScreen')).toBeVisible();
  expect(await page.evaluate(() => window.Fireworks.isRunning)).toBe(false);
  await expect(page.locator('#teamList .team-chip')).toHaveCount(4);
  expect(await page.evaluate(() => Object.keys(window.PresentationState.roundScores))).toEqual([]);
  await page.locator('#runQuizButton').click();
  await page.locator('#startButton').click();
  await expect(page.locator('#questionScreen')).toBeVisible();
  expect(await page.evaluate(() => [window.PresentationState.currentRound,
    window.PresentationState.currentIndex])).toEqual([0, 0]);
});

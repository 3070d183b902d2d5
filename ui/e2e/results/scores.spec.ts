import { expect, test } from '@playwright/test';
import { call, openWith, pack, toasts } from './helpers';

const TEAMS = ['Owls', '<i>Odd</i> "name"', '__proto__'];
const field = (page: import('@playwright/test').Page, name: string) => page.getByLabel(`Score for ${name}`, { exact: true });

async function scoresOf(page: import('@playwright/test').Page) {
  return page.evaluate(() => {
    const t = window.PresentationState.roundScores;
    return Object.keys(t).map((k) => [k, Array.from(t[k], (v) => (v === undefined ? null : v))]);
  });
}

test('score entry rows, validation at the maximum and beyond, and storage per team', async ({ page }) => {
  await openWith(page, pack([3, 2]), TEAMS);
  await page.evaluate(() => { window.PresentationState.pendingScoreRound = 0; });
  await call(page, 'showScoreEntry', 0);
  await expect(page.locator('#scoreEntryScreen')).toBeVisible();
  await expect(page.locator('#scoreEntryRoundLabel')).toHaveText('Round 1 Scores');
  await expect(page.locator('#scoreEntrySubtitle')).toHaveText("Enter each team's correct answers for Round 1 (max: 3)");
  await expect(page.locator('.score-row-name')).toHaveText(TEAMS);
  await expect(page.locator('.score-row-max')).toHaveText(['/ 3', '/ 3', '/ 3']);
  await expect(field(page, 'Owls')).toBeFocused();
  await expect(field(page, 'Owls')).toHaveAttribute('max', '3');

  // max is valid, max + 1 and an empty field are not.
  await field(page, 'Owls').fill('3');
  await field(page, TEAMS[1]).fill('4');
  await page.locator('#saveScoresButton').click();
  expect(await toasts(page)).toEqual(['Scores must be between 0 and 3 (questions in this round)']);
  expect(await page.locator('.score-row-input').evaluateAll((els) => els.map((e) => e.classList.contains('input-error'))))
    .toEqual([false, true, true]);
  expect(await scoresOf(page)).toEqual([]);
  await expect(page.locator('#scoreEntryScreen')).toBeVisible();

  await field(page, TEAMS[1]).fill('2.9');
  await expect(field(page, TEAMS[1])).not.toHaveClass(/input-error/);
  await field(page, '__proto__').fill('0');
  await page.locator('#saveScoresButton').click();
  expect(await scoresOf(page)).toEqual([['Owls', [3]], [TEAMS[1], [2]], ['__proto__', [0]]]);

  // Reopening the round shows what was stored.
  await call(page, 'showScoreEntry', 0);
  expect(await page.locator('.score-row-input').evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value)))
    .toEqual(['3', '2', '0']);
});

test('skip scoring stores nothing for the round', async ({ page }) => {
  await openWith(page, pack([2, 2, 2]), ['Owls']);
  await page.evaluate(() => { window.PresentationState.pendingScoreRound = 1; });
  await call(page, 'showScoreEntry', 1);
  await field(page, 'Owls').fill('2');
  await page.locator('#skipScoresButton').click();
  expect(await scoresOf(page)).toEqual([]);
  expect(await toasts(page)).toEqual([]);
});

import { expect, test } from '@playwright/test';
import { go, openWith, pack, toasts, waitForStartup } from './helpers';

const chips = '#teamList .team-chip';

test('adding, duplicates by exact name, blank names, and the count note', async ({ page }) => {
  await openWith(page, pack([2]));
  await go(page, 'setup');
  const input = page.locator('#teamNameInput');
  await expect(input).toHaveAttribute('placeholder', 'Player or team name');
  await expect(page.locator('#teamCountNote')).toHaveText('No players added — scoring will be skipped');
  await expect(page.locator('#removeAllTeamsButton')).toBeDisabled();

  await input.fill('  Quiz Masters ');
  await input.press('Enter');
  await expect(page.locator(chips)).toHaveText(['Quiz Masters×']);
  await expect(input).toHaveValue('');
  await expect(input).toBeFocused();
  await expect(page.locator('#teamCountNote')).toHaveText('1 player registered');

  await input.fill('quiz masters');
  await page.locator('#addTeamButton').click();
  await expect(page.locator('#teamCountNote')).toHaveText('2 players registered');

  await input.fill('Quiz Masters');
  await input.press('Enter');
  await input.fill('    ');
  await page.locator('#addTeamButton').click();
  await expect(page.locator(chips)).toHaveCount(2);
  expect(await toasts(page)).toEqual(['"Quiz Masters" is already added']);
  expect(await page.evaluate(() => localStorage.getItem('triviaNight.teams'))).toBe('["Quiz Masters","quiz masters"]');
});

test('names are plain text, at most 30 characters, and survive a restart in order', async ({ page }) => {
  await openWith(page, pack([2]));
  await go(page, 'setup');
  const input = page.locator('#teamNameInput');
  await input.pressSequentially('x'.repeat(35));
  await expect(input).toHaveValue('x'.repeat(30));
  await input.fill('<img src=x onerror=__p=1>');
  await input.press('Enter');
  await input.fill('Beta "B" & co');
  await input.press('Enter');
  await page.reload();
  await waitForStartup(page);
  await go(page, 'setup');
  await expect(page.locator(`${chips} .team-chip-name`)).toHaveText(['<img src=x onerror=__p=1>', 'Beta "B" & co']);
  await expect(page.locator('#teamList img')).toHaveCount(0);
  const remove = page.locator(`${chips} .team-chip-remove`).first();
  await expect(remove).toHaveAttribute('aria-label', 'Remove <img src=x onerror=__p=1>');
  await expect(remove).toHaveAttribute('title', 'Remove');
  await remove.click();
  await expect(page.locator(`${chips} .team-chip-name`)).toHaveText(['Beta "B" & co']);
  expect(await page.evaluate(() => (window as unknown as { __p?: unknown }).__p)).toBeUndefined();
});

test('remove all empties the list once, with its notice', async ({ page }) => {
  await openWith(page, pack([2]), ['A', 'B', 'C']);
  await go(page, 'setup');
  await expect(page.locator(chips)).toHaveCount(3);
  await page.locator('#removeAllTeamsButton').click();
  await expect(page.locator(chips)).toHaveCount(0);
  await expect(page.locator('#removeAllTeamsButton')).toBeDisabled();
  await expect(page.locator('#teamCountNote')).toHaveText('No players added — scoring will be skipped');
  expect(await toasts(page)).toEqual(['Player list cleared.']);
  expect(await page.evaluate(() => localStorage.getItem('triviaNight.teams'))).toBe('[]');
});

test('a stored value that is not a list starts with no teams', async ({ page }) => {
  await page.addInitScript(() => localStorage.setItem('triviaNight.teams', '{"oops":'));
  await page.goto('quorvane-trivia.html');
  await waitForStartup(page);
  await go(page, 'setup');
  await expect(page.locator(chips)).toHaveCount(0);
  await expect(page.locator('#teamCountNote')).toHaveText('No players added — scoring will be skipped');
});

import { expect, test } from '@playwright/test';
import { BUILT_IN, activePackId, cardTitles, installFakeLibrary, libraryLog, navigate, openApp } from './fixtures';

const MINE = [
  { id: 'custom-1', name: 'Mine One', source: 'local' as const, questionCount: 3, roundCount: 1 },
  { id: 'custom-2', name: 'Mine Two', source: 'local' as const, questionCount: 4, roundCount: 2 },
];

test('with no favourite the home grid shows every pack, built-in first', async ({ page }) => {
  await installFakeLibrary(page, { entries: [...BUILT_IN, ...MINE] });
  await openApp(page, 'home');
  await expect(page.locator('#homeScreen .home-section-title')).toHaveText('Your Favourites');
  await expect.poll(() => cardTitles(page, 'featuredGridArea')).toEqual(['Quorvane Showcase', 'Family Fun', 'Mine One', 'Mine Two']);
});

test('one favourite shows alone; a favourite of a vanished pack is ignored', async ({ page }) => {
  await installFakeLibrary(page, { entries: [...BUILT_IN, ...MINE], favourites: ['gone-pack', 'custom-2'] });
  await openApp(page, 'home');
  await expect.poll(() => cardTitles(page, 'featuredGridArea')).toEqual(['Mine Two']);
  const star = page.locator('#featuredGridArea .pack-fav-btn');
  await expect(star).toHaveText('★');
  await expect(star).toHaveAttribute('title', 'Toggle Favorite');
  await expect(star).toHaveCSS('color', 'rgb(251, 191, 36)');
});

test('unfavouriting the last favourite brings the full listing back and opens nothing', async ({ page }) => {
  await installFakeLibrary(page, { entries: [...BUILT_IN, ...MINE], favourites: ['abc'] });
  await openApp(page, 'home');
  await expect.poll(() => cardTitles(page, 'featuredGridArea')).toEqual(['Family Fun']);
  await page.locator('#featuredGridArea .pack-fav-btn').click();
  await expect.poll(() => cardTitles(page, 'featuredGridArea')).toEqual(['Quorvane Showcase', 'Family Fun', 'Mine One', 'Mine Two']);
  await expect(page.locator('#featuredGridArea .pack-fav-btn').first()).toHaveText('☆');
  await expect(page.locator('#homeScreen')).toBeVisible();
  expect(await activePackId(page)).toBeNull();
  expect(await libraryLog(page)).toContain('favourite:abc');
});

test('a favourite set in the library shows on the home grid', async ({ page }) => {
  await installFakeLibrary(page, { entries: [...BUILT_IN, ...MINE] });
  await openApp(page, 'library');
  await page.locator('#libraryGridArea .pack-card', { hasText: 'Mine One' }).locator('.pack-fav-btn').click();
  await expect(page.locator('#libraryGridArea .pack-card', { hasText: 'Mine One' }).locator('.pack-fav-btn')).toHaveText('★');
  await navigate(page, 'home');
  await expect.poll(() => cardTitles(page, 'featuredGridArea')).toEqual(['Mine One']);
});

// The studio library's search and sort, and the ids of packs that share a name (plain browser).
import { expect, test } from '@playwright/test';
import { openApp, pageErrors, seed, toStudio } from './helpers';

test.beforeEach(async ({ page }) => {
  await openApp(page);
});

test.afterEach(async ({ page }) => {
  expect(pageErrors(page)).toEqual([]);
});

const question = (n: number) => ({ round: 1, type: 'text', question: `Q${n}`, answer: 'A', media: '' });

test('search narrows the grid, sort orders it, and two packs of one name show their ids', async ({ page }) => {
  await seed(page, [
    { id: 'pub-2023', name: 'Pub Night', category: 'General', tags: ['beer'], questions: [question(1)] },
    { id: 'zoo', name: 'Animal Magic', author: 'Kim', questions: [question(1), question(2), question(3)] },
    { id: 'pub-2024', name: 'pub night ', questions: [question(1), question(2)] },
  ]);
  await toStudio(page);
  const grid = page.locator('#studioLibraryGridArea');
  const ids = () => grid.locator('.pack-card').evaluateAll((cards) => cards.map((c) => (c as HTMLElement).dataset.packId));
  await expect(grid.locator('.pack-card')).toHaveCount(3);
  await expect(grid.locator('[data-pack-id="pub-2023"] .pack-card-id')).toHaveText('ID: pub-2023');
  await expect(grid.locator('[data-pack-id="pub-2024"] .pack-card-id')).toHaveText('ID: pub-2024');
  await expect(grid.locator('[data-pack-id="zoo"] .pack-card-id')).toHaveCount(0);

  await page.locator('#studioLibrarySort').selectOption('name');
  expect(await ids()).toEqual(['zoo', 'pub-2023', 'pub-2024']);
  await page.locator('#studioLibrarySort').selectOption('questions');
  expect(await ids()).toEqual(['zoo', 'pub-2024', 'pub-2023']);
  await page.locator('#studioLibrarySort').selectOption('name-desc');
  expect((await ids())[2]).toBe('zoo');

  const cases: Array<[string, string[]]> = [['kim', ['zoo']], ['BEER', ['pub-2023']], ['pub 2024', ['pub-2024']], ['', ['pub-2023', 'pub-2024', 'zoo']]];
  for (const [query, expected] of cases) {
    await page.locator('#studioLibrarySearch').fill(query);
    expect((await ids()).sort(), query).toEqual(expected);
  }
  await page.locator('#studioLibrarySearch').fill('<b>quiz</b>');
  await expect(grid).toHaveText('No packs match "<b>quiz</b>".');
  // A later render (after a save, say) keeps the search.
  await page.evaluate(() => window.AppRouter.navigate('studioLibrary'));
  await expect(grid).toHaveText('No packs match "<b>quiz</b>".');
});

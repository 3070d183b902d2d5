import { expect, test, type Page } from '@playwright/test';
import { BUILT_IN, cardTitles, installFakeLibrary, libraryLog, openApp } from './fixtures';

const OFFICIAL = { id: 'world-capitals', name: 'World Capitals', source: 'official' as const, isReadonly: true, questionCount: 20, roundCount: 2 };
const MINE = { id: 'custom-1', name: 'Mine <One>', source: 'local' as const, questionCount: 3, roundCount: 1 };

/** The shell provides the overlay container; builds without it get an equivalent one here. */
async function ensureOverlay(page: Page): Promise<void> {
  await page.evaluate(() => {
    if (document.getElementById('deleteModalOverlay')) return;
    const overlay = document.createElement('div');
    overlay.id = 'deleteModalOverlay';
    overlay.className = 'modal-overlay';
    overlay.hidden = true;
    overlay.style.cssText = 'position:fixed;inset:0;z-index:10000;background:rgba(0,0,0,.6)';
    document.body.append(overlay);
  });
}

// A delete is a change of the library: each of the three grids lists it afresh once.
const GRIDS = [
  { screen: 'home', grid: 'featuredGridArea', rerender: 3 },
  { screen: 'library', grid: 'libraryGridArea', rerender: 3 },
  { screen: 'studioLibrary', grid: 'studioLibraryGridArea', rerender: 3 },
];

for (const { screen, grid, rerender } of GRIDS) {
  test(`delete from the ${screen} grid: Cancel keeps the pack, Delete Permanently removes it`, async ({ page }) => {
    await installFakeLibrary(page, { entries: [...BUILT_IN, MINE, OFFICIAL] });
    await openApp(page, screen);
    await ensureOverlay(page);
    const card = page.locator(`#${grid} .pack-card[data-pack-id="custom-1"]`);
    const overlay = page.locator('#deleteModalOverlay');

    await card.locator('.pack-delete-btn').click();
    await expect(overlay).toBeVisible();
    await expect(overlay.locator('h2')).toHaveText('Delete Pack');
    await expect(overlay).toContainText('Are you sure you want to permanently delete Mine <One>?');
    await expect(overlay.locator('#deletePackName')).toHaveText('Mine <One>');
    await expect(overlay).toContainText('This will permanently remove the quiz pack and it will be lost if you do not have a backup .qvquiz file.');
    await page.keyboard.press('Escape');
    await expect(overlay).toBeVisible();
    await overlay.getByRole('button', { name: 'Cancel' }).click();
    await expect(overlay).toBeHidden();
    await expect(card).toHaveCount(1);
    expect((await libraryLog(page)).filter((l) => l.startsWith('delete'))).toEqual([]);

    const listsBefore = (await libraryLog(page)).filter((l) => l === 'list').length;
    await card.locator('.pack-delete-btn').click();
    await overlay.getByRole('button', { name: 'Delete Permanently' }).click();
    await expect(overlay).toBeHidden();
    await expect(card).toHaveCount(0);
    await expect.poll(async () => (await libraryLog(page)).filter((l) => l === 'list').length).toBe(listsBefore + rerender);
    expect(await libraryLog(page)).toContain('delete:custom-1');
    await expect(page.locator('#libraryGridArea .pack-card[data-pack-id="custom-1"]')).toHaveCount(0);
  });
}

test('delete buttons per kind: none on built-in, "Remove from Library" on official, "Delete Pack" on custom', async ({ page }) => {
  await installFakeLibrary(page, { entries: [...BUILT_IN, MINE, OFFICIAL] });
  await openApp(page, 'library');
  await expect.poll(() => cardTitles(page, 'libraryGridArea')).toHaveLength(4);
  const tip = (id: string) => page.locator(`#libraryGridArea .pack-card[data-pack-id="${id}"] .pack-delete-btn`);
  await expect(tip('default')).toHaveCount(0);
  await expect(tip('abc')).toHaveCount(0);
  await expect(tip('world-capitals')).toHaveAttribute('title', 'Remove from Library');
  await expect(tip('custom-1')).toHaveAttribute('title', 'Delete Pack');
  await expect(page.locator('#libraryGridArea .pack-card[data-pack-id="world-capitals"] .pack-card-kind')).toHaveText('👥 Official');
  await expect(page.locator('#libraryGridArea .pack-card[data-pack-id="default"] .pack-card-kind')).toHaveText('👥 Built-in');
});

test('an official pack is removed through the same dialog', async ({ page }) => {
  await installFakeLibrary(page, { entries: [...BUILT_IN, OFFICIAL] });
  await openApp(page, 'library');
  await ensureOverlay(page);
  await page.locator('#libraryGridArea [data-pack-id="world-capitals"] .pack-delete-btn').click();
  await expect(page.locator('#deleteModalOverlay')).toContainText('World Capitals');
  await page.getByRole('button', { name: 'Delete Permanently' }).click();
  await expect(page.locator('#libraryGridArea [data-pack-id="world-capitals"]')).toHaveCount(0);
});

test('without the dialog in the page the native confirmation asks', async ({ page }) => {
  await installFakeLibrary(page, { entries: [...BUILT_IN, MINE] });
  await openApp(page, 'library');
  await page.evaluate(() => document.getElementById('deleteModalOverlay')?.remove());
  const messages: string[] = [];
  page.on('dialog', (d) => { messages.push(d.message()); void (messages.length === 1 ? d.dismiss() : d.accept()); });
  const del = page.locator('#libraryGridArea [data-pack-id="custom-1"] .pack-delete-btn');
  await del.click();
  await expect.poll(() => messages.length).toBe(1);
  await expect(page.locator('#libraryGridArea [data-pack-id="custom-1"]')).toHaveCount(1);
  await del.click();
  await expect(page.locator('#libraryGridArea [data-pack-id="custom-1"]')).toHaveCount(0);
  expect(messages).toEqual(['Are you sure?', 'Are you sure?']);
});

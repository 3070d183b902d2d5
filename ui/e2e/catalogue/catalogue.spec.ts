// The Discover screen in Chromium against the reference pack service and its official packs.
import { expect, test, type Page } from '@playwright/test';
import { openApp, pageErrors } from '../shell/helpers';
import { startPackService, type PackService } from './pack-service';

const CATALOGUE = '/api/v1/catalogue/packs';
const OFFLINE = 'Showing the last available catalogue while you are offline.';
const UNAVAILABLE = 'The quiz catalogue is temporarily unavailable.';

let service: PackService | null = null;

test.beforeEach(async ({ baseURL }) => {
  // The page is served from another loopback port; the service lets that origin read its answers.
  service = await startPackService(['--allow-origin', new URL(baseURL!).origin]);
});

test.afterEach(async () => {
  await service?.stop();
  service = null;
});

async function openDiscover(page: Page, serverUrl: string): Promise<void> {
  await page.addInitScript((url) => { (window as unknown as { QV_SERVER_URL: string }).QV_SERVER_URL = url; }, serverUrl);
  await openApp(page);
  await page.locator('.nav-item[data-route="discover"]').click();
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'discover');
}

const titles = (page: Page) => page.locator('#catalogueGrid .pack-card-title').allTextContents();

test('lists the published packs with their covers, in featured order, and filters them', async ({ page }) => {
  await openDiscover(page, service!.url);
  await expect(page.locator('#catalogueResultCount')).toHaveText('6 packs');
  await expect(page.locator('#catalogueStatus')).toHaveText('');
  // Featured by rank, then the newest, same-time entries by name.
  expect(await titles(page)).toEqual(['World Capitals Tour', 'Classical Music Hour', 'Food Around the World',
    'Space and Stars', 'Science Lab Night', 'History Headlines']);
  const covers = page.locator('#catalogueGrid img.pack-card-cover-img');
  await expect(covers).toHaveCount(6);
  await expect.poll(() => covers.evaluateAll((imgs) => imgs.filter((i) => (i as HTMLImageElement).naturalWidth > 0).length))
    .toBe(6);

  await page.locator('#catalogueSearch').fill('  NAME   that TUNE ');
  await expect(page.locator('#catalogueResultCount')).toHaveText('1 pack');
  expect(await titles(page)).toEqual(['Classical Music Hour']);
  await page.locator('#catalogueClear').click();
  await page.locator('#catalogueCategory').selectOption('Space');
  await expect(page.locator('#catalogueResultCount')).toHaveText('1 pack');
  await page.locator('#catalogueSort').selectOption('az');
  await page.locator('#catalogueCategory').selectOption('');
  expect((await titles(page))[0]).toBe('Classical Music Hour');
  await page.locator('#catalogueDifficulty').selectOption('Hard');
  expect(await titles(page)).toEqual(['History Headlines']);

  // Installing needs the desktop host; in a browser the card says so and stays installable.
  await page.locator('.catalogue-action-btn--install').first().click();
  await expect(page.locator('#catalogueStatus')).toHaveText('This needs the Quorvane Trivia desktop app.');
  await expect(page.locator('.catalogue-action-btn--install').first()).toBeEnabled();
  expect(pageErrors(page)).toEqual([]);
});

test('revalidates the cached catalogue with its entity tag and shows it on a 304', async ({ page }) => {
  const first = page.waitForResponse((r) => r.url().endsWith(CATALOGUE) && r.request().method() === 'GET');
  await openDiscover(page, service!.url);
  const fresh = await first;
  expect(fresh.status()).toBe(200);
  const etag = (await fresh.allHeaders()).etag;
  expect(etag).toMatch(/^"[^"]+"$/);
  await expect(page.locator('#catalogueResultCount')).toHaveText('6 packs');
  const cached = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvane.catalogue.v1') ?? 'null'));
  expect(cached).toMatchObject({ etag, payload: { schemaVersion: 1 } });
  expect(cached.payload.packs).toHaveLength(6);

  // A new page life: the catalogue is asked for again, conditionally.
  await page.reload();
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'home');
  const again = page.waitForResponse((r) => r.url().endsWith(CATALOGUE) && r.request().method() === 'GET');
  await page.locator('.nav-item[data-route="discover"]').click();
  const revalidated = await again;
  expect(await revalidated.request().headerValue('if-none-match')).toBe(etag);
  expect(revalidated.status()).toBe(304);
  await expect(page.locator('#catalogueResultCount')).toHaveText('6 packs');
  await expect(page.locator('#catalogueStatus')).toHaveText('');
  expect(await page.evaluate(() => JSON.parse(localStorage.getItem('quorvane.catalogue.v1')!).fetchedAt))
    .toBe(cached.fetchedAt);
});

test('offline, the last catalogue is shown with the offline line', async ({ page }) => {
  await openDiscover(page, service!.url);
  await expect(page.locator('#catalogueResultCount')).toHaveText('6 packs');
  await service!.stop();
  await page.locator('#catalogueRetry').click();
  await expect(page.locator('#catalogueStatus')).toHaveText(OFFLINE);
  await expect(page.locator('#catalogueResultCount')).toHaveText('6 packs');
  await expect(page.locator('#catalogueGrid .catalogue-card')).toHaveCount(6);
});

test('offline with nothing cached, the screen says the catalogue is unavailable', async ({ page }) => {
  const url = service!.url;
  await service!.stop();
  await openDiscover(page, url);
  await expect(page.locator('#catalogueStatus')).toHaveText(UNAVAILABLE);
  await expect(page.locator('#catalogueResultCount')).toHaveText('0 packs');
  await expect(page.locator('#catalogueGrid')).toContainText('No quiz packs match');
  await expect(page.locator('#catalogueGrid')).toContainText('Try clearing a filter or using a broader search.');
  await expect(page.locator('#catalogueGrid button', { hasText: 'Clear filters' })).toBeVisible();
});

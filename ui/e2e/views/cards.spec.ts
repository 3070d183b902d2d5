import { expect, test } from '@playwright/test';
import { BUILT_IN, activePackId, cardTitles, installFakeLibrary, openApp, type FakeEntry } from './fixtures';

const EVIL = '<img src=x onerror=alert(1)>';

test('pack texts show as typed on every card, badge, tooltip and alternative text, and run nothing', async ({ page }) => {
  const entries: FakeEntry[] = [{ id: 'custom-evil', name: EVIL, description: `${EVIL} "quoted" & 'single'`,
    category: EVIL, difficulty: `<b>hard</b>`, source: 'local', questionCount: 2, roundCount: 1,
    coverImage: 'assets/cover_pub_trivia.png' }];
  await installFakeLibrary(page, { entries });
  const dialogs: string[] = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); void d.dismiss(); });
  await openApp(page, 'home');
  await page.evaluate(() => { (window as unknown as { __ran?: boolean }).__ran = false; });
  for (const [screen, grid] of [['home', 'featuredGridArea'], ['library', 'libraryGridArea'], ['studioLibrary', 'studioLibraryGridArea']]) {
    await page.evaluate((s) => (window as unknown as { AppRouter: { navigate(n: string): void } }).AppRouter.navigate(s), screen);
    const card = page.locator(`#${grid} .pack-card`);
    await expect(card).toHaveCount(1);
    await expect(card.locator('.pack-card-title')).toHaveText(EVIL);
    await expect(card.locator('.pack-card-title')).toHaveAttribute('title', EVIL);
    await expect(card.locator('.pack-card-desc')).toHaveAttribute('title', `${EVIL} "quoted" & 'single'`);
    await expect(card.locator('.pack-badge-category')).toHaveText(`🌐 ${EVIL}`);
    await expect(card.locator('.pack-badge-difficulty')).toHaveText('📶 <b>hard</b>');
    await expect(card.locator('.pack-card-cover-img')).toHaveAttribute('alt', EVIL);
    await expect(card.locator('img[src="x"], b')).toHaveCount(0);
  }
  // Every picture has loaded or failed: an injected handler would have run by now.
  await page.waitForFunction(() => [...document.images].every((img) => img.complete));
  expect(dialogs).toEqual([]);
});

test('card layout: counts, kind, logo only on built-in and official, fallbacks for empty texts', async ({ page }) => {
  await installFakeLibrary(page, { entries: [...BUILT_IN,
    { id: 'custom-0', name: '', description: '', source: 'local', questionCount: 0, roundCount: 1 },
    { id: 'custom-na', name: 'No counts', source: 'local' },
    { id: 'shop-pack', name: 'Shop', source: 'official', isReadonly: true, questionCount: 1, roundCount: 1 }] });
  await openApp(page, 'library');
  const card = (id: string) => page.locator(`#libraryGridArea .pack-card[data-pack-id="${id}"]`);
  await expect(card('custom-0').locator('.pack-card-count')).toHaveText('❓ 0 Questions (1 Round)');
  await expect(card('custom-0').locator('.pack-card-title')).toHaveText('Untitled Quiz');
  await expect(card('custom-0').locator('.pack-card-desc')).toHaveText('No description provided.');
  await expect(card('custom-0').locator('.pack-badge')).toHaveCount(0);
  await expect(card('custom-na').locator('.pack-card-count')).toHaveText('❓ N/A Questions');
  await expect(card('shop-pack').locator('.pack-card-count')).toHaveText('❓ 1 Question (1 Round)');
  await expect(card('default').locator('.pack-card-count')).toHaveText('❓ 50 Questions (5 Rounds)');
  for (const [id, logos] of [['default', 1], ['shop-pack', 1], ['custom-0', 0]] as const) {
    await expect(card(id).locator('.pack-card-logo[src="assets/logo-dark.png"]')).toHaveCount(logos);
  }
  await expect(card('default').locator('.pack-play-btn')).toHaveText('Play Now');
  await expect(card('default').locator('.pack-play-btn')).toHaveAttribute('title', 'Play Quiz');
});

test('cover pictures follow the cover rules', async ({ page }) => {
  await installFakeLibrary(page, { entries: [
    { id: 'custom-a', name: 'Pub Pop Culture Night', source: 'local' },
    { id: 'custom-b', name: 'Science Hour', source: 'local' },
    { id: 'custom-c', name: 'Dogs', source: 'local' },
    { id: 'custom-e', name: 'Eels', source: 'local', coverImage: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=' },
  ] });
  await openApp(page, 'library');
  const img = (id: string) => page.locator(`#libraryGridArea [data-pack-id="${id}"] .pack-card-cover-img`);
  await expect(img('custom-a')).toHaveAttribute('src', 'assets/cover_pop_culture.png');
  await expect(img('custom-b')).toHaveAttribute('src', 'assets/cover_science_nature.png');
  await expect(img('custom-c')).toHaveCount(0);
  await expect(page.locator('#libraryGridArea [data-pack-id="custom-c"] .pack-card-cover')).toHaveClass(/pack-card-cover--empty/);
  await expect(img('custom-e')).toHaveAttribute('src', 'data:image/gif;base64,R0lGODlhAQABAAAAACw=');
});

test('a cover that is not a file of the pack shows the fallback on cards and setup, and is never requested', async ({ page, baseURL }) => {
  const outside: string[] = [];
  page.on('request', (r) => {
    if (!r.url().startsWith(baseURL!) && !/^(data|blob):/.test(r.url())) outside.push(r.url());
  });
  await page.route('http://127.0.0.1:9/**', (route) => { outside.push(route.request().url()); return route.abort(); });
  await installFakeLibrary(page, { entries: [
    { id: 'custom-d', name: 'Music', source: 'local', resolvedCoverImage: 'http://127.0.0.1:9/full/cover.png', coverImage: 'media/c.png' },
    { id: 'custom-w', name: 'Dogs', source: 'local', coverImage: 'https://example.com/tracker.png' },
    { id: 'custom-f', name: 'Cats', source: 'local', coverImage: 'file:///etc/hosts' },
    { id: 'custom-j', name: 'Owls', source: 'local', coverImage: '//example.com/x.png' },
  ] });
  await openApp(page, 'library');
  const card = (id: string) => page.locator(`#libraryGridArea [data-pack-id="${id}"]`);
  await expect(card('custom-d').locator('.pack-card-cover-img')).toHaveAttribute('src', 'assets/cover_music_rewind.png');
  for (const id of ['custom-w', 'custom-f', 'custom-j']) {
    await expect(card(id).locator('.pack-card-cover-img')).toHaveCount(0);
    await expect(card(id).locator('.pack-card-cover')).toHaveClass(/pack-card-cover--empty/);
  }
  await card('custom-w').locator('.pack-play-btn').click();
  await expect(page.locator('#setupScreen')).toBeVisible();
  await expect(page.locator('#setupCoverPlaceholder')).toBeVisible();
  await expect(page.locator('#setupCoverImg')).toBeHidden();
  expect(await page.locator('#setupCoverImg').getAttribute('src')).toBeNull();
  expect(outside).toEqual([]);
});

test('a card click and Play Now open the pack on the setup screen; the star does not', async ({ page }) => {
  await installFakeLibrary(page, { entries: [...BUILT_IN] });
  await openApp(page, 'library');
  await page.locator('#libraryGridArea [data-pack-id="abc"] .pack-fav-btn').click();
  expect(await activePackId(page)).toBeNull();
  await page.locator('#libraryGridArea [data-pack-id="abc"] .pack-card-desc').click();
  await expect(page.locator('#setupScreen')).toBeVisible();
  await expect(page.locator('#setupQuizTitle')).toHaveText('Family Fun');
  expect(await activePackId(page)).toBe('abc');
  await openApp(page, 'library');
  await page.locator('#libraryGridArea [data-pack-id="default"] .pack-play-btn').click();
  await expect(page.locator('#setupScreen')).toBeVisible();
  await expect(page.locator('#setupQuizTitle')).toHaveText('Quorvane Showcase');
  expect(await activePackId(page)).toBe('default');
});

test('the studio grid holds editable packs only, with its own buttons and click rule', async ({ page }) => {
  await installFakeLibrary(page, { entries: [...BUILT_IN,
    { id: 'custom-1', name: 'Mine', source: 'local', questionCount: 1, roundCount: 1 },
    { id: 'custom-ro', name: 'Locked', source: 'local', isReadonly: true },
    { id: 'official-1', name: 'Bought', source: 'official' },
    { id: 'custom-2', name: 'Also mine', source: 'local' }] });
  await openApp(page, 'studioLibrary');
  await expect(page.locator('#studioLibraryScreen h1')).toHaveText('Studio Library');
  await expect.poll(() => cardTitles(page, 'studioLibraryGridArea')).toEqual(['Mine', 'Also mine']);
  const card = page.locator('#studioLibraryGridArea [data-pack-id="custom-1"]');
  await expect(card.locator('button')).toHaveText(['Play', '📋 Copy', '✏️ Edit', '🗑️']);
  await expect(card.locator('.pack-copy-btn')).toHaveAttribute('title', 'Copy / Duplicate Pack');
  await expect(card.locator('.pack-edit-btn')).toHaveAttribute('title', 'Edit Pack');
  await expect(card.locator('.pack-fav-btn')).toHaveCount(0);
  // Copy, Edit and the card itself open the pack in the editor; a new pack starts empty.
  const back = async () => {
    await page.evaluate(() => window.AppRouter.navigate('studioLibrary'));
    const leave = page.locator('#confirmationModalConfirmBtn');
    if (await leave.isVisible()) await leave.click();
    await expect(page.locator('#studioLibraryScreen')).toBeVisible();
  };
  for (const target of [card.locator('.pack-copy-btn'), card.locator('.pack-edit-btn'), card.locator('.pack-card-title')]) {
    await target.click();
    await expect(page.locator('#creatorScreen')).toBeVisible();
    await expect(page.locator('#creatorQuizName')).toHaveValue(/Mine/);
    await back();
  }
  await page.locator('#studioCreatePackBtn').click();
  await expect(page.locator('#creatorDraftStatusText')).toHaveText('✏️ New pack — configure details & add questions');
  await back();
  await card.locator('.pack-play-btn').click();
  await expect(page.locator('#setupScreen')).toBeVisible();
  expect(await activePackId(page)).toBe('custom-1');
});

test('empty and failing listings say so in place of the grid', async ({ page }) => {
  await installFakeLibrary(page, { entries: [...BUILT_IN] });
  await openApp(page, 'studioLibrary');
  await expect(page.locator('#studioLibraryGridArea')).toHaveText('No editable quiz packs yet. Create a new pack or import one to get started.');

  const failing = await page.context().newPage();
  await installFakeLibrary(failing, { entries: [], listError: 'disk gone' });
  for (const [screen, grid, text] of [['home', 'featuredGridArea', 'Error loading library.'],
    ['library', 'libraryGridArea', 'Error loading library content.'],
    ['studioLibrary', 'studioLibraryGridArea', 'Error loading Studio library content.']]) {
    await openApp(failing, screen);
    const line = failing.locator(`#${grid} .grid-line`);
    await expect(line).toHaveText(text);
    await expect(line).toHaveCSS('color', 'rgb(239, 68, 68)');
  }
  const empty = await page.context().newPage();
  await installFakeLibrary(empty, { entries: [] });
  await openApp(empty, 'home');
  await expect(empty.locator('#featuredGridArea')).toHaveText('No quizzes found in your library.');
  await openApp(empty, 'library');
  await expect(empty.locator('#libraryGridArea')).toHaveText('No installed quizzes found.');
});

for (const [width, columns] of [[1280, 3], [1100, 2], [850, 1]] as const) {
  test(`the grid is ${columns} wide at ${width} px`, async ({ page }) => {
    await page.setViewportSize({ width, height: 800 });
    await installFakeLibrary(page, { entries: [...BUILT_IN, { id: 'custom-1', name: 'A', source: 'local' }] });
    await openApp(page, 'library');
    await expect(page.locator('#libraryGridArea .pack-card')).toHaveCount(3);
    const tracks = await page.locator('#libraryGridArea').evaluate((g) => getComputedStyle(g).gridTemplateColumns.split(' ').length);
    expect(tracks).toBe(columns);
  });
}

test('the hero and the two tiles each lead to their screen, by click or by keyboard', async ({ page }) => {
  await installFakeLibrary(page, { entries: [...BUILT_IN] });
  for (const [target, screen, how] of [['#heroChooseQuizBtn', 'library', 'click'], ['#tileStudio', 'studioLibrary', 'Enter'],
    ['#tileFindSomethingNew', 'discover', 'click'], ['#heroChooseQuizBtn', 'library', 'Space']]) {
    await openApp(page, 'home');
    const el = page.locator(target);
    if (how === 'click') await el.locator('h1, h2').click();
    else { await el.focus(); await page.keyboard.press(how); }
    await expect(page.locator(`#${screen}Screen`)).toBeVisible();
  }
  await expect(page.locator('#heroChooseQuizBtn .home-hero-title')).toHaveText('Ready for your next trivia night?');
  await expect(page.locator('#heroChooseQuizBtn .home-hero-art')).toHaveAttribute('src', 'assets/hero_3d_illustration.png');
});

test('built-in pack names show whole beside the logo on a 1280 px window', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  const entries: FakeEntry[] = [...BUILT_IN, { id: 'music', name: 'Classic Pub Trivia', description: 'Pub quiz.',
    category: 'General Knowledge', difficulty: 'Mixed', source: 'bundled', isReadonly: true, questionCount: 50, roundCount: 5 }];
  await installFakeLibrary(page, { entries });
  await openApp(page, 'library');
  await expect(page.locator('#libraryGridArea .pack-card')).toHaveCount(entries.length);
  const cut = await page.$$eval('#libraryGridArea .pack-card-title', (els) => els
    .filter((el) => el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1).map((el) => el.textContent));
  expect(cut).toEqual([]);
});

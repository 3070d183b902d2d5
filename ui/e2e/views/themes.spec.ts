import { expect, test, type Page } from '@playwright/test';
import { BUILT_IN, installFakeLibrary, libraryLog, navigate, openApp } from './fixtures';

const PACKS = [...BUILT_IN,
  { id: 'custom-neon', name: 'Neon Night', source: 'local' as const, theme: 'neon-stage', questionCount: 1, roundCount: 1 },
  { id: 'custom-odd', name: 'Odd Theme', source: 'local' as const, theme: 'glitter', questionCount: 1, roundCount: 1 },
  { id: 'custom-slow', name: 'Slow', source: 'local' as const, theme: 'disco', questionCount: 1, roundCount: 1 },
];

const theme = (page: Page) => page.evaluate(() => document.body.dataset.theme);

async function useActivePack(page: Page, id: string): Promise<void> {
  await page.evaluate((packId) => localStorage.setItem('triviaNight.activePackId', packId), id);
}

test('Auto follows the pack; a manual choice wins and Auto brings the pack back', async ({ page }) => {
  await installFakeLibrary(page, { entries: PACKS, activePackId: 'custom-neon' });
  await openApp(page, 'home');
  await navigate(page, 'setup');
  await expect.poll(() => theme(page)).toBe('neon-stage');
  await expect(page.locator('#themeSelect')).toHaveValue('auto');
  await page.locator('#themeSelect').selectOption('corporate');
  await expect.poll(() => theme(page)).toBe('corporate');
  await page.locator('#themeSelect').selectOption('auto');
  await expect.poll(() => theme(page)).toBe('neon-stage');
  await useActivePack(page, 'custom-odd');
  await navigate(page, 'setup');
  await expect.poll(() => theme(page)).toBe('quorvane-classic');
});

test('shell screens always wear the default theme; the presentation screens the chosen one', async ({ page }) => {
  page.on('dialog', (d) => void d.accept());
  await installFakeLibrary(page, { entries: PACKS, activePackId: 'custom-neon' });
  await openApp(page, 'home');
  await page.locator('#themeSelect').evaluate((s: HTMLSelectElement) => { s.value = 'disco'; });
  for (const screen of ['welcome', 'home', 'question', 'library', 'studioLibrary', 'discover', 'settings', 'help', 'creator', 'final']) {
    await navigate(page, screen);
    const expected = ['welcome', 'question', 'final'].includes(screen) ? 'disco' : 'quorvane-classic';
    await expect.poll(() => theme(page), { message: screen }).toBe(expected);
  }
});

test('a studio preview shows the theme chosen in the studio', async ({ page }) => {
  await installFakeLibrary(page, { entries: PACKS, activePackId: 'custom-neon' });
  await openApp(page, 'creator');
  // The studio's markup is not part of this version: a stand-in for its theme selector.
  await page.evaluate(() => {
    if (document.getElementById('creatorThemeSelect')) return;
    const s = document.createElement('select');
    s.id = 'creatorThemeSelect';
    s.append(new Option('Kids Party', 'kids-party'));
    document.getElementById('creatorScreen')!.append(s);
  });
  await page.locator('#creatorThemeSelect').evaluate((s: HTMLSelectElement) => { s.value = 'kids-party'; });
  await page.evaluate(() => { window.PresentationState.isPreviewMode = true; });
  await navigate(page, 'question');
  await expect.poll(() => theme(page)).toBe('kids-party');
});

test('an answer to an older theme request is dropped', async ({ page }) => {
  await installFakeLibrary(page, { entries: PACKS, activePackId: 'custom-neon', getQuizDelays: { 'custom-slow': 600 } });
  await page.clock.install();
  await openApp(page, 'home');
  await page.evaluate(() => {
    localStorage.setItem('triviaNight.activePackId', 'custom-slow');
    window.AppRouter.navigate('setup');
    localStorage.setItem('triviaNight.activePackId', 'custom-neon');
    return window.updateTheme();
  });
  await expect.poll(() => theme(page)).toBe('neon-stage');
  // The slow answer arrives now, and is dropped.
  await page.clock.runFor(900);
  expect(await theme(page)).toBe('neon-stage');
});

test('the appearance follows the OS preference only while "system" is saved', async ({ page }) => {
  await installFakeLibrary(page, { entries: PACKS });
  await page.emulateMedia({ colorScheme: 'dark' });
  await openApp(page, 'settings');
  const mode = () => page.evaluate(() => document.documentElement.dataset.appearance);
  const select = page.locator('#settingsAppearanceSelect');
  await expect(select).toHaveValue('system');
  expect(await mode()).toBe('dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await expect.poll(mode).toBe('light');
  await select.selectOption('dark');
  await expect.poll(mode).toBe('dark');
  await page.emulateMedia({ colorScheme: 'light' });
  // Once the page sees the light scheme, its change listeners have run.
  await expect.poll(() => page.evaluate(() => window.matchMedia('(prefers-color-scheme: dark)').matches)).toBe(false);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))));
  expect(await mode()).toBe('dark');
  expect(await page.evaluate(() => localStorage.getItem('app_appearance'))).toBe('dark');
  // Restart.
  await openApp(page, 'settings');
  await expect(select).toHaveValue('dark');
  await expect(select.locator('option:checked')).toHaveText('Dark Mode');
  expect(await mode()).toBe('dark');
  await select.selectOption('system');
  await page.emulateMedia({ colorScheme: 'dark' });
  await expect.poll(mode).toBe('dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await expect.poll(mode).toBe('light');
});

test('picking a pack for play resets a manual choice to Auto', async ({ page }) => {
  // The real library here: the pack is saved into the browser store first.
  await openApp(page, 'home');
  await page.evaluate(() => (window as unknown as { quizStorage: { saveQuiz(id: string, p: object): Promise<void> } })
    .quizStorage.saveQuiz('custom-neon', { name: 'Neon Night', theme: 'neon-stage',
      questions: [{ round: 1, type: 'text', question: 'Q?', answer: 'A' }] }));
  await navigate(page, 'setup');
  await page.locator('#themeSelect').selectOption('classroom');
  await expect.poll(() => theme(page)).toBe('classroom');
  await navigate(page, 'library');
  await expect.poll(() => theme(page)).toBe('quorvane-classic');
  await page.locator('#libraryGridArea [data-pack-id="custom-neon"] .pack-play-btn').click();
  await expect(page.locator('#setupScreen')).toBeVisible();
  await expect(page.locator('#themeSelect')).toHaveValue('auto');
  await expect.poll(() => theme(page)).toBe('neon-stage');
  await expect(page.locator('#setupQuizTitle')).toHaveText('Neon Night');
});

test('one change of the setup selector resolves the theme once', async ({ page }) => {
  await installFakeLibrary(page, { entries: PACKS, activePackId: 'custom-neon' });
  await openApp(page, 'home');
  await navigate(page, 'setup');
  await page.locator('#themeSelect').selectOption('corporate');
  await expect.poll(() => theme(page)).toBe('corporate');
  const reads = async () => (await libraryLog(page)).filter((op) => op === 'get:custom-neon').length;
  const before = await reads();
  await page.locator('#themeSelect').selectOption('auto');
  await expect.poll(() => theme(page)).toBe('neon-stage');
  expect(await reads()).toBe(before + 1);
});

import { expect, test } from '@playwright/test';
import { injectBundled, openApp, rawRecords } from './helpers';

const LEGACY = {
  'custom-200': { name: 'Legacy Two', questions: [{ round: 1 }, { round: 3 }, { round: 3 }] },
  'custom-100': { name: 'Legacy One', theme: 'disco', questions: [{ round: 2 }] },
};

test.beforeEach(async ({ page }) => {
  await injectBundled(page);
});

test('moves the older saved packs once, with counts filled in by the first listing', async ({ page }) => {
  await page.addInitScript((legacy) => {
    if (!sessionStorage.getItem('seeded')) {
      localStorage.setItem('triviaNight.customPacks', JSON.stringify(legacy));
      sessionStorage.setItem('seeded', '1');
    }
  }, LEGACY);
  await openApp(page);
  expect(await page.evaluate(() => localStorage.getItem('triviaNight.migratedToIDB'))).toBe('true');
  expect(await rawRecords(page, 'quizzes')).toEqual([
    { id: 'custom-100', questions: [{ round: 2 }] },
    { id: 'custom-200', questions: [{ round: 1 }, { round: 3 }, { round: 3 }] },
  ]);

  const listed = await page.evaluate(async () => Object.values(await window.quizStorage.listQuizzes())
    .filter((e) => e.source === 'local'));
  expect(listed).toEqual([
    { id: 'custom-100', name: 'Legacy One', theme: 'disco', source: 'local', questionCount: 1, roundCount: 1,
      isFavorite: false },
    { id: 'custom-200', name: 'Legacy Two', theme: 'quorvane-classic', source: 'local', questionCount: 3,
      roundCount: 2, isFavorite: false },
  ]);
  const registry = await rawRecords(page, 'registry');
  expect(registry.map((r) => [r.questionCount, r.roundCount])).toEqual([[1, 1], [3, 2]]);

  // A second start with the older key still present moves nothing again.
  await page.evaluate(() => window.quizStorage.deleteQuiz('custom-100'));
  await openApp(page, true);
  expect(await page.evaluate(() => localStorage.getItem('triviaNight.customPacks'))).not.toBeNull();
  expect((await rawRecords(page, 'registry')).map((r) => r.id)).toEqual(['custom-200']);
});

test('retries the move at the next start when the older value cannot be read', async ({ page }) => {
  await page.addInitScript(() => {
    if (!sessionStorage.getItem('seeded')) {
      localStorage.setItem('triviaNight.customPacks', '{not json');
      sessionStorage.setItem('seeded', '1');
    }
  });
  const logs: string[] = [];
  page.on('console', (m) => logs.push(m.text()));
  await openApp(page);
  expect(logs.some((l) => l.startsWith('Migration from localStorage failed:'))).toBe(true);
  expect(await page.evaluate(() => localStorage.getItem('triviaNight.migratedToIDB'))).toBeNull();
  await page.evaluate((legacy) => localStorage.setItem('triviaNight.customPacks', JSON.stringify(legacy)), LEGACY);
  await openApp(page, true);
  expect((await rawRecords(page, 'registry')).map((r) => r.id)).toEqual(['custom-100', 'custom-200']);
});

test('lists stored packs in id order after the built-in packs, and fresh packs start unfavoured', async ({ page }) => {
  await openApp(page);
  // The built-in packs, in the app's own order.
  const builtIn = ['default', 'music', 'abc'];
  expect(Object.keys(await page.evaluate(() => window.QuorvaneGeneratedPacks as Record<string, unknown>)).sort())
    .toEqual([...builtIn].sort());
  const fresh = await page.evaluate(async () => Object.values(await window.quizStorage.listQuizzes()));
  expect(fresh.map((e) => [e.id, e.source, e.isReadonly, e.isFavorite]))
    .toEqual(builtIn.map((id) => [id, 'bundled', true, false]));
  const ids = await page.evaluate(async () => {
    for (const id of ['zeta', 'alpha', 'custom-5', 'mid']) {
      await window.quizStorage.saveQuiz(id, { name: `Pack ${id}`, questions: [{ round: 1, type: 'text',
        question: 'Q', answer: 'A', media: '' }] });
    }
    return Object.keys(await window.quizStorage.listQuizzes());
  });
  expect(ids).toEqual([...builtIn, 'alpha', 'custom-5', 'mid', 'zeta']);
});

test('stores a save with the defaults and keeps picked media as data: URIs', async ({ page }) => {
  await openApp(page);
  const result = await page.evaluate(async () => {
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 255]);
    const request = {
      name: 'Pictures', theme: undefined,
      _tempCoverFile: new File([png], 'cover.png', { type: 'image/png' }),
      questions: [
        { round: 1, type: 'image', question: 'What?', answer: 'It', media: 'blob:old', notes: 'keep me',
          _tempFile: { name: 'clip.WAV', bytes: new Uint8Array([82, 73, 70, 70]) }, _tempObjectUrl: 'blob:x',
          resolvedMedia: 'blob:y' },
        { round: 2, type: 'text', question: 'Q', answer: 'A', media: 'assets/packs/media/x.png' },
      ],
    };
    await window.quizStorage.saveQuiz('pics', request as never);
    const entry = (await window.quizStorage.listQuizzes()).pics;
    const pack = await window.quizStorage.getQuiz('pics');
    return { entry, pack, requestKeptFile: '_tempCoverFile' in request };
  });
  const coverUri = 'data:image/png;base64,iVBORw0KGgoA/w==';
  expect(result.entry).toEqual({
    id: 'pics', packVersion: '1.0.0', name: 'Pictures', description: '', author: '', category: '',
    difficulty: 'Easy', audience: 'All Ages', tags: [], coverImage: coverUri, theme: 'quorvane-classic',
    questionCount: 2, roundCount: 2, source: 'local', isFavorite: false,
  });
  expect(result.pack!.questions).toEqual([
    { round: 1, type: 'image', question: 'What?', answer: 'It', media: 'data:audio/wav;base64,UklGRg==',
      notes: 'keep me' },
    { round: 2, type: 'text', question: 'Q', answer: 'A', media: 'assets/packs/media/x.png' },
  ]);
  expect(result.requestKeptFile).toBe(true);
});

test('a save that cannot be stored leaves no half-written pack behind', async ({ page }) => {
  await openApp(page);
  const outcome = await page.evaluate(async () => {
    let message = '';
    try {
      // A value the store cannot keep fails the quiz record after the registry record was queued.
      await window.quizStorage.saveQuiz('broken', { name: 'Broken',
        questions: [{ round: 1, type: 'text', question: 'Q', answer: 'A', media: '', bad: () => 1 }] } as never);
    } catch (error) {
      message = String((error as Error).name);
    }
    return { message, entry: (await window.quizStorage.listQuizzes()).broken ?? null,
      pack: await window.quizStorage.getQuiz('broken') };
  });
  expect(outcome).toEqual({ message: 'DataCloneError', entry: null, pack: null });
  expect(await rawRecords(page, 'registry')).toEqual([]);
});

test('marks a stored pack official: read-only, versioned, still deletable', async ({ page }) => {
  await openApp(page);
  const r = await page.evaluate(async () => {
    const s = window.quizStorage;
    await s.saveQuiz('off', { name: 'Official', packVersion: '1.2.0', questions: [] });
    await s.saveQuiz('nover', { name: 'No version', questions: [] });
    const marked = [await s.markOfficialPack('off', '2.0.0'), await s.markOfficialPack('nover'),
      await s.markOfficialPack('missing', '1.0.0')];
    const list = await s.listQuizzes();
    const pack = await s.getQuiz('off');
    let refused = '';
    try {
      await s.saveQuiz('off', { name: 'Changed', questions: [] });
    } catch (error) {
      refused = (error as Error).message;
    }
    const unchanged = (await s.getQuiz('off'))!.name;
    await s.deleteQuiz('off');
    return { marked, off: list.off, nover: list.nover, pack, refused, unchanged,
      afterDelete: await s.getQuiz('off') };
  });
  expect(r.marked).toEqual([true, true, false]);
  expect(r.off).toMatchObject({ source: 'official', isReadonly: true, packVersion: '2.0.0' });
  expect(r.nover).toMatchObject({ source: 'official', packVersion: '1.0.0' });
  expect(r.pack).toMatchObject({ source: 'official', isReadonly: true, packVersion: '2.0.0', questions: [] });
  expect([r.refused, r.unchanged, r.afterDelete]).toEqual(['Official Quorvane packs cannot be modified.',
    'Official', null]);
});

test('favourites toggle and survive a reload', async ({ page }) => {
  await openApp(page);
  await page.evaluate(async () => {
    await window.quizStorage.saveQuiz('mine', { name: 'Mine', questions: [] });
    for (const id of ['abc', 'mine', 'music', 'music']) await window.quizStorage.toggleFavorite(id);
  });
  await openApp(page, true);
  const favs = await page.evaluate(async () => Object.values(await window.quizStorage.listQuizzes())
    .filter((e) => e.isFavorite).map((e) => e.id));
  expect(favs).toEqual(['abc', 'mine']);
  expect(await page.evaluate(() => localStorage.getItem('qv_favorites'))).toBe('["abc","mine"]');
});

test('restores the active pack after a reload, and falls back when it was deleted', async ({ page }) => {
  await openApp(page);
  const defaultName = await page.evaluate(() => window.ActivePack.name);
  expect(defaultName).toBe(await page.evaluate(() =>
    (window.QuorvaneGeneratedPacks as Record<string, { name: string }>).default.name));

  await page.evaluate(async () => {
    await window.quizStorage.saveQuiz('spidey', { name: 'Spider-Man Quiz',
      questions: [{ round: 1, type: 'text', question: 'Q', answer: 'A', media: '' }] });
    await window.loadQuizPackById('spidey');
  });
  expect(await page.evaluate(() => window.ActivePack.name)).toBe('Spider-Man Quiz');
  await openApp(page, true);
  expect(await page.evaluate(() => window.ActivePack.name)).toBe('Spider Man Quiz');

  await page.evaluate(() => window.quizStorage.deleteQuiz('spidey'));
  await openApp(page, true);
  expect(await page.evaluate(() => [window.ActivePack.name, localStorage.getItem('triviaNight.activePackId')]))
    .toEqual([defaultName, 'spidey']);
});

test('a library that cannot open shows the start-up error banner', async ({ page }) => {
  await page.addInitScript(() => {
    IDBFactory.prototype.open = function open() {
      throw new DOMException('The database is unavailable.', 'UnknownError');
    };
  });
  await openApp(page);
  expect(await page.evaluate(() => document.documentElement.dataset.startup)).toBe('failed');
  const banner = page.locator('#initializationError');
  await expect(banner).toBeVisible();
  const text = (await banner.textContent())!;
  expect(text.split('\n').slice(0, 3)).toEqual(['Initialization Error:', '{}',
    'Message: The database is unavailable.']);
  expect(text).toContain('\nStack: ');
  await page.screenshot({ path: 'test-results/library-init-error.png' });
});

test('a pack picked for play fills the setup screen', async ({ page }) => {
  await openApp(page);
  await page.evaluate(async () => {
    // A tiny 16:9 cover drawn on a canvas, stored as the browser store keeps picked pictures.
    const canvas = document.createElement('canvas');
    canvas.width = 160;
    canvas.height = 90;
    const ctx = canvas.getContext('2d')!;
    ctx.fillStyle = '#2b6cb0';
    ctx.fillRect(0, 0, 160, 90);
    ctx.fillStyle = '#f6e05e';
    ctx.fillRect(20, 20, 120, 50);
    // The views' cover-art rule when this build has it; a plain stand-in otherwise.
    const w = window as unknown as Record<string, unknown>;
    w.getCoverArtUrl ??= (e: { coverImage?: string }) => e.coverImage || null;
    const q = (round: number) => ({ round, type: 'text', question: 'Q', answer: 'A', media: '' });
    await window.quizStorage.saveQuiz('night', { name: 'Quiz <Night> & Co', description: 'Rounds 1 and 3 only.',
      category: '', difficulty: 'Hard', coverImage: canvas.toDataURL('image/png'), questions: [q(1), q(1), q(3)] });
    window.showScreen('setup');
    await window.loadQuizPackById('night');
  });
  const read = (id: string) => page.locator(`#${id}`).textContent();
  expect(await Promise.all(['setupQuizTitle', 'setupQuizDesc', 'setupBadgeCategory', 'setupBadgeDifficulty',
    'setupBadgeAudience', 'setupBadgeQuestions', 'questionSource', 'currentQuizName'].map(read))).toEqual([
    'Quiz <Night> & Co', 'Rounds 1 and 3 only.', '🌐 General', '📶 Hard', '👥 All Ages', '❓ 3 Qs',
    'Quiz <Night> & Co loaded — 3 questions across 3 rounds', 'Quiz <Night> & Co',
  ]);
  await expect(page.locator('#setupCoverImg')).toBeVisible();
  await expect(page.locator('#setupCoverPlaceholder')).toBeHidden();
  expect(await page.locator('#themeSelect').inputValue()).toBe('auto');
  expect(await page.evaluate(() => localStorage.getItem('triviaNight.activePackId'))).toBe('night');
  await page.screenshot({ path: 'test-results/library-setup.png' });
});

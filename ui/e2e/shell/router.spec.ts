import { expect, test } from '@playwright/test';
import { calls, contentScrollTop, displayed, scrollsToTop, setPreview, installProbes, navigate, navigated, openApp, pageErrors, scrollContentDown } from './helpers';

const SCREENS = ['home', 'library', 'studioLibrary', 'discover', 'settings', 'help', 'setup', 'welcome', 'splash',
  'question', 'break', 'answers', 'final', 'scoreEntry', 'creator'];
const QUIZ_LAYOUT = new Set(['setup', 'welcome', 'splash', 'question', 'break', 'answers', 'final', 'scoreEntry']);
const NAV_ROUTES = new Set(['home', 'library', 'discover', 'studioLibrary', 'help', 'settings']);
const ABANDON = 'You have an active quiz running. Are you sure you want to exit to the main menu?';

test.beforeEach(async ({ page }) => {
  await openApp(page);
  await installProbes(page);
});

test.afterEach(async ({ page }) => {
  expect(pageErrors(page)).toEqual([]);
});

test('every screen gets its chrome, its sidebar highlight and its notice', async ({ page }) => {
  const questions: string[] = [];
  page.on('dialog', (dialog) => { questions.push(dialog.message()); void dialog.accept(); });
  for (const screen of SCREENS) {
    expect(await navigate(page, screen)).toBe(true);
    const state = await page.evaluate(() => {
      const shown = (el: Element | null) => !!el && getComputedStyle(el).display !== 'none';
      return {
        active: document.body.dataset.activeScreen,
        router: window.AppRouter.activeScreen,
        visible: [...document.querySelectorAll('.main-content > .screen')].filter((s) => shown(s)).map((s) => s.id),
        activeClass: [...document.querySelectorAll('.screen.active')].map((s) => s.id),
        sidebar: shown(document.querySelector('.sidebar')),
        topbar: shown(document.querySelector('.topbar')),
        hostConsole: shown(document.getElementById('topbarHostConsoleTitle')),
        currentQuiz: shown(document.getElementById('topbarCurrentQuizContainer')),
        footer: shown(document.getElementById('navigation')),
        highlighted: [...document.querySelectorAll('.nav-item.active')].map((a) => (a as HTMLElement).dataset.route),
      };
    });
    expect(state, screen).toEqual({
      active: screen,
      router: screen,
      visible: [`${screen}Screen`],
      activeClass: [`${screen}Screen`],
      sidebar: !QUIZ_LAYOUT.has(screen),
      topbar: QUIZ_LAYOUT.has(screen),
      hostConsole: screen === 'setup',
      currentQuiz: screen !== 'setup',
      footer: screen === 'question',
      highlighted: NAV_ROUTES.has(screen) ? [screen] : [],
    });
  }
  // Only the step from the last running-quiz screen (scoreEntry) to the studio asks.
  expect(questions).toEqual([ABANDON]);
  expect((await navigated(page))).toEqual(SCREENS);
  const counted = await calls(page);
  expect(counted).toMatchObject({
    updateTheme: SCREENS.length, renderLibrary: 1, renderHomeLibrary: 1, renderStudioLibrary: 1,
    bindSelector: 1, 'Fireworks.start': 1, stopTimer: 1,
  });
  // Stopped on every switch but the one to final, plus once when the run was abandoned.
  expect(counted['Fireworks.stop']).toBe(SCREENS.length - 1 + 1);
});

test('sidebar entries navigate without following their links', async ({ page }) => {
  for (const route of ['library', 'discover', 'studioLibrary', 'help', 'settings', 'home']) {
    await page.locator(`.nav-item[data-route="${route}"]`).click();
    await expect(page.locator('body')).toHaveAttribute('data-active-screen', route);
    await expect(page.locator('.nav-item.active')).toHaveAttribute('data-route', route);
    await expect(page.locator('.nav-item[aria-current="page"]')).toHaveAttribute('data-route', route);
  }
  expect(new URL(page.url()).hash).toBe('');
});

test.describe('running quiz', () => {
  test.beforeEach(async ({ page }) => {
    await page.evaluate(() => {
      // The page's one audio player, made to look as if it were playing.
      const audio = document.getElementById('audioPlayer') as HTMLAudioElement;
      let paused = false;
      Object.defineProperty(audio, 'paused', { configurable: true, get: () => paused });
      audio.pause = () => { paused = true; (window as unknown as { __paused: number }).__paused++; };
      (window as unknown as { __paused: number }).__paused = 0;
    });
    expect(await navigate(page, 'question')).toBe(true);
  });

  test('moves between quiz screens and back to setup without asking', async ({ page }) => {
    let asked = 0;
    page.on('dialog', (dialog) => { asked++; void dialog.dismiss(); });
    for (const screen of ['answers', 'final', 'scoreEntry', 'question', 'splash', 'break', 'welcome', 'setup', 'home']) {
      expect(await navigate(page, screen), screen).toBe(true);
    }
    expect(asked).toBe(0);
    expect(await calls(page)).not.toHaveProperty('stopTimer');
  });

  for (const target of ['home', 'library', 'creator']) {
    test(`Cancel on the way to ${target} leaves the question screen exactly as it was`, async ({ page }) => {
      const questions: string[] = [];
      page.on('dialog', (dialog) => { questions.push(`${dialog.type()}: ${dialog.message()}`); void dialog.dismiss(); });
      const before = await calls(page);
      expect(await navigate(page, target)).toBe(false);
      expect(questions).toEqual([`confirm: ${ABANDON}`]);
      await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'question');
      expect(await displayed(page, ['#questionScreen', '#navigation', '.topbar', '.sidebar']))
        .toEqual([true, true, true, false]);
      expect(await navigated(page)).toEqual(['question']);
      expect(await calls(page)).toEqual(before);
      expect(await page.evaluate(() => (window as unknown as { __paused: number }).__paused)).toBe(0);
    });
  }

  test('OK stops the fireworks, the timer and the playing audio, then switches', async ({ page }) => {
    page.on('dialog', (dialog) => void dialog.accept());
    const before = await calls(page);
    expect(await navigate(page, 'library')).toBe(true);
    await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'library');
    const after = await calls(page);
    expect(after.stopTimer).toBe(1);
    expect(after['Fireworks.stop']).toBe((before['Fireworks.stop'] ?? 0) + 2);
    expect(await page.evaluate(() => (window as unknown as { __paused: number }).__paused)).toBe(1);
  });

  test('leaving the studio preview is not a quiz run', async ({ page }) => {
    let asked = 0;
    page.on('dialog', (dialog) => { asked++; void dialog.dismiss(); });
    await setPreview(page, true);
    expect(await navigate(page, 'question')).toBe(true);
    expect(await displayed(page, ['#questionScreen', '#navigation'])).toEqual([true, false]);
    expect(await navigate(page, 'creator', true)).toBe(true);
    expect(asked).toBe(0);
  });
});

test.describe('unsaved studio changes', () => {
  test.beforeEach(async ({ page }) => {
    expect(await navigate(page, 'creator')).toBe(true);
    // A typed name is an unsaved change with its draft record.
    await page.locator('#creatorQuizName').fill('Draft');
    await page.locator('#creatorQuizName').blur();
    await scrollContentDown(page);
  });

  const draft = (page: import('@playwright/test').Page) => page.evaluate(() => {
    const raw = localStorage.getItem('triviaNight.creatorDraft');
    return raw === null ? null : (JSON.parse(raw) as { name: string }).name;
  });
  const dialog = (page: import('@playwright/test').Page) => page.locator('#confirmationModalOverlay');

  test('"Stay and save" keeps the editor and its changes', async ({ page }) => {
    expect(await navigate(page, 'home')).toBe(false);
    await expect(dialog(page)).toBeVisible();
    await expect(page.locator('#confirmationModalTitle')).toHaveText('Unsaved quiz changes');
    await expect(page.locator('#confirmationModalMessage')).toHaveText(
      'You have unsaved quiz changes. If you leave now, those changes will be lost.');
    await expect(page.locator('#confirmationModalConfirmBtn')).toHaveText('Leave without saving');
    await expect(page.locator('#confirmationModalCancelBtn')).toHaveText('Stay and save');
    await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'creator');
    await page.locator('#confirmationModalCancelBtn').click();
    await expect(dialog(page)).toBeHidden();
    await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'creator');
    expect(await draft(page)).toBe('Draft');
    await expect(page.locator('#creatorQuizName')).toHaveValue('Draft');
    expect(await navigated(page)).toEqual(['creator']);
    expect(await scrollsToTop(page)).toBe(0);
  });

  for (const skipScroll of [true, false]) {
    test(`"Leave without saving" discards and completes the switch (skipScroll ${skipScroll})`, async ({ page }) => {
      expect(await navigate(page, 'library', skipScroll)).toBe(false);
      await page.locator('#confirmationModalConfirmBtn').click();
      await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'library');
      expect(await draft(page)).toBeNull();
      expect(await navigated(page)).toEqual(['creator', 'library']);
      expect(await scrollsToTop(page)).toBe(skipScroll ? 0 : 1);
      if (skipScroll) expect(await contentScrollTop(page)).toBe(600);
      else await expect.poll(() => contentScrollTop(page)).toBe(0);
    });
  }

  test('without changes, or into the preview, the editor is left at once', async ({ page }) => {
    await setPreview(page, true);
    expect(await navigate(page, 'question')).toBe(true);
    await setPreview(page, false);
    page.on('dialog', (d) => void d.accept());
    expect(await navigate(page, 'creator')).toBe(true);
    // Discarded work leaves nothing to ask about.
    expect(await navigate(page, 'home')).toBe(false);
    await page.locator('#confirmationModalConfirmBtn').click();
    await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'home');
    expect(await navigate(page, 'creator')).toBe(true);
    expect(await navigate(page, 'studioLibrary')).toBe(true);
    await expect(dialog(page)).toBeHidden();
    await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'studioLibrary');
  });

  test('re-navigating to the editor itself does not ask', async ({ page }) => {
    expect(await navigate(page, 'creator')).toBe(true);
    await expect(dialog(page)).toBeHidden();
  });
});

test('the help screen holds the one help guide body', async ({ page }) => {
  await expect(page.locator('.help-modal-body')).toHaveCount(1);
  await expect(page.locator('#helpOverlay .help-modal-body')).toHaveCount(1);
  await navigate(page, 'help');
  await expect(page.locator('#helpScreenContainer > .help-modal-body')).toHaveCount(1);
  await expect(page.locator('.help-modal-body')).toHaveCount(1);
  await expect(page.locator('#helpScreen .help-tab-btn')).toHaveText([
    'Page Control Guide', 'Quiz Creator Field Guide', 'Importing Packs & CSVs', 'Keyboard Shortcuts']);
  await navigate(page, 'help');
  await expect(page.locator('.help-modal-body')).toHaveCount(1);
});

test('a failing hook never stops the switch; a screen without a view just switches', async ({ page }) => {
  await page.evaluate(() => {
    const hooks = window.AppRouter.hooks;
    hooks.views.on((screen) => {
      if (screen === 'library') throw new Error('boom');
      return screen === 'home' ? Promise.reject(new Error('later boom')) : undefined;
    });
    hooks.screenShown.on(() => { throw new Error('theme boom'); });
    hooks.screenShown.on(() => Promise.reject(new Error('fireworks boom')));
  });
  for (const screen of ['library', 'home', 'discover', 'final', 'setup']) {
    expect(await navigate(page, screen)).toBe(true);
    await expect(page.locator('body')).toHaveAttribute('data-active-screen', screen);
  }
  expect(await navigated(page)).toEqual(['library', 'home', 'discover', 'final', 'setup']);
});

test('navigating to the active screen re-renders and scrolls to the top unless told not to', async ({ page }) => {
  await navigate(page, 'library');
  await scrollContentDown(page);
  expect(await navigate(page, 'library', true)).toBe(true);
  expect(await scrollsToTop(page)).toBe(0);
  expect(await contentScrollTop(page)).toBe(600);
  expect(await navigate(page, 'library')).toBe(true);
  expect(await scrollsToTop(page)).toBe(1);
  await expect.poll(() => contentScrollTop(page)).toBe(0);
  expect((await calls(page)).renderLibrary).toBe(3);
});

test('showScreen is the same operation', async ({ page }) => {
  expect(await page.evaluate(() => window.showScreen('settings'))).toBe(true);
  expect(await displayed(page, ['#settingsScreen', '#homeScreen'])).toEqual([true, false]);
  expect((await calls(page)).bindSelector).toBe(1);
});

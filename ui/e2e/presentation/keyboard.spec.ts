// The presentation's keyboard table.
import { expect, test, type Page } from '@playwright/test';
import {
  activeScreen, installClock, openWithPack, pauseClock, setTimerMode, stubResults, textQuestions,
} from './helpers';

const fullscreen = (page: Page) => page.evaluate(() => document.body.classList.contains('fullscreen'));

/** Records, after the app's handler, whether each key's default action was suppressed. */
async function watchDefaults(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __defaults: string[] };
    w.__defaults = [];
    window.addEventListener('keydown', (e) => w.__defaults.push(`${e.key}:${e.defaultPrevented}`));
  });
}
const defaults = (page: Page) => page.evaluate(() => (window as unknown as { __defaults: string[] }).__defaults.splice(0));

test('F types into a text field but toggles full screen from a number field or the page', async ({ page }) => {
  await openWithPack(page, textQuestions(1, 2));
  await page.evaluate(() => {
    if (!document.getElementById('teamNameInput')) {
      const input = document.createElement('input');
      input.type = 'text';
      input.id = 'teamNameInput';
      document.querySelector('.setup-teams')?.append(input);
    }
  });
  await page.locator('#teamNameInput').focus();
  await page.keyboard.type('Fab');
  await expect(page.locator('#teamNameInput')).toHaveValue('Fab');
  expect(await fullscreen(page)).toBe(false);

  await setTimerMode(page, '30', '1');
  await page.locator('#timerSecondsInput').focus();
  await page.keyboard.press('f');
  expect(await fullscreen(page)).toBe(true);
  await expect(page.locator('#timerSecondsInput')).toHaveValue('30');
  await expect(page.locator('#fullscreenButton')).toHaveText('⛶ Exit full screen');
  // Every other shortcut stays off inside any field, number fields included.
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await expect(page.locator('#questionScreen')).toBeVisible();
  await page.evaluate(() => {
    const probe = document.createElement('input');
    probe.type = 'number';
    probe.id = 'probe';
    document.getElementById('questionScreen')?.append(probe);
  });
  await page.locator('#probe').focus();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('p');
  await expect(page.locator('#qsQuestionNum')).toHaveText('1');
  await expect(page.locator('#timerPlayPauseBtn')).toHaveText('⏸');
  await page.keyboard.press('F');
  expect(await fullscreen(page)).toBe(false);
  await expect(page.locator('#fullscreenButton')).toHaveText('⛶ Full screen');
});

test('full screen removes the topbar on every presentation screen until F', async ({ page }) => {
  await openWithPack(page, textQuestions(1, 1));
  await stubResults(page);
  await page.click('#fullscreenButton');
  for (const name of ['setup', 'welcome', 'splash', 'question', 'break', 'answers', 'scoreEntry', 'final']) {
    await page.evaluate((n) => window.showScreen(n), name);
    await expect(page.locator('.topbar')).toBeHidden();
  }
  await page.evaluate(() => window.showScreen('question'));
  await expect(page.locator('.nav-hints')).toBeHidden();
  await page.keyboard.press('f');
  await expect(page.locator('.topbar')).toBeVisible();
  await expect(page.locator('.nav-hints')).toBeVisible();
});

test('manual mode: Space does nothing on a question, even on a focused button; arrows move at once', async ({ page }) => {
  await openWithPack(page, textQuestions(1, 4));
  await page.click('#runQuizButton');
  await page.click('#startButton');
  // The hints name only what the keys do here: no pausing without a timer.
  await expect(page.locator('.nav-hints')).toHaveText('← → move · F full screen');
  await watchDefaults(page);
  await page.keyboard.press('Space');
  await expect(page.locator('#qsQuestionNum')).toHaveText('1');
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#qsQuestionNum')).toHaveText('2');
  await page.keyboard.press('ArrowLeft');
  await expect(page.locator('#qsQuestionNum')).toHaveText('1');
  await page.keyboard.press('x');
  // A click leaves the focus on the navigation button; Space must not press it again.
  await page.click('#nextButton');
  await expect(page.locator('#qsQuestionNum')).toHaveText('2');
  await page.locator('#previousButton').focus();
  await page.keyboard.press('Space');
  await page.locator('#nextButton').focus();
  await page.keyboard.press('Space');
  await expect(page.locator('#qsQuestionNum')).toHaveText('2');
  expect(await activeScreen(page)).toBe('question');
  expect(await defaults(page)).toEqual([' :true', 'ArrowRight:false', 'ArrowLeft:false', 'x:false', ' :true', ' :true']);
});

test('timer mode: P and Space pause on a question, skip or pause on the splash, all suppressed', async ({ page }) => {
  await installClock(page);
  await openWithPack(page, textQuestions(1, 3));
  await pauseClock(page);
  await setTimerMode(page, '30', '3');
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await page.locator('body').focus();
  await watchDefaults(page);
  await page.keyboard.press('p');
  await expect(page.locator('#splashCountdownText')).toHaveClass(/paused/);
  await page.keyboard.press('Space');
  expect(await activeScreen(page)).toBe('question');
  await expect(page.locator('.nav-hints')).toHaveText('← → move · Space or P pause · F full screen');
  await page.keyboard.press('Space');
  await expect(page.locator('#timerPlayPauseBtn')).toHaveText('▶');
  await page.keyboard.press('P');
  await expect(page.locator('#timerPlayPauseBtn')).toHaveText('⏸');
  await page.keyboard.press('ArrowRight');
  expect(await activeScreen(page)).toBe('question');
  await page.click('#nextButton');
  await page.keyboard.press('ArrowRight');
  expect(await activeScreen(page)).toBe('question');
  expect(await defaults(page)).toEqual(['p:true', ' :true', ' :true', 'P:true', 'ArrowRight:false', 'ArrowRight:true']);
});

test('answers screen: Space and → reveal while the reveal button shows, then continue', async ({ page }) => {
  await openWithPack(page, [...textQuestions(1, 2), ...textQuestions(2, 1)]);
  await page.evaluate(() => window.showAnswers());
  await watchDefaults(page);
  const hidden = () => page.locator('#answersList .hidden-answer').count();
  expect(await hidden()).toBe(2);
  await page.keyboard.press('Space');
  expect(await hidden()).toBe(1);
  await page.keyboard.press('ArrowRight');
  expect(await hidden()).toBe(0);
  await expect(page.locator('#revealNextButton')).toBeHidden();
  await page.keyboard.press('Space');
  expect(await activeScreen(page)).toBe('question');
  await expect(page.locator('#qsRoundNum')).toHaveText('2');
  expect(await defaults(page)).toEqual([' :true', 'ArrowRight:true', ' :true']);
});

test('during a preview only F and Escape act', async ({ page }) => {
  await installClock(page);
  await openWithPack(page, textQuestions(1, 2));
  await pauseClock(page);
  await setTimerMode(page, '30', '3');
  await page.evaluate(() => window.startPreviewMode(0, { round: 2, type: 'text', question: 'Preview', answer: 'a' }));
  await page.locator('body').focus();
  for (const key of ['p', 'Space', 'ArrowRight', 'ArrowLeft']) await page.keyboard.press(key);
  await expect(page.locator('#timerPlayPauseBtn')).toHaveText('⏸');
  await expect(page.locator('#questionText')).toHaveText('Preview');
  expect(await activeScreen(page)).toBe('question');
  await page.keyboard.press('f');
  expect(await fullscreen(page)).toBe(true);
  await page.keyboard.press('f');
  await page.evaluate(() => window.openHelp());
  await page.clock.runFor(20);
  await expect(page.locator('#helpOverlay')).toHaveClass(/visible/);
  await page.keyboard.press('Escape');
  await page.clock.runFor(250);
  await expect(page.locator('#helpOverlay')).toBeHidden();
});

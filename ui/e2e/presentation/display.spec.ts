// The question display: counters, dots, badge, choices, pictures, the audio player and the preview.
import { expect, test, type Page } from '@playwright/test';
import { FIXTURES, activeScreen, openWithPack, routeFixtures, setTimerMode, type TestQuestion } from './helpers';

/** Waits for the screen and card entrance animations (the finite ones) to end. */
async function settled(page: Page): Promise<void> {
  await page.evaluate(() => Promise.all(document.getAnimations()
    .filter((a) => a.effect?.getTiming().iterations !== Infinity)
    .map((a) => a.finished.catch(() => undefined))));
}

async function showAll(page: Page, questions: TestQuestion[]): Promise<void> {
  await routeFixtures(page);
  await openWithPack(page, questions);
  await page.click('#runQuizButton');
  await page.click('#startButton');
}

test('counters, accessible labels and progress dots follow the position', async ({ page }) => {
  await showAll(page, [
    { round: 2, type: 'text', category: 'x', question: 'q1', answer: 'a' },
    { round: 2, type: 'text', category: 'x', question: 'q2', answer: 'a' },
    { round: 2, type: 'text', category: 'x', question: 'q3', answer: 'a' },
  ]);
  // Round 1 is empty: open round 2 directly.
  await page.evaluate(() => { window.PresentationState.currentRound = 1; window.renderQuestion(false); });
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#qsRoundNum')).toHaveText('2');
  await expect(page.locator('#qsQuestionNum')).toHaveText('2');
  await expect(page.locator('#qsQuestionTotal')).toHaveText('3');
  await expect(page.locator('#questionRoundHeader')).toHaveAttribute('aria-label', 'Round 2, Question 2 of 3');
  const dots = page.locator('#progressDots .qs-dot');
  await expect(dots).toHaveCount(3);
  expect(await dots.evaluateAll((els) => els.map((e) => e.className))).toEqual([
    'qs-dot qs-dot--done', 'qs-dot qs-dot--active', 'qs-dot']);
  await expect(page.locator('#progressDots')).toHaveAttribute('aria-valuenow', '2');
  await expect(page.locator('#progressDots')).toHaveAttribute('aria-valuemax', '3');
  await expect(page.locator('#progressDots')).toHaveAttribute('role', 'progressbar');
});

test('category badge, plain question text and multiple-choice tiles', async ({ page }) => {
  await showAll(page, [
    { round: 1, type: 'mc', category: 'Earth Science', question: '<b>Bold?</b> & "quoted"', answer: 'A',
      options: { A: '<img src=x onerror="window.__pwned=1">', B: 'Two', C: '', D: 'Four' } },
    { round: 1, type: 'mc', category: '   ', question: 'No options at all', answer: 'A' },
    { round: 1, type: 'text', question: 'Plain', answer: 'a' },
  ]);
  await expect(page.locator('#qsCategoryBadge')).toBeVisible();
  await expect(page.locator('#qsCatIcon')).toHaveText('🔬');
  await expect(page.locator('#questionCategoryBadge')).toHaveText('Earth Science');
  await expect(page.locator('#questionText')).toHaveText('<b>Bold?</b> & "quoted"');
  await expect(page.locator('#qsTypeHint')).toBeHidden();
  const tiles = page.locator('#mcOptions .qs-mc-option');
  expect(await tiles.evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.choice))).toEqual(['A', 'B', 'C', 'D']);
  await expect(page.locator('#mcOptions .qs-mc-letter')).toHaveText(['A', 'B', 'C', 'D']);
  await expect(page.locator('#mcOptions .qs-mc-text')).toHaveText(['<img src=x onerror="window.__pwned=1">', 'Two', '', 'Four']);
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  // Two columns, A and B above C and D.
  await settled(page);
  const [a, b, c] = await Promise.all([0, 1, 2].map((i) => tiles.nth(i).boundingBox()));
  expect(a!.y).toBe(b!.y);
  expect(c!.y).toBeGreaterThan(a!.y);
  await page.setViewportSize({ width: 760, height: 800 });
  const [a2, b2] = await Promise.all([0, 1].map((i) => tiles.nth(i).boundingBox()));
  expect(b2!.y).toBeGreaterThan(a2!.y);
  expect(a2!.x).toBe(b2!.x);

  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#qsCategoryBadge')).toBeHidden();
  await expect(page.locator('#mcOptions')).toBeVisible();
  await expect(tiles).toHaveCount(0);
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#mcOptions')).toBeHidden();
  await expect(page.locator('#questionScreen')).toHaveAttribute('data-question-type', 'text');
});

test('a picture shows, and one that cannot load shows the unavailable box, never its file name', async ({ page }) => {
  await showAll(page, [
    { round: 1, type: 'image', category: 'Art', question: 'Pattern?', answer: 'a', media: `${FIXTURES}picture.png` },
    { round: 1, type: 'image', category: 'Art', question: 'Missing?', answer: 'a', media: `${FIXTURES}My%20Photo.png` },
    { round: 1, type: 'image', category: 'Art', question: 'No media?', answer: 'a' },
  ]);
  await expect(page.locator('#questionScreen')).toHaveAttribute('data-question-type', 'image');
  const img = page.locator('#mediaArea img');
  await expect(img).toHaveAttribute('alt', 'Question image');
  await expect.poll(() => img.evaluate((el) => (el as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);
  // Picture layout: the picture on the left, the text on the right.
  const [pic, text] = await Promise.all([img.boundingBox(), page.locator('#questionText').boundingBox()]);
  expect(pic!.x + pic!.width).toBeLessThanOrEqual(text!.x);
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#mediaArea .qs-media-unavailable-title')).toHaveText('Image Unavailable');
  // A picture's name can give its answer away: the room's screen never shows it.
  await expect(page.locator('#mediaArea')).not.toContainText('Photo');
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#mediaArea .qs-media-unavailable-title')).toHaveText('Image Unavailable');
  await expect(page.locator('#mediaArea')).not.toContainText('No file specified');
});

test('pictures and clips named by an outside address show as unavailable and are never requested', async ({ page, baseURL }) => {
  const outside: string[] = [];
  page.on('request', (r) => {
    if (!r.url().startsWith(baseURL!) && !/^(data|blob):/.test(r.url())) outside.push(r.url());
  });
  await page.route('http://127.0.0.1:9/**', (route) => { outside.push(route.request().url()); return route.abort(); });
  await showAll(page, [
    { round: 1, type: 'image', category: 'Art', question: 'Web?', answer: 'a', media: 'https://example.com/spy.png' },
    { round: 1, type: 'image', category: 'Art', question: 'Loopback?', answer: 'a', media: 'http://127.0.0.1:9/spy.png' },
    { round: 1, type: 'music', category: 'Music', question: 'Web clip?', answer: 'a', media: '//example.com/spy.wav' },
    { round: 1, type: 'image', category: 'Art', question: 'Script?', answer: 'a', media: 'javascript:alert(1)' },
  ]);
  await expect(page.locator('#mediaArea .qs-media-unavailable-title')).toHaveText('Image Unavailable');
  await expect(page.locator('#mediaArea')).not.toContainText('spy');
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#mediaArea .qs-media-unavailable-title')).toHaveText('Image Unavailable');
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#audioHintText')).toHaveText('⚠️ Audio Unavailable: spy.wav');
  await page.click('#audioPlayPauseBtn');
  await expect(page.locator('#toast')).toHaveText("Audio clip 'spy.wav' is unavailable.");
  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#mediaArea .qs-media-unavailable-title')).toHaveText('Image Unavailable');
  await expect(page.locator('#mediaArea img')).toHaveCount(0);
  expect(await page.evaluate(() => (document.getElementById('audioPlayer') as HTMLAudioElement).hasAttribute('src'))).toBe(false);
  expect(outside).toEqual([]);
});

test('the audio player plays and pauses, keeps its mute, and names missing and failed clips', async ({ page }) => {
  await showAll(page, [
    { round: 1, type: 'music', category: 'Music', question: 'Listen', answer: 'a', media: `${FIXTURES}long.wav` },
    { round: 1, type: 'music', category: 'Music', question: 'Nothing', answer: 'a', media: '' },
    { round: 1, type: 'music', category: 'Music', question: 'Broken', answer: 'a', media: `${FIXTURES}lost%20clip.mp3` },
  ]);
  await expect(page.locator('#musicControls')).toBeVisible();
  await expect(page.locator('#musicControls .qs-wave-bar')).toHaveCount(24);
  expect(await page.locator('#musicControls .qs-wave-bar').evaluateAll((els) => els.map((e) => (e as HTMLElement).style.height)))
    .toEqual([30, 50, 40, 70, 60, 80, 55, 90, 75, 60, 85, 40, 50, 65, 80, 50, 95, 70, 85, 60, 40, 75, 50, 30].map((h) => `${h}%`));
  await expect(page.locator('#audioHintText')).toHaveText('Play the clip when your teams are ready.');
  await expect(page.locator('#audioDuration')).toHaveText('0:30');
  await expect(page.locator('#timerContainer')).toBeHidden();
  await page.click('#audioPlayPauseBtn');
  await expect(page.locator('#audioPlayPauseBtn')).toHaveText('⏸');
  await expect(page.locator('#musicControls .qs-wave-bar--active').first()).toBeVisible();
  await page.click('#audioMuteBtn');
  await expect(page.locator('#audioMuteBtn')).toHaveText('🔇');
  await page.click('#audioPlayPauseBtn');
  await expect(page.locator('#audioPlayPauseBtn')).toHaveText('▶');

  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#audioHintText')).toHaveText('⚠️ Audio File Missing: No file specified');
  await expect(page.locator('#audioHintText')).toHaveCSS('color', 'rgb(239, 68, 68)');
  await expect(page.locator('#musicControls .qs-audio-player-row')).toHaveCSS('opacity', '0.45');
  await expect(page.locator('#musicControls .qs-wave-bar--active')).toHaveCount(0);
  await expect(page.locator('#audioCurrentTime')).toHaveText('0:00');
  await page.click('#audioPlayPauseBtn');
  await expect(page.locator('#toast')).toHaveText("Audio clip 'No file specified' is unavailable.");
  expect(await page.evaluate(() => (document.getElementById('audioPlayer') as HTMLAudioElement).hasAttribute('src'))).toBe(false);

  await page.keyboard.press('ArrowRight');
  await expect(page.locator('#audioHintText')).toHaveText('⚠️ Audio Unavailable: lost clip.mp3');
  await page.click('#audioPlayPauseBtn');
  await expect(page.locator('#toast')).toHaveText("Audio clip 'lost clip.mp3' is unavailable.");
  // The mute set on the first clip lasts.
  await expect(page.locator('#audioMuteBtn')).toHaveText('🔇');
  expect(await page.evaluate(() => (document.getElementById('audioPlayer') as HTMLAudioElement).muted)).toBe(true);

  // Leaving a clip question drops its source.
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await expect(page.locator('#audioHintText')).toHaveText('Play the clip when your teams are ready.');
  await expect(page.locator('#musicControls .qs-audio-player-row')).toHaveCSS('opacity', '1');
  await page.keyboard.press('ArrowRight');
  await page.evaluate(() => window.returnToStart());
  expect(await page.evaluate(() => (document.getElementById('audioPlayer') as HTMLAudioElement).hasAttribute('src'))).toBe(false);
});

test('the timer and the wait message appear without moving the question', async ({ page }) => {
  const questions: TestQuestion[] = [{ round: 1, type: 'text', category: 'History', question: 'Same place?', answer: 'a' }];
  await showAll(page, questions);
  await settled(page);
  const manual = await page.locator('#questionText').boundingBox();
  await page.evaluate(() => window.showScreen('setup'));
  await setTimerMode(page, '30', '1');
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await expect(page.locator('#timerContainer')).toBeVisible();
  await settled(page);
  expect(await page.locator('#questionText').boundingBox()).toEqual(manual);
});

test('a preview shows one studio question as round 1, question 1 of 1, and Exit Preview restores everything', async ({ page }) => {
  await openWithPack(page, [
    { round: 1, type: 'text', question: 'Pack question', answer: 'a' },
    { round: 2, type: 'text', question: 'Second', answer: 'a' },
  ]);
  const row = { round: 3, type: 'mc', category: 'Science', question: 'Studio draft', answer: 'B',
    options: { A: 'One', B: 'Two', C: 'Three', D: 'Four' } };
  await page.evaluate((row) => {
    // Stands in for the studio's rows.
    const rows = [row, row];
    (window as unknown as { __rows: unknown[] }).__rows = rows;
    window.registerStudioRows((i) => rows[i] as never);
    window.showScreen('creator');
    window.startPreviewMode(1);
  }, row);
  expect(await activeScreen(page)).toBe('question');
  await expect(page.locator('#splashScreen')).toBeHidden();
  await expect(page.locator('#questionText')).toHaveText('Studio draft');
  await expect(page.locator('#qsRoundNum')).toHaveText('1');
  await expect(page.locator('#qsQuestionNum')).toHaveText('1');
  await expect(page.locator('#qsQuestionTotal')).toHaveText('1');
  await expect(page.locator('#progressDots .qs-dot')).toHaveCount(1);
  await expect(page.locator('#navigation')).toBeHidden();
  await expect(page.locator('#exitPreviewBtn')).toHaveText('❌ Exit Preview');
  await expect(page.locator('#returnToStartButton')).toBeHidden();
  await expect(page.locator('#helpButton')).toBeHidden();
  // The studio's own row is left as it was.
  expect(await page.evaluate(() => (window as unknown as { __rows: Array<{ round: number }> }).__rows[1].round)).toBe(3);

  await page.click('#exitPreviewBtn');
  expect(await activeScreen(page)).toBe('creator');
  await expect(page.locator('#exitPreviewBtn')).toHaveAttribute('hidden', '');
  for (const id of ['#aboutButton', '#helpButton', '#returnToStartButton', '#fullscreenButton']) {
    await expect(page.locator(id)).not.toHaveAttribute('hidden');
  }
  expect(await page.evaluate(() => window.PresentationState.isPreviewMode)).toBe(false);
  expect(await page.evaluate(() => window.roundQuestions(0).map((q) => q.question))).toEqual(['Pack question']);

  // A second preview reuses the same exit button; Home ends it without a question.
  await page.evaluate(() => window.startPreviewMode(0));
  await expect(page.locator('#exitPreviewBtn')).toHaveCount(1);
  let asked = false;
  page.on('dialog', (d) => { asked = true; void d.dismiss(); });
  await page.evaluate(() => window.returnToStart());
  expect(asked).toBe(false);
  expect(await activeScreen(page)).toBe('home');
  expect(await page.evaluate(() => window.totalRounds())).toBe(2);
});

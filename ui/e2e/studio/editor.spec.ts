// The studio editor in a plain browser (IndexedDB store): opens, row editing, media paths,
// preview, and the router's question on leaving.
import { expect, test } from '@playwright/test';
import {
  DRAFT_KEY, card, cardField, confirmDialog, draftRows, file, openApp, openCard, openNew, pageErrors, questionsTab, seed,
  status, stored, toStudio,
} from './helpers';

const STORED = {
  id: 'pub-night', name: 'Pub Night', author: 'Sam', packVersion: '2.1.0', category: 'Pub', difficulty: 'Very Hard',
  audience: 'Adults', theme: 'neon-stage', description: 'Six rounds.', tags: ['beer', 'fun'],
  questions: [
    { round: 2, type: 'mc', category: 'Geo', question: 'Largest ocean?', answer: 'B', media: '',
      options: { A: 'Atlantic', B: 'Pacific', C: 'Indian', D: 'Arctic' } },
    { round: 3, type: 'image', category: 'Art', question: 'Who painted it?', answer: 'Monet',
      media: 'assets/packs/media/x/pic.png' },
  ],
};

test.beforeEach(async ({ page }) => {
  await openApp(page);
});

test.afterEach(async ({ page }) => {
  expect(pageErrors(page)).toEqual([]);
});

const detailValues = (page: import('@playwright/test').Page) => page.evaluate(() => Object.fromEntries(
  ['creatorQuizName', 'creatorAuthor', 'creatorPackId', 'creatorPackVersion', 'creatorCategory', 'creatorDifficulty',
    'creatorAudience', 'creatorThemeSelect', 'creatorDescription', 'creatorTags']
    .map((id) => [id, (document.getElementById(id) as HTMLInputElement).value])));

test('New, Edit and Copy fill the details, rows and status as each open should', async ({ page }) => {
  await seed(page, [STORED]);
  await openNew(page);
  await expect(status(page)).toHaveText('✏️ New pack — configure details & add questions');
  expect(await detailValues(page)).toEqual({
    creatorQuizName: '', creatorAuthor: '', creatorPackId: '', creatorPackVersion: '1.0.0', creatorCategory: '',
    creatorDifficulty: 'Easy', creatorAudience: 'All Ages', creatorThemeSelect: 'quorvane-classic',
    creatorDescription: '', creatorTags: '',
  });
  await expect(page.locator('#creatorQuestionsBadge')).toHaveText('(1)');
  await questionsTab(page);
  await expect(page.locator('#creatorQuestionList .creator-card')).toHaveCount(1);
  expect([await cardField(page, 0, 'round').inputValue(), await cardField(page, 0, 'type').inputValue(),
    await cardField(page, 0, 'category').inputValue()]).toEqual(['1', 'text', 'General Knowledge']);
  // Nothing changed yet: leaving does not ask.
  await toStudio(page);
  await expect(confirmDialog(page)).toBeHidden();

  await openCard(page, 'pub-night', 'edit');
  await expect(status(page)).toHaveText('✏️ Editing "Pub Night"');
  expect(await detailValues(page)).toEqual({
    creatorQuizName: 'Pub Night', creatorAuthor: 'Sam', creatorPackId: 'pub-night', creatorPackVersion: '2.1.0',
    creatorCategory: 'Pub', creatorDifficulty: '', creatorAudience: 'Adults', creatorThemeSelect: 'neon-stage',
    creatorDescription: 'Six rounds.', creatorTags: 'beer, fun',
  });
  await expect(page.locator('#creatorHeaderPackTitle')).toHaveText('Pub Night');
  await expect(page.locator('#creatorDescCounter')).toHaveText('11/500');
  await expect(page.locator('#creatorCardPreviewContainer .pack-card-count')).toHaveText('❓ 2 Questions (2 Rounds)');
  await questionsTab(page);
  expect(await cardField(page, 1, 'media').inputValue()).toBe('media/x/pic.png');
  await expect(card(page, 0).locator('[data-block="mc"]')).toBeVisible();
  await expect(card(page, 0).locator('[data-block="answer"]')).toBeHidden();
  expect(await cardField(page, 0, 'mcAnswer').inputValue()).toBe('B');
  await toStudio(page);
  await expect(confirmDialog(page)).toBeHidden();

  await openCard(page, 'pub-night', 'copy');
  await expect(status(page)).toHaveText('📋 Copied "Pub Night" — click Save to save as new pack');
  expect(await detailValues(page)).toMatchObject({
    creatorQuizName: 'Pub Night-COPY', creatorAuthor: 'Sam', creatorPackId: '', creatorPackVersion: '1.0.0',
    creatorTags: 'beer, fun', creatorThemeSelect: 'neon-stage',
  });
  // A copy counts as unsaved from the start.
  await page.evaluate(() => window.AppRouter.navigate('studioLibrary'));
  await expect(confirmDialog(page)).toBeVisible();
  await page.locator('#confirmationModalCancelBtn').click();
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'creator');
});

test('row fields write into their rows in place; type switches keep the right answer', async ({ page }) => {
  await openNew(page);
  await questionsTab(page);
  const question = cardField(page, 0, 'question');
  await question.fill('Capital of France?');
  await cardField(page, 0, 'answer').fill('Paris');
  await question.focus();
  // Text to Multiple Choice: a free answer becomes A.
  await cardField(page, 0, 'type').selectOption('mc');
  await expect(card(page, 0).locator('[data-block="mc"]')).toBeVisible();
  await expect(card(page, 0).locator('[data-block="answer"]')).toBeHidden();
  expect(await cardField(page, 0, 'mcAnswer').inputValue()).toBe('A');
  await cardField(page, 0, 'mcAnswer').selectOption('B');
  // B survives a round trip through another type.
  await cardField(page, 0, 'type').selectOption('image');
  await expect(card(page, 0).locator('[data-block="media"]')).toBeVisible();
  expect(await cardField(page, 0, 'file').getAttribute('accept')).toBe('image/*');
  await cardField(page, 0, 'type').selectOption('music');
  expect(await cardField(page, 0, 'file').getAttribute('accept')).toBe('audio/*');
  await cardField(page, 0, 'type').selectOption('mc');
  expect(await cardField(page, 0, 'mcAnswer').inputValue()).toBe('B');
  await card(page, 0).locator('[data-letter="C"]').fill('Lyon');
  await cardField(page, 0, 'round').fill('');
  const rows = await draftRows(page);
  expect(rows?.[0]).toMatchObject({ type: 'mc', answer: 'B', round: 0, question: 'Capital of France?',
    options: { A: '', B: '', C: 'Lyon', D: '' } });
  await expect(status(page)).toHaveText('● Unsaved changes');

  // A new row takes the round of the last one.
  await cardField(page, 0, 'round').fill('3');
  await page.locator('#creatorAddQuestion').click();
  await expect(page.locator('#creatorQuestionList .creator-card')).toHaveCount(2);
  expect(await cardField(page, 1, 'round').inputValue()).toBe('3');
  await expect(card(page, 1).locator('.creator-card-title')).toHaveText('Question 2');
  await card(page, 0).locator('[data-action="delete"]').click();
  await expect(page.locator('#creatorQuestionList .creator-card')).toHaveCount(1);
  await expect(page.locator('#creatorQuestionsBadge')).toHaveText('(1)');
  await card(page, 0).locator('[data-action="delete"]').click();
  await expect(page.locator('#creatorQuestionList')).toHaveText('No questions yet. Click ➕ Add Question to get started.');
});

test('a picked file proposes its path from the pack name, then from the first row with a folder', async ({ page }) => {
  await openNew(page);
  await page.locator('#creatorQuizName').fill('Summer Fun');
  await questionsTab(page);
  await cardField(page, 0, 'type').selectOption('image');
  await cardField(page, 0, 'file').setInputFiles(file('holiday.png', 'image/png'));
  await expect(cardField(page, 0, 'media')).toHaveValue('media/summer-fun/holiday.png');
  await page.locator('#creatorAddQuestion').click();
  await cardField(page, 1, 'type').selectOption('image');
  await cardField(page, 0, 'media').fill('media/beach/holiday.png');
  await cardField(page, 1, 'file').setInputFiles(file('sun.jpg', 'image/jpeg'));
  await expect(cardField(page, 1, 'media')).toHaveValue('media/beach/sun.jpg');
  // A refused file changes nothing.
  await cardField(page, 1, 'file').setInputFiles(file('notes.txt', 'text/plain'));
  await expect(page.locator('#toast')).toHaveText("Unsupported image format '.txt'. Allowed formats: JPG, PNG, WEBP, GIF.");
  await expect(cardField(page, 1, 'media')).toHaveValue('media/beach/sun.jpg');
  // The picked file is what Test Media shows; the draft names the file it cannot keep.
  await card(page, 1).locator('[data-action="test"]').click();
  await expect(page.locator('#mediaPreviewModal .media-test-title')).toHaveText('Testing Media: media/beach/sun.jpg');
  expect(await page.locator('#mediaPreviewModal img').getAttribute('src')).toMatch(/^blob:/);
  await page.locator('#mediaPreviewModal .media-test-close').click();
  await expect(page.locator('#mediaPreviewModal')).toHaveCount(0);
  expect((await draftRows(page))?.map((r) => r._unsavedFile)).toEqual(['holiday.png', 'sun.jpg']);

  // A typed path that cannot load says so in the dialog; no path at all, in a toast.
  await page.locator('#creatorAddQuestion').click();
  await cardField(page, 2, 'type').selectOption('image');
  await card(page, 2).locator('[data-action="test"]').click();
  await expect(page.locator('#toast')).toHaveText('Please select a file or enter a valid file path first.');
  await cardField(page, 2, 'media').fill('media/none/missing.png');
  await card(page, 2).locator('[data-action="test"]').click();
  await expect(page.locator('#mediaPreviewModal .media-test-error'))
    .toHaveText('❌ Unable to load image: assets/packs/media/none/missing.png');
  await page.mouse.click(5, 5);
  await expect(page.locator('#mediaPreviewModal')).toHaveCount(0);
  // A web address is not a file of the pack: it fails at once and is never requested.
  const outside: string[] = [];
  page.on('request', (r) => { if (r.url().includes('example.com')) outside.push(r.url()); });
  await cardField(page, 2, 'media').fill('https://example.com/spy.png');
  await card(page, 2).locator('[data-action="test"]').click();
  await expect(page.locator('#mediaPreviewModal .media-test-error')).toHaveText('❌ Unable to load image: https://example.com/spy.png');
  await expect(page.locator('#mediaPreviewModal img')).toHaveCount(0);
  expect(outside).toEqual([]);
});

test('previewing a question leaves the rows alone and comes back to the same tab, scroll and state', async ({ page }) => {
  await openNew(page);
  await questionsTab(page);
  for (let i = 0; i < 5; i++) await page.locator('#creatorAddQuestion').click();
  await writeRow(page);
  const before = await draftRows(page);
  const activeName = await page.locator('#currentQuizName').textContent() ?? '';
  const preview = card(page, 5).locator('[data-action="preview"]');
  await preview.scrollIntoViewIfNeeded();
  const scrolled = await page.evaluate(() => document.querySelector('.main-content')!.scrollTop);
  expect(scrolled).toBeGreaterThan(0);
  await preview.click();
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'question');
  await expect(page.locator('#questionScreen')).toContainText('Name a moon of Mars');
  await expect(page.locator('#currentQuizName')).toHaveText('My Quiz Pack');
  await page.locator('#exitPreviewBtn').click();
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'creator');
  await expect(page.locator('#creatorTabQuestions')).toBeVisible();
  expect(await page.evaluate(() => document.querySelector('.main-content')!.scrollTop)).toBe(scrolled);
  expect(await draftRows(page)).toEqual(before);
  expect(await cardField(page, 5, 'answer').inputValue()).toBe('Phobos');
  await expect(page.locator('#currentQuizName')).toHaveText(activeName);
  await expect(status(page)).toHaveText('● Unsaved changes');
});

async function writeRow(page: import('@playwright/test').Page): Promise<void> {
  await cardField(page, 5, 'question').fill('Name a moon of Mars');
  await cardField(page, 5, 'answer').fill('Phobos');
}

test('leaving with unsaved work asks; "Leave without saving" discards, "Stay and save" keeps', async ({ page }) => {
  await seed(page, [STORED]);
  await openCard(page, 'pub-night', 'edit');
  await page.locator('#creatorQuizName').fill('Pub Night 2');
  expect(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY)).toContain('Pub Night 2');
  await page.locator('#creatorBackToStudioBtn').click();
  await expect(page.locator('#confirmationModalTitle')).toHaveText('Unsaved quiz changes');
  await page.locator('#confirmationModalCancelBtn').click();
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'creator');
  await expect(page.locator('#creatorQuizName')).toHaveValue('Pub Night 2');
  await page.locator('.nav-item[data-route="home"]').click();
  await page.locator('#confirmationModalConfirmBtn').click();
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'home');
  expect(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY)).toBeNull();
  expect((await stored(page, 'pub-night'))?.name).toBe('Pub Night');
});

// Writing questions quickly: duplicate, move, keyboard flow, the sticky toolbar, and the sheet
// round trip (in a plain browser).
import { readFileSync } from 'node:fs';
import { expect, test, type Page } from '@playwright/test';
import {
  card, cardField, confirmDialog, draftRows, file, openApp, openNew, pageErrors, questionsTab, seed, status, stored,
} from './helpers';

test.beforeEach(async ({ page }) => {
  await openApp(page);
});

test.afterEach(async ({ page }) => {
  expect(pageErrors(page)).toEqual([]);
});

const questions = (page: Page) => page.locator('#creatorQuestionList [data-field="question"]').evaluateAll(
  (fields) => fields.map((f) => (f as HTMLTextAreaElement).value));
const titles = (page: Page) => page.locator('#creatorQuestionList .creator-card-title').allTextContents();

test('the keyboard writes a pack: adding focuses the question, Enter in the last field goes on, Ctrl+S saves', async ({ page }) => {
  await openNew(page);
  await page.locator('#creatorQuizName').fill('Keyboard Night');
  await questionsTab(page);
  await cardField(page, 0, 'question').focus();
  for (let n = 1; n <= 3; n++) {
    await page.keyboard.type(`Question ${n}?`);
    await page.keyboard.press('Tab');
    await page.keyboard.type(`Answer ${n}`);
    if (n < 3) await page.keyboard.press('Enter');
  }
  expect(await questions(page)).toEqual(['Question 1?', 'Question 2?', 'Question 3?']);
  await expect(cardField(page, 2, 'answer')).toBeFocused();
  // Enter on a card that is not the last goes to the next card's question.
  await cardField(page, 0, 'answer').focus();
  await page.keyboard.press('Enter');
  await expect(cardField(page, 1, 'question')).toBeFocused();
  await expect(card(page, 3)).toHaveCount(0);
  // The button adds and focuses too; a long question grows its field, Shift+Enter breaks the line.
  await page.locator('#creatorAddQuestion').click();
  await expect(cardField(page, 3, 'question')).toBeFocused();
  const before = await cardField(page, 3, 'question').evaluate((el) => el.getBoundingClientRect().height);
  await page.keyboard.type('A long question that goes on');
  for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('and on.');
  expect(await cardField(page, 3, 'question').evaluate((el) => el.getBoundingClientRect().height)).toBeGreaterThan(before + 20);
  await cardField(page, 3, 'answer').fill('Yes');
  await page.keyboard.press('Control+s');
  await expect(status(page)).toHaveText('✓ All changes saved');
  const id = await page.locator('#creatorPackId').inputValue();
  expect((await stored(page, id))?.questions.map((q) => q.question)).toEqual(
    ['Question 1?', 'Question 2?', 'Question 3?', 'A long question that goes on\n\n\nand on.']);
});

test('duplicate puts a copy right after its card; moves reorder by button and by drag, keeping each question whole', async ({ page }) => {
  await openNew(page);
  await questionsTab(page);
  await cardField(page, 0, 'question').fill('First');
  await cardField(page, 0, 'answer').fill('1');
  await page.locator('#creatorAddQuestion').click();
  await cardField(page, 1, 'round').fill('2');
  await cardField(page, 1, 'type').selectOption('mc');
  await cardField(page, 1, 'question').fill('Second');
  for (const l of ['A', 'B', 'C', 'D']) await card(page, 1).locator(`[data-letter="${l}"]`).fill(`opt ${l}`);
  await cardField(page, 1, 'mcAnswer').selectOption('C');
  await card(page, 0).locator('[data-action="duplicate"]').click();
  expect(await questions(page)).toEqual(['First', 'First', 'Second']);
  expect(await titles(page)).toEqual(['Question 1', 'Question 2', 'Question 3']);
  await expect(cardField(page, 1, 'question')).toBeFocused();
  // The copy is its own question.
  await cardField(page, 1, 'question').fill('Copy of first');
  expect(await questions(page)).toEqual(['First', 'Copy of first', 'Second']);
  // Up and down, with the ends disabled.
  await expect(card(page, 0).locator('[data-action="up"]')).toBeDisabled();
  await expect(card(page, 2).locator('[data-action="down"]')).toBeDisabled();
  await card(page, 2).locator('[data-action="up"]').click();
  expect(await questions(page)).toEqual(['First', 'Second', 'Copy of first']);
  await expect(card(page, 1).locator('[data-action="up"]')).toBeFocused();
  await page.keyboard.press('Enter');
  expect(await questions(page)).toEqual(['Second', 'First', 'Copy of first']);
  // Dragged into round 1, the multiple-choice question keeps its round, options and answer.
  await page.setViewportSize({ width: 1280, height: 1400 });
  await page.evaluate(() => document.querySelector('.main-content')!.scrollTo(0, 0));
  const handle = await card(page, 0).locator('.creator-drag-handle').boundingBox();
  const target = await card(page, 2).boundingBox();
  await page.mouse.move(handle!.x + 4, handle!.y + 4);
  await page.mouse.down();
  await page.mouse.move(target!.x + 40, target!.y + target!.height - 10, { steps: 8 });
  await page.mouse.up();
  expect(await questions(page)).toEqual(['First', 'Copy of first', 'Second']);
  expect(await titles(page)).toEqual(['Question 1', 'Question 2', 'Question 3']);
  const rows = await draftRows(page);
  expect(rows?.[2]).toMatchObject({ round: 2, type: 'mc', answer: 'C', options: { A: 'opt A', B: 'opt B', C: 'opt C', D: 'opt D' } });
  // A duplicated picture shares its file; deleting one copy leaves the other's file.
  await cardField(page, 0, 'type').selectOption('image');
  await cardField(page, 0, 'file').setInputFiles(file('pic.png', 'image/png'));
  await card(page, 0).locator('[data-action="duplicate"]').click();
  await card(page, 0).locator('[data-action="delete"]').click();
  await cardField(page, 0, 'answer').fill('1');
  await page.locator('#creatorFinalizeQuiz').click();
  await expect(status(page)).toHaveText('✓ All changes saved');
  const saved = await stored(page, await page.locator('#creatorPackId').inputValue());
  expect(saved?.questions.map((q) => [q.question, q.round, typeof q.media === 'string' && q.media.startsWith('data:image/png')]))
    .toEqual([['First', 1, true], ['Copy of first', 1, false], ['Second', 2, false]]);
});

test('the toolbar and status stay in view while the questions scroll, and the status covers no field', async ({ page }) => {
  await openNew(page);
  await questionsTab(page);
  for (let i = 0; i < 12; i++) await page.locator('#creatorAddQuestion').click();
  await cardField(page, 12, 'question').fill('Last');
  await page.locator('.main-content').evaluate((el) => el.scrollTo(0, el.scrollHeight / 2));
  const add = await page.locator('#creatorAddQuestion').boundingBox();
  const pill = await page.locator('#creatorDraftStatus').boundingBox();
  expect(add && add.y >= 0 && add.y < 200).toBe(true);
  expect(pill && pill.y >= 0 && pill.y < 200).toBe(true);
  // Whatever field is on screen, the pill's box and its box never meet.
  const overlaps = await page.evaluate(() => {
    const p = document.getElementById('creatorDraftStatus')!.getBoundingClientRect();
    return [...document.querySelectorAll('#creatorQuestionList .creator-input')].filter((f) => {
      const r = f.getBoundingClientRect();
      const bar = document.querySelector('.creator-sticky')!.getBoundingClientRect();
      const visible = r.bottom > bar.bottom && r.top < window.innerHeight;
      return visible && r.left < p.right && r.right > p.left && r.top < p.bottom && r.bottom > p.top;
    }).length;
  });
  expect(overlaps).toBe(0);
  await page.screenshot({ path: test.info().outputPath('scrolled.png') });
});

test('Export CSV writes a sheet the reader loads back unchanged; loading one keeps the pack name', async ({ page }) => {
  await openNew(page);
  await page.locator('#creatorQuizName').fill('Sheet Night');
  await questionsTab(page);
  await cardField(page, 0, 'question').fill('Which band had "Ringo", John, Paul and George?');
  await cardField(page, 0, 'answer').fill('The Beatles');
  await cardField(page, 0, 'category').fill('Müsic, 60s');
  await page.locator('#creatorAddQuestion').click();
  await cardField(page, 1, 'round').fill('2');
  await cardField(page, 1, 'type').selectOption('mc');
  await cardField(page, 1, 'question').fill('Two lines\nof question');
  for (const l of ['A', 'B', 'C', 'D']) await card(page, 1).locator(`[data-letter="${l}"]`).fill(`Option, ${l}`);
  await cardField(page, 1, 'mcAnswer').selectOption('D');
  await page.locator('#creatorAddQuestion').click();
  await cardField(page, 2, 'type').selectOption('image');
  await cardField(page, 2, 'question').fill('What is this?');
  await cardField(page, 2, 'answer').fill('An accordion');
  await cardField(page, 2, 'media').fill('media/sheet-night/accordion.jpg');
  const before = await draftRows(page);

  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#creatorExportCSVBtn').click()]);
  expect(download.suggestedFilename()).toBe('sheet-night.csv');
  await expect(status(page)).toHaveText('✅ Exported 3 questions to "sheet-night.csv"');
  const bytes = readFileSync(await download.path());
  expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  const text = bytes.toString('utf8');
  expect(text.split('\r\n')[0]).toBe('\uFEFFround,type,category,question,answer,media,optionA,optionB,optionC,optionD');

  // Loading the sheet back, after a yes, gives the same rows and leaves the name alone.
  await page.locator('#creatorTabDetailsBtn').click();
  await page.locator('#creatorQuizName').fill('Renamed Night');
  await questionsTab(page);
  await page.locator('#creatorImportCSV').setInputFiles({ name: 'sheet-night.csv', mimeType: 'text/csv', buffer: bytes });
  await expect(confirmDialog(page)).toBeVisible();
  await page.locator('#confirmationModalConfirmBtn').click();
  await expect(status(page)).toHaveText('✅ Loaded 3 questions from "sheet-night.csv"');
  await expect(page.locator('#creatorQuizName')).toHaveValue('Renamed Night');
  expect(await draftRows(page)).toEqual(before);
});

test('a new pack loading a sheet takes its name; a picked file whose content is not its name is refused', async ({ page }) => {
  await openNew(page);
  await questionsTab(page);
  await page.locator('#creatorImportCSV').setInputFiles({ name: 'my-pub-quiz.csv', mimeType: 'text/csv',
    buffer: Buffer.from('round,type,question,answer,media\n1,image,What?,This,\n') });
  await expect(page.locator('#creatorQuizName')).toHaveValue('my pub quiz');
  await cardField(page, 0, 'file').setInputFiles({ name: 'report.png', mimeType: 'image/png', buffer: Buffer.from('%PDF-1.7\n%âãÏÓ\n') });
  await expect(page.locator('#toast')).toHaveText('The file report.png is not a PNG picture: its content does not match its name.');
  await expect(cardField(page, 0, 'media')).toHaveValue('');
  await page.locator('#creatorFinalizeQuiz').click();
  await expect(status(page)).toHaveText('⚠️ Question 1 is a picture question without a file: pick a picture or type its path.');
});

test('a type switch leaves no wrong media behind: mismatches are refused, media of text questions left out', async ({ page }) => {
  await openNew(page);
  await questionsTab(page);
  await cardField(page, 0, 'type').selectOption('image');
  await cardField(page, 0, 'question').fill('Q1');
  await cardField(page, 0, 'answer').fill('A1');
  await cardField(page, 0, 'file').setInputFiles(file('pic.png', 'image/png'));
  await cardField(page, 0, 'type').selectOption('music');
  await page.locator('#creatorFinalizeQuiz').click();
  await expect(status(page)).toHaveText('⚠️ Question 1 is an audio question, but its file pic.png is not an audio clip.');
  await cardField(page, 0, 'type').selectOption('text');
  await page.locator('#creatorFinalizeQuiz').click();
  await expect(status(page)).toHaveText(
    '✓ All changes saved — the media of question 1 was left out: text and multiple-choice questions show none.');
  const saved = await stored(page, await page.locator('#creatorPackId').inputValue());
  expect(saved?.questions[0]?.media).toBe('');
  await cardField(page, 0, 'type').selectOption('image');
  await expect(cardField(page, 0, 'media')).toHaveValue('');
});

test('a 200-question pack opens at once and finishes drawing behind; a change meanwhile lands in the right place', async ({ page }) => {
  const questions200 = Array.from({ length: 200 }, (_, i) => ({ round: 1 + Math.floor(i / 20), type: 'text', question: `Q${i + 1}`, answer: 'A', media: '' }));
  await seed(page, [{ id: 'long', name: 'Long', questions: questions200 }]);
  await page.evaluate(() => window.AppRouter.navigate('studioLibrary'));
  await expect(page.locator('#studioLibraryGridArea [data-pack-id="long"]')).toBeVisible();
  // Added the moment the editor shows, while most cards are still to be drawn.
  const drawnWhenAdded = await page.evaluate(async () => {
    document.querySelector<HTMLElement>('#studioLibraryGridArea [data-pack-id="long"] .pack-edit-btn')!.click();
    await new Promise<void>((done) => { const check = () => (document.body.dataset.activeScreen === 'creator' ? done() : setTimeout(check, 0)); check(); });
    document.getElementById('creatorTabQuestionsBtn')!.click();
    const drawn = document.querySelectorAll('#creatorQuestionList .creator-card').length;
    document.getElementById('creatorAddQuestion')!.click();
    return drawn;
  });
  expect(drawnWhenAdded).toBeLessThan(200);
  await expect(page.locator('#creatorQuestionList .creator-card')).toHaveCount(201);
  await expect(cardField(page, 200, 'question')).toBeFocused();
  expect(await titles(page)).toEqual(Array.from({ length: 201 }, (_, i) => `Question ${i + 1}`));
  expect((await questions(page)).slice(198)).toEqual(['Q199', 'Q200', '']);
  expect((await draftRows(page))?.[200]).toMatchObject({ round: 10, question: '' });
});

test('a picture over the size limit is offered scaled down, and the copy is what gets stored', async ({ page }) => {
  await openNew(page);
  await questionsTab(page);
  await cardField(page, 0, 'type').selectOption('image');
  await cardField(page, 0, 'question').fill('What is this?');
  await cardField(page, 0, 'answer').fill('Noise');
  // A 2400 by 1200 PNG of random pixels: well over 5 MB.
  await cardField(page, 0, 'file').evaluate(async (input: HTMLInputElement) => {
    const canvas = document.createElement('canvas');
    canvas.width = 2400;
    canvas.height = 1200;
    const context = canvas.getContext('2d')!;
    const pixels = context.createImageData(2400, 1200);
    for (let i = 0; i < pixels.data.length; i += 65536) crypto.getRandomValues(pixels.data.subarray(i, i + 65536));
    for (let i = 3; i < pixels.data.length; i += 4) pixels.data[i] = 255;
    context.putImageData(pixels, 0, 0);
    const blob = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), 'image/png'));
    const transfer = new DataTransfer();
    transfer.items.add(new File([blob], 'noise.png', { type: 'image/png' }));
    input.files = transfer.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await expect(page.locator('#confirmationModalTitle')).toHaveText('Scale the picture down?');
  await expect(page.locator('#confirmationModalMessage')).toContainText(/^noise\.png is \d+\.\d MB, over the 5 MB limit for pictures\./);
  await page.locator('#confirmationModalConfirmBtn').click();
  await expect(cardField(page, 0, 'media')).toHaveValue(/^media\/custom-pack\/noise\.(webp|jpg)$/);
  await page.locator('#creatorFinalizeQuiz').click();
  await expect(status(page)).toHaveText('✓ All changes saved');
  const media = (await stored(page, await page.locator('#creatorPackId').inputValue()))?.questions[0]?.media as string;
  expect(media).toMatch(/^data:image\/(webp|jpeg);base64,/);
  const size = await page.evaluate(async (uri) => {
    const blob = await (await fetch(uri)).blob();
    const bitmap = await createImageBitmap(blob);
    return { bytes: blob.size, width: bitmap.width, height: bitmap.height };
  }, media);
  expect(size.bytes).toBeLessThanOrEqual(5 * 1024 * 1024);
  expect([size.width, size.height]).toEqual([1920, 960]);
});

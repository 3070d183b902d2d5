// Save, export, CSV load and draft restore of the studio in a plain browser (IndexedDB store).
import { expect, test, type Page } from '@playwright/test';
import {
  DRAFT_KEY, card, cardField, confirmDialog, file, openApp, openCard, openNew, pageErrors, questionsTab, seed, status,
  stored, storedIds, toStudio, writeTextRow,
} from './helpers';

test.beforeEach(async ({ page }) => {
  await openApp(page);
});

test.afterEach(async ({ page }) => {
  expect(pageErrors(page)).toEqual([]);
});

const save = (page: Page) => page.locator('#creatorHeaderFinalizeBtn').click();
const packIdField = (page: Page) => page.locator('#creatorPackId');

test('save checks stop at the first problem with its status', async ({ page }) => {
  await openNew(page);
  await questionsTab(page);
  const cases: Array<[string, (p: Page) => Promise<void>, string]> = [
    ['empty text answer', async (p) => { await cardField(p, 0, 'question').fill('Q1'); },
      '⚠️ Question 1 is missing a question or answer.'],
    ['mc option C empty', async (p) => {
      await cardField(p, 0, 'answer').fill('A1');
      await p.locator('#creatorAddQuestion').click();
      await cardField(p, 1, 'type').selectOption('mc');
      await cardField(p, 1, 'question').fill('Q2');
      for (const l of ['A', 'B', 'D']) await card(p, 1).locator(`[data-letter="${l}"]`).fill(`opt ${l}`);
    }, '⚠️ Question 2 is missing one or more MC option texts.'],
    ['version 1.0', async (p) => {
      await card(p, 1).locator('[data-letter="C"]').fill(' ');
      await p.locator('#creatorTabDetailsBtn').click();
      await p.locator('#creatorPackVersion').fill('1.0');
    }, '⚠️ Release Version must use semantic versioning, for example 1.0.0 or 1.1.0-beta.1.'],
    ['version with a leading v', async (p) => { await p.locator('#creatorPackVersion').fill('v1.0.0'); },
      '⚠️ Release Version must use semantic versioning, for example 1.0.0 or 1.1.0-beta.1.'],
    ['a Pack ID that climbs out', async (p) => {
      await p.locator('#creatorPackVersion').fill('1.1.0-beta.1');
      await packIdField(p).fill('../other');
    }, '❌ Save failed: A Pack ID must not contain "/", "\\", ":" or "..".'],
  ];
  for (const [what, arrange, expected] of cases) {
    await arrange(page);
    await save(page);
    await expect(status(page), what).toHaveText(expected);
  }
  await expect(page.locator('#creatorPackVersion')).toHaveValue('1.1.0-beta.1');
  expect(await storedIds(page)).toEqual([]);
  // A failing row brings its tab back; Play Quiz runs the same checks and stays in the editor.
  await cardField(page, 0, 'answer').evaluate((el: HTMLInputElement) => { el.value = ''; el.dispatchEvent(new Event('input', { bubbles: true })); });
  await page.locator('#creatorHeaderPlayBtn').click();
  await expect(status(page)).toHaveText('⚠️ Question 1 is missing a question or answer.');
  await expect(page.locator('#creatorTabQuestions')).toBeVisible();
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'creator');
  await card(page, 0).locator('[data-action="delete"]').click();
  await card(page, 0).locator('[data-action="delete"]').click();
  await save(page);
  await expect(status(page)).toHaveText('⚠️ Add at least one question before saving.');
  await page.locator('#creatorHeaderExportBtn').click();
  await expect(status(page)).toHaveText('⚠️ Nothing to export — add some questions first.');
});

test('a new pack saves under a generated id with the record rules, and saving again updates it', async ({ page }) => {
  await openNew(page);
  await page.locator('#creatorTags').fill('a, , b');
  await page.locator('#creatorDescription').fill('  A night out.  ');
  await questionsTab(page);
  await writeTextRow(page, 0, 'Q1', 'A1');
  // A round the night would never play is refused, naming its question.
  for (const round of ['', '0', '-1', '1.5', '21']) {
    await cardField(page, 0, 'round').fill(round);
    await page.locator('#creatorFinalizeQuiz').click();
    await expect(status(page), round).toHaveText(
      `⚠️ Question 1 has round ${round === '' ? '0' : round}: a round must be a whole number from 1 to 20.`);
  }
  expect(await storedIds(page)).toEqual([]);
  await cardField(page, 0, 'round').fill('2');
  await page.locator('#creatorFinalizeQuiz').click();
  await expect(status(page)).toHaveText('✓ All changes saved');
  await expect(page.locator('#toast')).toHaveText('"My Custom Quiz" saved successfully!');
  const id = await packIdField(page).inputValue();
  expect(id).toMatch(/^custom-\d+$/);
  expect(await stored(page, id)).toMatchObject({
    name: 'My Custom Quiz', packVersion: '1.0.0', description: 'A night out.', tags: ['a', 'b'], difficulty: 'Easy',
    audience: 'All Ages', theme: 'quorvane-classic', questions: [{ round: 2, question: 'Q1', answer: 'A1' }],
  });
  expect(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY)).toBeNull();
  await page.locator('#creatorTabDetailsBtn').click();
  await page.locator('#creatorQuizName').fill('Renamed');
  await save(page);
  await expect(status(page)).toHaveText('✓ All changes saved');
  expect(await storedIds(page)).toEqual([id]);
  expect((await stored(page, id))?.name).toBe('Renamed');
});

test('a difficulty and audience outside the choices are stored as Easy and All Ages; Play Quiz ends on setup', async ({ page }) => {
  await seed(page, [{ id: 'odd', name: 'Odd', difficulty: 'Brutal', audience: 'Pirates',
    questions: [{ round: 1, type: 'text', question: 'Q', answer: 'A', media: '' }] }]);
  await openCard(page, 'odd', 'edit');
  await expect(page.locator('#creatorDifficulty')).toHaveValue('');
  await page.locator('#creatorHeaderPlayBtn').click();
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'setup');
  await expect(page.locator('#toast')).toHaveText('"Odd" saved — ready to play!');
  expect(await stored(page, 'odd')).toMatchObject({ difficulty: 'Easy', audience: 'All Ages' });
  await expect.poll(() => page.evaluate(() => localStorage.getItem('triviaNight.activePackId'))).toBe('odd');
});

test('an id change moves the pack; another pack\'s id asks before replacing it; built-in ids are refused', async ({ page }) => {
  const q = [{ round: 1, type: 'text', question: 'Q', answer: 'A', media: '' }];
  await seed(page, [{ id: 'first', name: 'First', questions: q }, { id: 'second', name: 'Second', questions: q }]);
  await openCard(page, 'first', 'edit');
  await packIdField(page).fill('default');
  await save(page);
  await expect(status(page)).toHaveText('❌ Save failed: Official Quorvane packs cannot be modified.');

  await packIdField(page).fill('second');
  await save(page);
  await expect(confirmDialog(page)).toBeVisible();
  await expect(page.locator('#confirmationModalTitle')).toHaveText('Replace the existing pack?');
  await expect(page.locator('#confirmationModalMessage')).toContainText('"Second"');
  await expect(page.locator('#confirmationModalMessage')).toContainText('"First"');
  await page.locator('#confirmationModalCancelBtn').click();
  await expect(status(page)).toHaveText('Save cancelled — the other pack was not changed. Choose another Pack ID to keep both.');
  expect([(await stored(page, 'first'))?.name, (await stored(page, 'second'))?.name]).toEqual(['First', 'Second']);

  await packIdField(page).fill('first-moved');
  await save(page);
  await expect(status(page)).toHaveText('✓ All changes saved');
  expect((await storedIds(page)).sort()).toEqual(['first-moved', 'second']);

  await packIdField(page).fill('second');
  await save(page);
  await page.locator('#confirmationModalConfirmBtn').click();
  await expect(status(page)).toHaveText('✓ All changes saved');
  expect(await storedIds(page)).toEqual(['second']);
  expect((await stored(page, 'second'))?.name).toBe('First');
});

test('export saves with its own name fallback and says the browser cannot write packages', async ({ page }) => {
  const alerts: string[] = [];
  page.on('dialog', (d) => { alerts.push(d.message()); void d.accept(); });
  await openNew(page);
  await questionsTab(page);
  await writeTextRow(page, 0, 'Q1', 'A1');
  await page.locator('#creatorHeaderExportBtn').click();
  await expect(status(page)).toHaveText('❌ Export failed: Exporting QVQuiz is only supported in the desktop app.');
  expect(alerts).toEqual(['Exporting QVQuiz is only supported in the desktop app.']);
  const id = await packIdField(page).inputValue();
  expect((await stored(page, id))?.name).toBe('My Quiz');
});

const CSV = 'round,type,question,answer,media,category\n1,text,Sky colour?,Blue,,\n2,mc,Pick B,B,,Letters\n';

test('a CSV replaces blank rows at once and written ones only after a yes', async ({ page }) => {
  await openNew(page);
  await questionsTab(page);
  const csv = { name: 'my-pub-quiz.csv', mimeType: 'text/csv', buffer: Buffer.from(CSV) };
  await page.locator('#creatorImportCSV').setInputFiles(csv);
  await expect(status(page)).toHaveText('✅ Loaded 2 questions from "my-pub-quiz.csv"');
  await expect(confirmDialog(page)).toBeHidden();
  await expect(page.locator('#creatorQuizName')).toHaveValue('my pub quiz');
  expect([await cardField(page, 0, 'category').inputValue(), await cardField(page, 1, 'category').inputValue()])
    .toEqual(['General Knowledge', 'Letters']);

  await cardField(page, 0, 'question').fill('Kept question');
  await page.locator('#creatorImportCSV').setInputFiles({ ...csv, name: 'other.csv' });
  await expect(page.locator('#confirmationModalTitle')).toHaveText('Replace all questions?');
  await page.locator('#confirmationModalCancelBtn').click();
  await expect(status(page)).toHaveText('CSV import cancelled — your questions were not changed.');
  await expect(cardField(page, 0, 'question')).toHaveValue('Kept question');

  await page.locator('#creatorImportCSV').setInputFiles({ name: 'bad.csv', mimeType: 'text/csv', buffer: Buffer.from('just,text\n') });
  await page.locator('#confirmationModalConfirmBtn').click();
  await expect(status(page)).toHaveText(/^❌ /);
  await expect(cardField(page, 0, 'question')).toHaveValue('Kept question');
});

test('a CSV saved as UTF-16 is read in the browser; one that is not UTF-8 is refused, never loaded with replaced characters', async ({ page }) => {
  await openNew(page);
  await questionsTab(page);
  const text = 'round,type,question,answer,media\n1,text,Where do you drink espresso?,Café,\n';
  const utf16be = Buffer.from(text, 'utf16le').swap16();
  await page.locator('#creatorImportCSV').setInputFiles({ name: 'unicode.csv', mimeType: 'text/csv',
    buffer: Buffer.concat([Buffer.from([0xfe, 0xff]), utf16be]) });
  await expect(status(page)).toHaveText(/^✅ Loaded 1 questions? from "unicode.csv"$/);
  await expect(cardField(page, 0, 'answer')).toHaveValue('Café');
  await page.locator('#creatorImportCSV').setInputFiles({ name: 'latin.csv', mimeType: 'text/csv', buffer: Buffer.from(text.replace('espresso', 'tea'), 'latin1') });
  await page.locator('#confirmationModalConfirmBtn').click();
  await expect(status(page)).toHaveText('❌ The CSV file is not UTF-8 text: save it as "CSV UTF-8" and import it again.');
  await expect(cardField(page, 0, 'answer')).toHaveValue('Café');
});

test('a cover is picked, previewed, removed and stored without one', async ({ page }) => {
  await openNew(page);
  await page.locator('#creatorCoverImageInput').setInputFiles(file('My Photo (1).png', 'image/png'));
  const img = page.locator('#creatorCardPreviewContainer .pack-card-cover-img');
  expect(await img.getAttribute('src')).toMatch(/^blob:/);
  await page.locator('#creatorRemoveCoverBtn').click();
  await expect(img).toHaveCount(0);
  await expect(page.locator('#creatorCardPreviewContainer .creator-cover-empty')).toHaveText('🖼️Click to select artwork');
  await questionsTab(page);
  await writeTextRow(page, 0, 'Q', 'A');
  await save(page);
  await expect(status(page)).toHaveText('✓ All changes saved');
  expect((await stored(page, await packIdField(page).inputValue()))?.coverImage).toBe('');
});

test('a draft is offered when the studio library was shown before the studio had started', async ({ page }) => {
  await openNew(page);
  await page.locator('#creatorQuizName').fill('Early Night');
  await expect.poll(() => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null')?.name, DRAFT_KEY))
    .toBe('Early Night');
  // The code that starts after the document's load is held back: its library is shown first.
  let release!: () => void;
  const held = new Promise<void>((resolve) => {
    release = resolve;
  });
  await page.route('**/assets/js/chunks/later-*.js', async (route) => {
    await held;
    await route.continue();
  });
  page.removeAllListeners('dialog');
  page.on('dialog', (d) => void d.accept());
  await page.reload();
  await page.waitForFunction(() => typeof window.AppRouter?.navigate === 'function');
  await page.evaluate(() => window.AppRouter.navigate('studioLibrary'));
  expect(await page.evaluate(() => typeof window.setPresentationPack)).toBe('undefined');
  release();
  await expect(page.locator('#confirmationModalTitle')).toHaveText('Restore unsaved quiz?');
  await expect(page.locator('#confirmationModalMessage')).toContainText('"Early Night"');
});

test('a draft left by a closed app is offered once on the studio library, restored or dropped', async ({ page }) => {
  await openNew(page);
  await page.locator('#creatorQuizName').fill('Lost Night');
  const details: Array<[string, string]> = [['#creatorAuthor', 'Sam'], ['#creatorPackId', 'lost-night'],
    ['#creatorCategory', 'Pub'], ['#creatorDescription', 'All of it.'], ['#creatorTags', 'x, y']];
  for (const [id, value] of details) await page.locator(id).fill(value);
  await page.locator('#creatorDifficulty').selectOption('Hard');
  await page.locator('#creatorAudience').selectOption('Adults');
  await questionsTab(page);
  await writeTextRow(page, 0, 'Q1', 'A1');
  await cardField(page, 0, 'type').selectOption('image');
  await cardField(page, 0, 'file').setInputFiles(file('pic.png', 'image/png'));
  await page.locator('#creatorAddQuestion').click();
  await writeTextRow(page, 1, 'Q2', 'A2');
  // The app goes away with the work unsaved.
  page.removeAllListeners('dialog');
  page.on('dialog', (d) => void d.accept());
  await page.reload();
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'home');
  await toStudio(page);
  await expect(page.locator('#confirmationModalTitle')).toHaveText('Restore unsaved quiz?');
  await expect(page.locator('#confirmationModalMessage')).toHaveText('"Lost Night" (2 questions) has unsaved changes '
    + 'from your last session. Restore it in the editor? 1 picked media file had not been saved and cannot come back: '
    + 'pick it again after restoring.');
  await page.keyboard.press('Enter');
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'creator');
  await expect(page.locator('#creatorQuizName')).toHaveValue('Lost Night');
  for (const [id, value] of details) await expect(page.locator(id), id).toHaveValue(value);
  await expect(page.locator('#creatorDifficulty')).toHaveValue('Hard');
  await expect(page.locator('#creatorAudience')).toHaveValue('Adults');
  await questionsTab(page);
  await expect(cardField(page, 1, 'question')).toHaveValue('Q2');
  await expect(cardField(page, 0, 'media')).toHaveValue('media/lost-night/pic.png');
  // Restored work is unsaved work.
  await page.locator('#creatorBackToStudioBtn').click();
  await expect(page.locator('#confirmationModalTitle')).toHaveText('Unsaved quiz changes');
  await page.locator('#confirmationModalCancelBtn').click();

  await page.reload();
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'home');
  await toStudio(page);
  await expect(page.locator('#confirmationModalTitle')).toHaveText('Restore unsaved quiz?');
  // Return restores; Escape or "Discard draft…" asks once more, and keeping it offers it again.
  await expect(page.locator('#confirmationModalConfirmBtn')).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(page.locator('#confirmationModalTitle')).toHaveText('Discard the unsaved quiz?');
  await expect(page.locator('#confirmationModalCancelBtn')).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(confirmDialog(page)).toBeHidden();
  expect(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY)).not.toBeNull();
  await page.evaluate(() => window.AppRouter.navigate('home'));
  await toStudio(page);
  await expect(page.locator('#confirmationModalTitle')).toHaveText('Restore unsaved quiz?');
  await page.locator('#confirmationModalCancelBtn').click();
  await expect(page.locator('#confirmationModalTitle')).toHaveText('Discard the unsaved quiz?');
  await page.locator('#confirmationModalConfirmBtn').click();
  await expect(confirmDialog(page)).toBeHidden();
  expect(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY)).toBeNull();
  await page.evaluate(() => window.AppRouter.navigate('home'));
  await toStudio(page);
  await expect(confirmDialog(page)).toBeHidden();
});

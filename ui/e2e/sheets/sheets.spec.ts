// The answer-sheet document in a browser: its defaults, its pages, and opening it from setup.
import { expect, test } from '@playwright/test';
import { openApp } from '../shell/helpers';

test('with no query it shows three pages of 10 for "Trivia Quiz Pack" under the preview bar', async ({ page }) => {
  await page.goto('assets/printable_answer_sheet.html');
  await expect(page).toHaveTitle('Quorvane Player Answer Sheets');
  await expect(page.locator('.sheet-page')).toHaveCount(3);
  await expect(page.locator('.sheet-quiz-name').first()).toHaveText('Trivia Quiz Pack');
  await expect(page.locator('.round-value')).toHaveText(['Round 1 of 3', 'Round 2 of 3', 'Round 3 of 3']);
  await expect(page.locator('.sheet-page').first().locator('tbody tr')).toHaveCount(10);
  await expect(page.locator('.preview-bar')).toContainText('Answer Sheets Preview — A4 Portrait format');
  const width = await page.locator('.sheet-page').first().evaluate((el) => el.getBoundingClientRect().width);
  expect(Math.round(width)).toBe(Math.round((210 / 25.4) * 96));
  await expect(page.locator('.sheet-logo').first()).toHaveJSProperty('complete', true);
  expect(await page.locator('.sheet-logo').first().evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);
});

test('Print Sheets opens the active pack\'s sheets; print and close fall back to the page itself', async ({ page }) => {
  await openApp(page);
  await page.evaluate(() => window.showScreen('setup'));
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.locator('#printSheetsButton').click()]);
  await popup.waitForLoadState();
  expect(new URL(popup.url()).pathname).toBe('/assets/printable_answer_sheet.html');
  expect(new URL(popup.url()).searchParams.get('rounds')).toMatch(/^\d+(,\d+)*$/);
  await expect(popup.locator('.sheet-page')).not.toHaveCount(0);

  await popup.evaluate(() => {
    (window as unknown as { printed: number }).printed = 0;
    window.print = () => { (window as unknown as { printed: number }).printed += 1; };
  });
  await popup.getByRole('button', { name: '🖨️ Print / Save as PDF' }).click();
  expect(await popup.evaluate(() => (window as unknown as { printed: number }).printed)).toBe(1);
  const closed = popup.waitForEvent('close');
  await popup.getByRole('button', { name: '❌ Close Preview' }).click();
  await closed;
});

test('names with markup, "&", "#" and other scripts arrive unchanged as text', async ({ page }) => {
  const name = 'Pub & Quiz #1 — Ünïcode 日本 <img src=x onerror=alert(1)>';
  await page.goto(`assets/printable_answer_sheet.html?quiz=${encodeURIComponent(name)}&rounds=20,0,11`);
  await expect(page.locator('.sheet-page')).toHaveCount(2);
  await expect(page.locator('.sheet-quiz-name').first()).toHaveText(name);
  await expect(page.locator('img')).toHaveCount(2);
  await expect(page.locator('.round-value')).toHaveText(['Round 1 of 3', 'Round 3 of 3']);
  await expect(page.locator('.sheet-page').nth(0).locator('th.col-answer')).toHaveText(['Your Answers (Q1 - Q10)', 'Your Answers (Q11 - Q20)']);
  await expect(page.locator('.sheet-page').nth(1).locator('th.col-answer')).toHaveText(['Your Answers (Q1 - Q6)', 'Your Answers (Q7 - Q11)']);
});

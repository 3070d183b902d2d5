import { expect, test } from '@playwright/test';
import { openApp } from './helpers';

test('buttons of features still to come say so instead of doing nothing', async ({ page }) => {
  await openApp(page);
  await page.evaluate(() => window.showScreen('setup'));
  await page.locator('#printSheetsButton').click();
  await expect(page.locator('#toast')).toHaveText('⚠️ Printing answer sheets is not available in this version.');
  await page.locator('#aboutButton').click();
  await expect(page.locator('#toast')).toHaveText('⚠️ The about dialog is not available in this version.');
});

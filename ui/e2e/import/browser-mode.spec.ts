import { expect, test } from '@playwright/test';

// In a plain browser there is no host to open files with: both import buttons say so, and
// nothing else of the import flow is set up.
test('both import buttons show the desktop-app alert and change nothing', async ({ page }) => {
  const dialogs: string[] = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); void d.dismiss(); });
  await page.goto('quorvane-trivia.html');
  await expect(page.locator('html')).toHaveAttribute('data-startup', 'ready');
  for (const [screen, button] of [['library', '#libraryImportPackBtn'], ['studioLibrary', '#studioImportPackBtn']]) {
    await page.evaluate((s) => (window as unknown as { AppRouter: { navigate(n: string): void } }).AppRouter.navigate(s), screen);
    await page.locator(button).click();
    await expect.poll(() => dialogs.length).toBe(screen === 'library' ? 1 : 2);
    await expect(page.locator(button)).toHaveText('📥 Import Pack');
  }
  expect(dialogs).toEqual(['Importing requires the desktop app.', 'Importing requires the desktop app.']);
  await expect(page.locator('#duplicateModalOverlay')).toBeHidden();
  await expect(page.locator('#dropzoneOverlay')).toBeHidden();
  await expect(page.locator('#toast')).not.toHaveText(/Parsing/);
});

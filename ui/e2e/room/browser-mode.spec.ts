import { expect, test } from '@playwright/test';

// In a plain browser there is no room service: the setup screen says phone answers need the
// desktop app, the switch cannot be turned on, and no Join card appears anywhere.
test('phone answers say they need the desktop app', async ({ page }) => {
  await page.goto('quorvane-trivia.html');
  await expect(page.locator('html')).toHaveAttribute('data-startup', 'ready');
  await page.evaluate(() => (window as unknown as { AppRouter: { navigate(n: string): void } }).AppRouter.navigate('setup'));
  await expect(page.locator('#phoneAnswersNote')).toHaveText('Phone answers need the Quorvane Trivia desktop app.');
  await expect(page.locator('#phoneAnswersSwitch')).toBeDisabled();
  await expect(page.locator('#phoneAnswersSwitch')).not.toBeChecked();
  await expect(page.locator('#topbarJoinButton')).toBeHidden();
  await expect(page.locator('#showJoinButton')).toBeHidden();
  await expect(page.locator('#welcomeJoinCard')).toBeHidden();
});

import { expect, test, type Page } from '@playwright/test';
import { openApp, pageErrors } from './helpers';

const overlay = (page: Page) => page.locator('#confirmationModalOverlay');

/** Opens the dialog from a focused probe button and keeps the answer in window.__answer. */
async function openConfirm(page: Page, options?: Record<string, string>): Promise<void> {
  await page.evaluate((opts) => {
    let probe = document.getElementById('focusProbe') as HTMLButtonElement | null;
    if (!probe) {
      probe = document.createElement('button');
      probe.id = 'focusProbe';
      probe.textContent = 'probe';
      document.getElementById('homeScreen')!.appendChild(probe);
    }
    probe.focus();
    const w = window as unknown as { __answer: unknown };
    w.__answer = 'pending';
    void window.showQuorvaneConfirm(opts).then((answer) => { w.__answer = answer; });
  }, options);
  await expect(overlay(page)).toBeVisible();
}

const answer = (page: Page) => page.evaluate(() => (window as unknown as { __answer: unknown }).__answer);

test.beforeEach(async ({ page }) => {
  await openApp(page);
});

test.afterEach(async ({ page }) => {
  expect(pageErrors(page)).toEqual([]);
});

test.describe('confirmation dialog', () => {
  const exits: [string, (page: Page) => Promise<void>, boolean][] = [
    ['the confirm button', (page) => page.locator('#confirmationModalConfirmBtn').click(), true],
    ['the cancel button', (page) => page.locator('#confirmationModalCancelBtn').click(), false],
    ['Escape', (page) => page.keyboard.press('Escape'), false],
    ['a click on the backdrop', (page) => page.mouse.click(12, 12), false],
  ];
  for (const [name, exit, expected] of exits) {
    test(`${name} answers ${expected}, closes and gives focus back`, async ({ page }) => {
      await openConfirm(page);
      await expect(page.locator('#confirmationModalCancelBtn')).toBeFocused();
      await expect(overlay(page)).toHaveAttribute('aria-hidden', 'false');
      await exit(page);
      await expect.poll(() => answer(page)).toBe(expected);
      await expect(overlay(page)).toBeHidden();
      await expect(overlay(page)).toHaveAttribute('aria-hidden', 'true');
      await expect(page.locator('#focusProbe')).toBeFocused();
    });
  }

  test('a click inside the box does nothing', async ({ page }) => {
    await openConfirm(page);
    await page.locator('#confirmationModalMessage').click();
    await page.locator('.confirm-box').click({ position: { x: 8, y: 8 } });
    await expect(overlay(page)).toBeVisible();
    expect(await answer(page)).toBe('pending');
    await page.keyboard.press('Escape');
    await expect.poll(() => answer(page)).toBe(false);
  });

  test('shows the defaults, and caller texts only as plain text', async ({ page }) => {
    await openConfirm(page);
    await expect(page.locator('#confirmationModalTitle')).toHaveText('Please confirm');
    await expect(page.locator('#confirmationModalMessage')).toHaveText('Are you sure you want to continue?');
    await expect(page.locator('#confirmationModalConfirmBtn')).toHaveText('Continue');
    await expect(page.locator('#confirmationModalCancelBtn')).toHaveText('Cancel');
    await page.locator('#confirmationModalCancelBtn').click();

    const evil = '<img src=x onerror="window.__pwned=1">Quiz & "Co"';
    await openConfirm(page, { title: evil, message: evil, confirmText: '<b>Yes</b>', cancelText: '<i>No</i>' });
    await expect(page.locator('#confirmationModalTitle')).toHaveText(evil);
    await expect(page.locator('#confirmationModalMessage')).toHaveText(evil);
    await expect(page.locator('#confirmationModalConfirmBtn')).toHaveText('<b>Yes</b>');
    expect(await page.locator('#confirmationModalOverlay img, #confirmationModalOverlay b').count()).toBe(0);
    await page.locator('#confirmationModalConfirmBtn').click();
    await expect.poll(() => answer(page)).toBe(true);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });

  test('handlers are gone after closing: a later Escape or click changes nothing', async ({ page }) => {
    await openConfirm(page);
    await page.locator('#confirmationModalConfirmBtn').click();
    await expect.poll(() => answer(page)).toBe(true);
    await openConfirm(page);
    await page.locator('#confirmationModalCancelBtn').click();
    await expect.poll(() => answer(page)).toBe(false);
    await page.evaluate(() => { document.getElementById('confirmationModalOverlay')!.hidden = false; });
    await page.locator('#confirmationModalConfirmBtn').click();
    expect(await answer(page)).toBe(false);
  });

  test('Tab keeps the focus on the two buttons', async ({ page }) => {
    await openConfirm(page);
    await page.keyboard.press('Tab');
    await expect(page.locator('#confirmationModalConfirmBtn')).toBeFocused();
    await page.keyboard.press('Tab');
    await expect(page.locator('#confirmationModalCancelBtn')).toBeFocused();
    await page.keyboard.press('Shift+Tab');
    await expect(page.locator('#confirmationModalConfirmBtn')).toBeFocused();
    await page.keyboard.press('Enter');
    await expect.poll(() => answer(page)).toBe(true);
  });

  test('answers false when its markup is missing', async ({ page }) => {
    const result = await page.evaluate(() => {
      document.getElementById('confirmationModalCancelBtn')!.remove();
      return window.showQuorvaneConfirm({ title: 'Delete?' });
    });
    expect(result).toBe(false);
  });

  test('Escape closes only the dialog, not the layer under it', async ({ page }) => {
    await page.evaluate(() => {
      (window as unknown as { __escapes: number }).__escapes = 0;
      document.addEventListener('keydown', (e) => {
        if (e.key === 'Escape') (window as unknown as { __escapes: number }).__escapes++;
      });
    });
    await openConfirm(page);
    await page.keyboard.press('Escape');
    await expect.poll(() => answer(page)).toBe(false);
    expect(await page.evaluate(() => (window as unknown as { __escapes: number }).__escapes)).toBe(0);
    await page.keyboard.press('Escape');
    expect(await page.evaluate(() => (window as unknown as { __escapes: number }).__escapes)).toBe(1);
  });
});

test.describe('toast', () => {
  test('a second message replaces the first and stays 4000 ms from its own start', async ({ page }) => {
    await page.clock.install();
    await page.reload();
    await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'home');
    const toast = page.locator('#toast');
    await expect(toast).toHaveAttribute('role', 'status');
    await page.evaluate(() => window.showToast('⏳ Parsing first.csv...'));
    await expect(toast).toHaveClass(/visible/);
    await page.clock.runFor(2500);
    await page.evaluate(() => window.showToast('<b>Second</b> message'));
    await expect(toast).toHaveText('<b>Second</b> message');
    await page.clock.runFor(3900);
    await expect(toast).toHaveClass(/visible/);
    await page.clock.runFor(150);
    await expect(toast).not.toHaveClass(/visible/);
    expect(await toast.locator('b').count()).toBe(0);
  });

  test('sits above the page and the modal dialogs, under help and confirm, and never takes a click', async ({ page }) => {
    const style = await page.evaluate(() => {
      window.showToast('hello');
      const z = (sel: string) => Number(getComputedStyle(document.querySelector(sel)!).zIndex);
      return {
        toast: z('#toast'), confirm: z('#confirmationModalOverlay'), help: z('#helpOverlay'),
        modal: z('#deleteModalOverlay'), duplicate: z('#duplicateModalOverlay'), about: z('#aboutModalOverlay'),
        drop: z('#dropzoneOverlay'), pointer: getComputedStyle(document.getElementById('toast')!).pointerEvents,
      };
    });
    expect(style).toEqual({ toast: 10001, confirm: 22000, help: 11000, modal: 10000, duplicate: 10000, about: 10000, drop: 9999, pointer: 'none' });
  });
});

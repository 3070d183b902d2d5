// Projector sizes: the screens the room sees keep their 1280 x 800 layout and grow with larger
// windows, with nothing pushed outside the window.
import { expect, test, type Page } from '@playwright/test';
import { openWithPack, routeFixtures } from './helpers';

const SIZES = [[1280, 800], [1920, 1080], [2560, 1440]] as const;

/** Widths and heights of the parts that must read from the back of the room. */
async function measure(page: Page, css: string[]): Promise<{ sizes: number[][]; fits: boolean }> {
  return page.evaluate((list) => {
    const sizes = list.map((c) => {
      const r = document.querySelector(c)!.getBoundingClientRect();
      return [r.width, r.height];
    });
    const root = document.documentElement;
    const fits = list.every((c) => {
      const r = document.querySelector(c)!.getBoundingClientRect();
      return r.left >= 0 && r.right <= root.clientWidth + 0.5;
    }) && root.scrollWidth <= root.clientWidth;
    return { sizes, fits };
  }, css);
}

test('welcome, question, break and answers grow with the window and stay inside it', async ({ page }) => {
  await routeFixtures(page);
  await openWithPack(page, [
    { round: 1, type: 'mc', category: 'Science', question: 'Which planet is known as the Red Planet?', answer: 'B',
      options: { A: 'Venus', B: 'Mars', C: 'Jupiter', D: 'Mercury' } },
  ]);
  const screens: [string, string, string[]][] = [
    ['#runQuizButton', 'welcome', ['#startButton', '.welcome-title']],
    ['#startButton', 'question', ['.qs-card', '.qs-mc-option', '.qs-round-line']],
    ['#nextButton', 'break', ['#showAnswersButton', '.break-card']],
    ['#showAnswersButton', 'answers', ['#revealNextButton', '.answer-row']],
  ];
  for (const [way, name, parts] of screens) {
    await page.click(way);
    await expect(page.locator(`#${name}Screen`)).toBeVisible();
    const seen: number[][][] = [];
    for (const [w, h] of SIZES) {
      await page.setViewportSize({ width: w, height: h });
      const m = await measure(page, parts);
      expect(m.fits, `${name} at ${w} x ${h}`).toBe(true);
      seen.push(m.sizes);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    // Each step grows every part by more than a fifth each way (wider cards may wrap to fewer lines).
    const area = (step: number, i: number) => seen[step][i][0] * seen[step][i][1];
    parts.forEach((part, i) => {
      expect(area(1, i), `${part} at 1920 x 1080`).toBeGreaterThan(area(0, i) * 1.44);
      expect(area(2, i), `${part} at 2560 x 1440`).toBeGreaterThan(area(1, i) * 1.44);
    });
  }
});

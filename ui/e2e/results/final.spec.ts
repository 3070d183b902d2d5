import { expect, test, type Page } from '@playwright/test';
import { go, openWith, pack, setScores } from './helpers';

const podium = '#leaderboardList > .leaderboard-row';

async function cards(page: Page) {
  return page.$$eval('#leaderboardList > .leaderboard-row', (els) => els.map((el) => ({
    cls: el.className,
    visible: getComputedStyle(el).visibility !== 'hidden',
    medal: el.querySelector('.podium-medal')?.textContent ?? '',
    names: Array.from(el.querySelectorAll('.podium-name'), (n) => n.textContent),
    badges: Array.from(el.querySelectorAll('.round-badge'), (n) => n.textContent),
    total: el.querySelector('.podium-total')?.textContent ?? '',
  })));
}

async function lower(page: Page) {
  return page.$$eval('.leaderboard-grid > .leaderboard-row', (els) => els.map((el) =>
    [el.querySelector('.lb-rank')?.textContent, el.querySelector('.lb-name')?.textContent]));
}

test('totals 12, 12, 9, 7, 7, 3: shared first, empty second, lower places and the tiebreak', async ({ page }) => {
  const names = ['Ants', 'Bees', 'Cats', 'Dogs', 'Eels', 'Fox'];
  await openWith(page, pack([12]), names);
  await setScores(page, { Ants: [12], Bees: [12], Cats: [9], Dogs: [7], Eels: [7], Fox: [3] });
  await go(page, 'final');
  await expect(page.locator('#leaderboardPanel')).toBeVisible();
  await expect(page.locator('#scoringGuidePanel')).toBeHidden();
  const c = await cards(page);
  expect(c.map((x) => [x.cls, x.visible])).toEqual([
    ['leaderboard-row rank-1 podium-card', true],
    ['leaderboard-row rank-2 podium-card podium-empty', false],
    ['leaderboard-row rank-3 podium-card', true],
  ]);
  expect(c[0]).toMatchObject({ medal: '🥇', names: ['Ants', 'Bees', 'Ants', 'Bees'], badges: ['R1: 12'], total: '12 pts' });
  expect(c[2]).toMatchObject({ medal: '🥉', names: ['Cats'], total: '9 pts' });
  await expect(page.locator(`${podium}.rank-1 .podium-names-track`)).toHaveClass(/scrolling/);
  expect(await lower(page)).toEqual([['#4', 'Dogs'], ['#4', 'Eels'], ['#6', 'Fox']]);
  await expect(page.locator('#tiebreakBanner')).toBeVisible();
  await expect(page.locator('#tiebreakBanner'))
    .toHaveText('🤝 Tiebreaker needed! Tied teams: estimate a number chosen by the host — closest wins.');

  // The winner stands in the middle, wider than the others.
  const box = await Promise.all([1, 2, 3].map((r) => page.locator(`${podium}.rank-${r}`).boundingBox()));
  expect(box[1]!.x).toBeLessThan(box[0]!.x);
  expect(box[0]!.x).toBeLessThan(box[2]!.x);
  expect(box[0]!.width).toBeGreaterThan(box[2]!.width);
});

test('everyone on nothing shares first place, with no badges', async ({ page }) => {
  await openWith(page, pack([2, 2]), ['A', 'B', 'C']);
  await go(page, 'final');
  const c = await cards(page);
  expect(c.map((x) => x.visible)).toEqual([true, false, false]);
  expect(c[0].names).toEqual(['A', 'B', 'C', 'A', 'B', 'C']);
  expect(c[0].badges).toEqual([]);
  expect(c[0].total).toBe('0 pts');
  await expect(page.locator('#tiebreakBanner')).toBeVisible();
});

test('one team takes the middle alone; skipped rounds show as en dashes up to the last scored round', async ({ page }) => {
  await openWith(page, pack([3, 3, 3]), ['Solo']);
  await setScores(page, { Solo: [2, null, 3] });
  await go(page, 'final');
  const c = await cards(page);
  expect(c.map((x) => x.visible)).toEqual([true, false, false]);
  expect(c[0]).toMatchObject({ medal: '🥇', names: ['Solo'], badges: ['R1: 2', 'R2: –', 'R3: 3'], total: '5 pts' });
  await expect(page.locator('#tiebreakBanner')).toBeHidden();

  await setScores(page, { Solo: [2, 1, null] });
  await go(page, 'final');
  expect((await cards(page))[0].badges).toEqual(['R1: 2', 'R2: 1']);
});

test('a long list of lower places scrolls by itself after a pause', async ({ page }) => {
  await page.clock.install({ time: new Date('2030-01-01T20:00:00Z') });
  await page.clock.pauseAt(new Date('2030-01-01T20:00:01Z'));
  const names = Array.from({ length: 24 }, (_, i) => `Team ${i + 1}`);
  await openWith(page, pack([30]), names);
  await setScores(page, Object.fromEntries(names.map((n, i) => [n, [30 - i]])));
  await go(page, 'final');
  const grid = page.locator('.leaderboard-grid');
  await expect(grid.locator('.leaderboard-row')).toHaveCount(21);
  const scrollTop = () => grid.evaluate((g) => g.scrollTop);
  await page.clock.runFor(2900);
  expect(await scrollTop()).toBe(0);
  await page.clock.runFor(100 + 30 * 40);
  expect(await scrollTop()).toBeGreaterThan(0);
  // It wraps back to the top on reaching the bottom.
  const bottom = await grid.evaluate((g) => g.scrollHeight - g.clientHeight);
  await page.clock.runFor(30 * 2 * (bottom + 4));
  expect(await scrollTop()).toBeLessThan(bottom);
});

test.describe('scoring guide without teams', () => {
  const cases: [number, string[]][] = [
    [10, ['9–10', '8–8', '6–7', '4–5', '0–3']],
    [30, ['27–30', '23–26', '17–22', '11–16', '0–10']],
    [50, ['45–50', '38–44', '28–37', '18–27', '0–17']],
    [1, ['1–1', '0–0']],
  ];
  for (const [total, ranges] of cases) {
    test(`${total} questions`, async ({ page }) => {
      await openWith(page, pack([total]));
      await go(page, 'final');
      await expect(page.locator('#scoringGuidePanel')).toBeVisible();
      await expect(page.locator('#leaderboardPanel')).toBeHidden();
      await expect(page.locator('#scoringGuideIntro')).toHaveText(`Scoring guide for ${total} questions:`);
      await expect(page.locator('.scoring-band-range')).toHaveText(ranges);
    });
  }
});

test('fireworks run on the final screen only, over everything and letting clicks through', async ({ page }) => {
  await openWith(page, pack([2]));
  const running = () => page.evaluate(() => window.Fireworks.isRunning);
  expect(await running()).toBe(false);
  await go(page, 'final');
  expect(await running()).toBe(true);
  const canvas = page.locator('#fireworksCanvas');
  await expect(canvas).toBeVisible();
  expect(await canvas.evaluate((c: HTMLCanvasElement) => {
    const s = getComputedStyle(c);
    return [s.position, s.zIndex, s.pointerEvents, c.width === innerWidth, c.height === innerHeight];
  })).toEqual(['fixed', '8000', 'none', true, true]);
  // Something is drawn within a few frames.
  await expect.poll(() => page.evaluate(() => window.Fireworks.particles.length
    + window.Fireworks.rockets.length)).toBeGreaterThan(0);
  await page.setViewportSize({ width: 900, height: 600 });
  await expect.poll(() => canvas.evaluate((c: HTMLCanvasElement) => [c.width, c.height])).toEqual([900, 600]);
  // Buttons under the canvas still take clicks.
  await page.locator('#reviewAnswersButton2').click();
  await expect(page.locator('#answersScreen')).toBeVisible();
  expect(await running()).toBe(false);
  await expect(canvas).toBeHidden();
});

test.describe('leaving the final screen for home ends the run', () => {
  for (const [button, teams] of [['#finalHomeButton', ['Owls']], ['#restartQuizButton', []]] as const) {
    test(button, async ({ page }) => {
      await openWith(page, pack([2]), [...teams]);
      await setScores(page, teams.length ? { Owls: [2] } : {});
      await go(page, 'final');
      page.on('dialog', (d) => void d.accept());
      await page.locator(button).click();
      await expect(page.locator('#homeScreen')).toBeVisible();
      expect(await page.evaluate(() => [window.Fireworks.isRunning,
        Object.keys(window.PresentationState.roundScores).length])).toEqual([false, 0]);
      await expect(page.locator('#fireworksCanvas')).toBeHidden();
    });
  }
});

test('long team names show whole on the podium and in the lower places', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  const names = ['Les Misérables 🎭', 'The Fantastic Four Quizzers', 'Ants', '<b>Bold</b> & "Co"', 'Thirty Characters Long Name Xy'];
  await openWith(page, pack([10, 10, 10, 10, 10]), names);
  await setScores(page, {
    'Les Misérables 🎭': [1, 1, 1, 1, 1], 'The Fantastic Four Quizzers': [9, 9, 9, 9, 9], Ants: [8, 8, 8, 8, 8],
    '<b>Bold</b> & "Co"': [7, 7, 7, 7, 7], 'Thirty Characters Long Name Xy': [2, 2, 2, 2, 2],
  });
  await go(page, 'final');
  await expect(page.locator('#leaderboardPanel')).toBeVisible();
  const cut = await page.$$eval('.podium-name, .lb-name', (els) => els
    .filter((el) => el.scrollWidth > el.clientWidth + 1).map((el) => el.textContent));
  expect(cut).toEqual([]);
  expect(await page.$$eval('.lb-name', (els) => els.map((el) => el.textContent)))
    .toEqual(['Thirty Characters Long Name Xy', 'Les Misérables 🎭']);
});

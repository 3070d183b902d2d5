import { expect, test, type Page } from '@playwright/test';
import { go, openWith, pack, setScores } from './helpers';

const podium = '#leaderboardList > .leaderboard-row';

async function cards(page: Page) {
  return page.$$eval('#leaderboardList > .leaderboard-row', (els) => els.map((el) => ({
    cls: el.className,
    visible: getComputedStyle(el).visibility !== 'hidden',
    medal: el.querySelector('.podium-medal')?.textContent ?? '',
    place: el.querySelector('.podium-place')?.textContent ?? '',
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
  // Tied teams stand still, one per line, each with its own round scores, on the shared place.
  expect(c[0]).toMatchObject({ medal: '🥇', place: '=1st', names: ['Ants', 'Bees'], badges: ['R1: 12', 'R1: 12'], total: '12 pts' });
  expect(c[2]).toMatchObject({ medal: '🥉', place: '3rd', names: ['Cats'], total: '9 pts' });
  expect(await page.locator('#leaderboardList').evaluate((el) => el.getAnimations({ subtree: true }).length)).toBe(0);
  // The medal stands clear of every name.
  const overlaps = await page.locator(`${podium}.rank-1`).evaluate((card) => {
    const medal = card.querySelector('.podium-medal')!.getBoundingClientRect();
    return [...card.querySelectorAll('.podium-name')].filter((n) => n.getBoundingClientRect().top < medal.bottom).length;
  });
  expect(overlaps).toBe(0);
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
  expect(c[0].names).toEqual(['A', 'B', 'C']);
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

for (const [width, height] of [[1920, 1080], [1280, 800]] as const) {
  for (const count of [12, 30]) {
    test(`${count} teams fit the final screen at ${width} × ${height} with the buttons in view, never scrolling`, async ({ page }) => {
      await page.setViewportSize({ width, height });
      const names = Array.from({ length: count }, (_, i) => `Team number ${i + 1}`);
      await openWith(page, pack([30, 30, 30]), names);
      // A tie for first, then one team a place.
      await setScores(page, Object.fromEntries(names.map((n, i) => [n, [Math.max(0, 30 - Math.max(i, 1)), 5, 3]])));
      await go(page, 'final');
      const rows = page.locator('.leaderboard-grid .leaderboard-row');
      await expect(rows).toHaveCount(count - 3);
      const fit = await page.evaluate(() => {
        const boxes = [...document.querySelectorAll('#leaderboardPanel .leaderboard-row:not(.podium-empty), #leaderboardPanel .button')]
          .map((el) => el.getBoundingClientRect());
        const grid = document.querySelector<HTMLElement>('.leaderboard-grid')!;
        const main = document.querySelector<HTMLElement>('.main-content')!;
        return {
          outside: boxes.filter((r) => r.top < 0 || r.bottom > innerHeight + 0.5 || r.right > innerWidth + 0.5).length,
          gridScrolls: grid.scrollHeight > grid.clientHeight + 1,
          pageScrolls: main.scrollHeight > main.clientHeight + 1,
          names: [...grid.querySelectorAll('.lb-name')].filter((n) => n.scrollWidth > n.clientWidth + 1).length,
        };
      });
      expect(fit, `${count} teams`).toEqual({ outside: 0, gridScrolls: false, pageScrolls: false, names: 0 });
      await expect(page.locator('#playAgainButton')).toBeInViewport({ ratio: 1 });
    });
  }
}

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

test('fireworks run on the final screen only, behind its panel and letting clicks through', async ({ page }) => {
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
  })).toEqual(['fixed', '1', 'none', true, true]);
  // The cards, names and scores sit above the bursts; the screen's backdrop below them.
  expect(await page.locator('#scoringGuidePanel').evaluate((el) => [getComputedStyle(el).position, getComputedStyle(el).zIndex]))
    .toEqual(['relative', '2']);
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

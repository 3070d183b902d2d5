// What the room sees fits the screen: a whole round's answer sheet (20 rows) and score entry for
// twelve teams show every row inside the window at 1920 × 1080 and 1280 × 800 with no scrolling,
// revealing keeps the title in view, and the help guide opened after the Help screen scrolls to
// its last tip inside its padded box.
import { expect, test, type Page } from '@playwright/test';

const TEAMS = Array.from({ length: 12 }, (_, i) => `Team number ${i + 1} with a long name`);
const ROUND = Array.from({ length: 20 }, (_, i) => ({
  round: 1, type: 'text', category: 'General Knowledge',
  question: `Which city was the capital of the country in the year of question number ${i + 1}?`,
  answer: `Answer number ${i + 1}`,
}));

// A round of ten as the built-in packs have, with answers short and long.
const TEN = Array.from({ length: 10 }, (_, i) => ({
  round: 1, type: 'text', category: 'History',
  question: i === 3 ? 'Which famous scientist developed the theory of general relativity and won a Nobel Prize for the photoelectric effect?' : `Question ${i + 1}: who painted it?`,
  answer: ['Paris', 'Leonardo da Vinci', 'George Orwell (Eric Arthur Blair)',
    'Twinkle, Twinkle, Little Star (also accept the Alphabet Song or Baa, Baa, Black Sheep)'][i % 4]!,
}));

async function open(page: Page, questions: unknown[] = ROUND): Promise<void> {
  await page.addInitScript((teams) => localStorage.setItem('triviaNight.teams', JSON.stringify(teams)), TEAMS);
  await page.goto('quorvane-trivia.html');
  await page.waitForFunction(() => document.body.dataset.activeScreen === 'home');
  await page.evaluate((questions) => {
    const w = window;
    w.setPresentationPack(questions, 'Long Round');
    w.updateQuizMetadataUI();
    w.showScreen('setup');
  }, questions);
}

/** Rows of `selector` that are not wholly inside the window, and whether the screen scrolls. */
async function outside(page: Page, selector: string): Promise<{ count: number; outside: number[]; scrolls: boolean }> {
  return page.evaluate((sel) => {
    const rows = [...document.querySelectorAll<HTMLElement>(sel)];
    const out: number[] = [];
    rows.forEach((row, i) => {
      const r = row.getBoundingClientRect();
      if (r.top < 0 || r.left < 0 || r.bottom > innerHeight + 0.5 || r.right > innerWidth + 0.5) out.push(i + 1);
    });
    const main = document.querySelector<HTMLElement>('.main-content')!;
    return { count: rows.length, outside: out, scrolls: main.scrollHeight > main.clientHeight + 1 };
  }, selector);
}

for (const [width, height] of [[1920, 1080], [1280, 800]] as const) {
  test.describe(`at ${width} × ${height}`, () => {
    test.use({ viewport: { width, height } });

    test('the answer sheet of a 20-question round shows every row, and revealing keeps the title in view', async ({ page }) => {
      await open(page);
      await page.evaluate(() => {
        const w = window;
        w.PresentationState.currentRound = 0;
        w.showScreen('answers');
        w.showAnswers();
      });
      expect(await outside(page, '#answersList .answer-row')).toEqual({ count: 20, outside: [], scrolls: false });
      for (let i = 0; i < 20; i += 1) await page.keyboard.press('Space');
      await expect(page.locator('#answersList .answer-row-value.hidden-answer')).toHaveCount(0);
      await expect(page.locator('#answersScreen .results-title')).toBeInViewport({ ratio: 1 });
      expect(await outside(page, '#answersList .answer-row')).toEqual({ count: 20, outside: [], scrolls: false });
      // Each answer is readable at its size, not shrunk to fit.
      const size = await page.locator('#answersList .answer-row-value').first()
        .evaluate((el) => parseFloat(getComputedStyle(el).fontSize));
      expect(size).toBeGreaterThanOrEqual(14);
    });

    test('a round of ten reads from the back: large answers, a larger one on its own, placeholders that tell nothing', async ({ page }) => {
      const scale = height / 1080;
      await open(page, TEN);
      await page.evaluate(() => {
        window.PresentationState.currentRound = 0;
        window.showAnswers();
      });
      // Every placeholder has one size, whatever its answer's length, and no word sits beside it.
      const placeholders = await page.locator('#answersList .answer-row-value.hidden-answer').evaluateAll((els) =>
        els.map((el) => { const r = el.getBoundingClientRect(); return `${Math.round(r.width)}x${Math.round(r.height)}`; }));
      expect(new Set(placeholders).size).toBe(1);
      expect(await page.locator('#answersScreen').evaluate((screen) => {
        const words: string[] = [];
        for (const el of screen.querySelectorAll('*')) {
          for (const pseudo of ['::before', '::after']) {
            const content = getComputedStyle(el, pseudo).content;
            // Quoted text only: the row numbers are a counter.
            if (/"[^"]*[a-z][^"]*"/i.test(content)) words.push(content);
          }
        }
        return words;
      })).toEqual([]);

      await page.keyboard.press('Space');
      const spot = page.locator('#answerSpotlight .answer-spotlight-answer');
      await expect(spot).toBeVisible();
      await expect(spot).toHaveText('Paris');
      expect(await spot.evaluate((el) => parseFloat(getComputedStyle(el).fontSize))).toBeGreaterThanOrEqual(64 * scale);
      await expect(page.locator('#answerSpotlight')).toBeHidden({ timeout: 5000 });

      for (let i = 1; i < 10; i += 1) await page.keyboard.press('Space');
      await expect(page.locator('#answersList .answer-row-value.hidden-answer')).toHaveCount(0);
      const rows = await page.locator('#answersList .answer-row').evaluateAll((els) => els.map((row) => {
        const r = row.getBoundingClientRect();
        const value = row.querySelector<HTMLElement>('.answer-row-value')!;
        const v = value.getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, size: parseFloat(getComputedStyle(value).fontSize), length: value.textContent!.length,
          inside: v.top >= r.top - 0.5 && v.bottom <= r.bottom + 0.5 && v.right <= r.right + 0.5 };
      }));
      for (const [i, row] of rows.entries()) {
        expect(row.inside, `answer ${i + 1} inside its row`).toBe(true);
        if (i > 0) expect(row.top, `row ${i + 1} below row ${i}`).toBeGreaterThanOrEqual(rows[i - 1]!.bottom);
        // Answers of a usual length are at least 48 px at 1080 (in proportion below).
        if (row.length <= 24) expect(row.size, `answer ${i + 1}`).toBeGreaterThanOrEqual(48 * scale);
      }
      expect(await outside(page, '#answersList .answer-row')).toEqual({ count: 10, outside: [], scrolls: false });
    });

    test('a picture question in full screen gives the picture most of the screen at its own proportions', async ({ page }) => {
      const picture = (w: number, h: number) => 'data:image/svg+xml,' + encodeURIComponent(
        `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}"><rect width="${w}" height="${h}" fill="#3b82f6"/></svg>`);
      const sizes = [[800, 600], [1600, 900], [600, 800], [120, 90]] as const;
      await open(page, sizes.map(([w, h], i) => ({
        round: 1, type: 'image', category: 'Geography', question: `Which flag is this, number ${i + 1}?`, answer: 'A flag', media: picture(w, h),
      })));
      await page.evaluate(() => {
        window.PresentationState.currentRound = 0;
        window.PresentationState.currentIndex = 0;
        window.renderQuestion(false);
      });
      await page.keyboard.press('f');
      for (const [i, [w, h]] of sizes.entries()) {
        if (i > 0) await page.keyboard.press('ArrowRight');
        const img = page.locator('#mediaArea img');
        await expect.poll(() => img.evaluate((el) => el.style.getPropertyValue('--pic-aspect'))).not.toBe('');
        const box = (await img.boundingBox())!;
        expect(box.width / box.height, `picture ${w}×${h} keeps its proportions`).toBeCloseTo(w / h, 1);
        expect(Math.max(box.width / width, box.height / height), `picture ${w}×${h}`).toBeGreaterThanOrEqual(0.7);
        await expect(img).toBeInViewport({ ratio: 1 });
        await expect(page.locator('#questionText')).toBeInViewport({ ratio: 1 });
      }
    });

    test('the host console keeps the top bar\'s labels and the setup title whole', async ({ page }) => {
      const long = 'The Grand Pub Quiz of the Whole Northern Hemisphere, Winter Edition';
      await open(page, TEN);
      await page.evaluate((name) => {
        window.PresentationState.currentQuizName = name;
        document.getElementById('setupQuizTitle')!.textContent = name;
        document.getElementById('currentQuizName')!.textContent = name;
      }, long);
      const cut = () => page.evaluate(() => [...document.querySelectorAll<HTMLElement>(
        '.topbar-btn, #topbarHostConsoleTitle, #setupQuizTitle, .setup-card-title, .player-card-title')]
        .filter((el) => el.offsetParent !== null)
        .filter((el) => {
          const r = el.getBoundingClientRect();
          return el.scrollWidth > el.clientWidth + 1 || r.right > innerWidth + 0.5 || r.left < 0;
        }).map((el) => el.textContent));
      expect(await cut()).toEqual([]);
      await page.evaluate(() => window.showScreen('welcome'));
      // On the presentation screens only the quiz's name may give way, never a button.
      expect(await cut()).toEqual([]);
    });

    test('score entry for twelve teams shows every team with plain number fields', async ({ page }) => {
      await open(page);
      await page.evaluate(() => (window as unknown as Record<string, (r: number) => void>).showScoreEntry(0));
      await page.waitForFunction(() => document.body.dataset.activeScreen === 'scoreEntry');
      expect(await outside(page, '#scoreInputList .score-row')).toEqual({ count: 12, outside: [], scrolls: false });
      await expect(page.locator('#saveScoresButton')).toBeInViewport({ ratio: 1 });
      const list = await page.locator('#scoreInputList').evaluate((el) => getComputedStyle(el).overflowY);
      expect(list).toBe('visible');
      const appearance = await page.locator('.score-row-input').first().evaluate((el) => getComputedStyle(el).appearance);
      expect(appearance).toBe('textfield');
    });
  });
}

test('the help guide opened after the Help screen sits in its padded box and scrolls to its last tip', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await open(page);
  await page.evaluate(() => (window as unknown as Record<string, (s: string) => void>).showScreen('help'));
  await expect(page.locator('#helpScreenContainer .help-modal-body')).toHaveCount(1);
  await page.evaluate(() => {
    const w = window as unknown as Record<string, (s?: string) => void>;
    w.showScreen('setup');
    w.openHelp();
  });
  await expect(page.locator('#helpOverlay')).toHaveClass(/visible/);
  const body = page.locator('#helpModalContent > .help-modal-body');
  await expect(body).toHaveCount(1);
  // Every tab's last item can be scrolled into the box's view.
  for (const tab of await page.locator('.help-tab-btn').all()) {
    await tab.click();
    const last = page.locator('#helpOverlay .help-tab-panel.active > :last-child');
    await last.scrollIntoViewIfNeeded();
    const fits = await page.evaluate(() => {
      const content = document.getElementById('helpModalContent')!.getBoundingClientRect();
      const item = document.querySelector('#helpOverlay .help-tab-panel.active > :last-child')!.getBoundingClientRect();
      return item.bottom <= content.bottom + 1 && item.top >= content.top - 1;
    });
    expect(fits).toBe(true);
  }
  // The guide keeps its inset from the dialog's edges.
  const inset = await page.evaluate(() => {
    const box = document.querySelector('.help-modal')!.getBoundingClientRect();
    const text = document.querySelector('#helpOverlay .help-tab-panel.active')!.getBoundingClientRect();
    return text.left - box.left;
  });
  expect(inset).toBeGreaterThanOrEqual(12);
});

import { expect, test } from '@playwright/test';
import { call, go, openWith, pack } from './helpers';
import { recordTones, tones } from '../presentation/helpers';

const rows = '#answersList .answer-row';

async function markState(page: import('@playwright/test').Page) {
  return page.$$eval(rows, (els) => els.map((r) => ({
    hidden: r.querySelector('.answer-row-value')!.classList.contains('hidden-answer'),
    just: r.classList.contains('just-revealed'),
  })));
}

test('rows revealed by click in any order, then reveal next takes the first hidden one', async ({ page }) => {
  await openWith(page, pack([3, 2]));
  await call(page, 'showAnswers');
  await expect(page.locator('#answersScreen')).toBeVisible();
  await expect(page.locator('#answersRoundLabel')).toHaveText('Round 1');
  await expect(page.locator(`${rows} .answer-row-value.hidden-answer`)).toHaveCount(3);
  await expect(page.locator('#revealNextButton')).toHaveText('Reveal Next Answer (Space) →');
  await expect(page.locator('#continueButton')).toBeHidden();

  await page.locator(rows).nth(2).locator('.answer-row-question').click();
  expect(await markState(page)).toEqual([
    { hidden: true, just: false }, { hidden: true, just: false }, { hidden: false, just: true }]);
  await page.locator(rows).nth(0).locator('.answer-row-value').click();
  expect(await markState(page)).toEqual([
    { hidden: false, just: true }, { hidden: true, just: false }, { hidden: false, just: false }]);
  await page.locator('#revealNextButton').click();
  expect(await markState(page)).toEqual([
    { hidden: false, just: false }, { hidden: false, just: true }, { hidden: false, just: false }]);

  await expect(page.locator('#revealNextButton')).toBeHidden();
  await expect(page.locator('#continueButton')).toBeVisible();
  await expect(page.locator('#continueButton')).toHaveText('Continue to Round 2 →');
  await expect(page.locator('#revealAllButton')).toBeVisible();
  // A further reveal with nothing hidden changes nothing.
  await call(page, 'revealNextAnswer');
  expect((await markState(page)).map((r) => r.just)).toEqual([false, true, false]);
});

test('reveal all uncovers everything without moving the latest mark and without tones', async ({ page }) => {
  await recordTones(page);
  await openWith(page, pack([3]));
  await call(page, 'showAnswers');
  await page.locator(rows).nth(1).click();
  await page.locator(rows).nth(1).click();
  await page.locator('#revealAllButton').click();
  expect(await tones(page)).toEqual([[800, 0.1, 0.05]]);
  expect(await markState(page)).toEqual([
    { hidden: false, just: false }, { hidden: false, just: true }, { hidden: false, just: false }]);
  await expect(page.locator('#continueButton')).toBeVisible();
  await expect(page.locator('#revealNextButton')).toBeHidden();
});

test.describe('upper buttons mirror the lower ones only for long lists', () => {
  for (const [count, mirrored] of [[4, false], [5, true]] as const) {
    test(`${count} rows`, async ({ page }) => {
      await openWith(page, pack([count]), ['Owls']);
      await call(page, 'showAnswers');
      const top = ['#revealNextButtonTop', '#continueButtonTop', '#revealAllButtonTop'].map((s) => page.locator(s));
      if (!mirrored) {
        for (const b of top) await expect(b).toBeHidden();
        await page.locator('#revealAllButton').click();
        for (const b of top) await expect(b).toBeHidden();
        return;
      }
      await expect(top[0]).toBeVisible();
      await expect(top[0]).toHaveText('Reveal Next Answer (Space) →');
      await expect(top[1]).toBeHidden();
      await expect(top[2]).toBeVisible();
      await top[0].click();
      await expect(page.locator(`${rows}.just-revealed`)).toHaveCount(1);
      await top[2].click();
      await expect(top[0]).toBeHidden();
      await expect(top[1]).toBeVisible();
      await expect(top[1]).toHaveText('📝 Enter Scores →');
      await expect(top[2]).toBeVisible();
    });
  }
});

test.describe('continue label', () => {
  const cases: [string, number[], string[], number, string][] = [
    ['teams registered', [2, 2], ['Owls'], 1, '📝 Enter Scores →'],
    ['no teams, round 1 of 3', [2, 2, 2], [], 0, 'Continue to Round 2 →'],
    ['no teams, last round', [2, 2], [], 1, 'See scoring guide →'],
  ];
  for (const [name, rounds, teams, current, label] of cases) {
    test(name, async ({ page }) => {
      await openWith(page, pack(rounds), teams);
      await page.evaluate((r) => { window.PresentationState.currentRound = r; }, current);
      await call(page, 'showAnswers');
      await page.locator('#revealAllButton').click();
      await expect(page.locator('#continueButton')).toHaveText(label);
    });
  }
});

test('answers and questions from the pack are shown as plain text; a multiple-choice letter gets its option', async ({ page }) => {
  await openWith(page, [
    { round: 1, type: 'text', question: '<img src=x onerror="window.__pwned=1">Q', answer: '<b>bold</b>' },
    { round: 1, type: 'mc', question: 'Bird?', answer: 'C', options: { A: 'Emu', B: 'Kiwi', C: 'Ostrich', D: 'Rhea' } },
    { round: 1, type: 'mc', question: 'Empty?', answer: 'D', options: { A: 'a', B: 'b', C: 'c', D: '' } },
    { round: 1, type: 'mc', question: 'Lower case?', answer: 'c', options: { A: 'Emu', B: 'Kiwi', C: 'Ostrich', D: 'Rhea' } },
  ]);
  await call(page, 'showAnswers');
  await call(page, 'revealAllAnswers');
  await expect(page.locator(`${rows} .answer-row-value`)).toHaveText(['<b>bold</b>', 'C — Ostrich', 'D', 'C — Ostrich']);
  await expect(page.locator(`${rows} .answer-row-question`).first()).toHaveText('<img src=x onerror="window.__pwned=1">Q');
  await expect(page.locator('#answersList img, #answersList b')).toHaveCount(0);
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
});

test('review from the final screen shows round 1 uncovered with its button selected', async ({ page }) => {
  await openWith(page, pack([2, 6, 1]));
  await go(page, 'final');
  await expect(page.locator('#scoringGuidePanel')).toBeVisible();
  await page.locator('#reviewAnswersButton2').click();
  await expect(page.locator('#answersScreen')).toBeVisible();
  await expect(page.locator('#answersRoundLabel')).toHaveText('Round 1');
  await expect(page.locator('#reviewControls')).toBeVisible();
  await expect(page.locator(`${rows} .hidden-answer`)).toHaveCount(0);
  await expect(page.locator('#continueButton')).toHaveText('Return to scores');
  await expect(page.locator('#continueButton')).toBeVisible();
  await expect(page.locator('#revealNextButton')).toBeHidden();
  const bar = page.locator('#reviewControls [data-review-round]');
  await expect(bar).toHaveCount(3);
  expect(await bar.evaluateAll((bs) => bs.map((b) => [b.classList.contains('selected'), b.getAttribute('aria-pressed')])))
    .toEqual([[true, 'true'], [false, 'false'], [false, 'false']]);

  await bar.nth(1).click();
  await expect(page.locator('#answersRoundLabel')).toHaveText('Round 2');
  await expect(page.locator(rows)).toHaveCount(6);
  await expect(page.locator('#continueButtonTop')).toHaveText('Return to scores');
  expect(await bar.evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-pressed')))).toEqual(['false', 'true', 'false']);
  await expect(page.locator(`${rows}.just-revealed`)).toHaveCount(0);

  await page.locator('#continueButton').click();
  await expect(page.locator('#finalScreen')).toBeVisible();
});

test('Space reveals each answer in turn, then continues', async ({ page }) => {
  await openWith(page, pack([2]));
  await call(page, 'showAnswers');
  await page.keyboard.press('Space');
  await page.keyboard.press('Space');
  await expect(page.locator(`${rows} .hidden-answer`)).toHaveCount(0);
  await expect(page.locator('#answersScreen')).toBeVisible();
  await expect(page.locator('#continueButton')).toHaveText('See scoring guide →');
  await page.keyboard.press('Space');
  await expect(page.locator('#finalScreen')).toBeVisible();
  await expect(page.locator('#scoringGuideIntro')).toHaveText('Scoring guide for 2 questions:');
});

test('Space with the reveal button focused uncovers one answer, not two', async ({ page }) => {
  await openWith(page, pack([4]));
  await call(page, 'showAnswers');
  await page.locator('#revealNextButton').click();
  await expect(page.locator('#revealNextButton')).toBeFocused();
  await page.keyboard.press('Space');
  await expect(page.locator(`${rows} .hidden-answer`)).toHaveCount(2);
});

test('each answer revealed by keyboard is scrolled into view on a long round', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 700 });
  await openWith(page, pack([12]));
  await call(page, 'showAnswers');
  for (let i = 0; i < 12; i += 1) {
    await page.keyboard.press('Space');
    await expect(page.locator(rows).nth(i)).toHaveClass(/just-revealed/);
    await expect(page.locator(rows).nth(i)).toBeInViewport({ ratio: 0.9 });
  }
});

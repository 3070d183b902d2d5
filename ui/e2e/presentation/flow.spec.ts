// The moves between the presentation screens, in manual and timer mode.
import { expect, test, type Page } from '@playwright/test';
import {
  activeScreen, calls, installClock, openWithPack, pauseClock, recordTones, setTeams, setTimerMode,
  stubResults, textQuestions,
} from './helpers';

const screen = (page: Page) => activeScreen(page);
const state = (page: Page) => page.evaluate(() => {
  const s = window.PresentationState;
  return { round: s.currentRound, index: s.currentIndex, mode: s.answerMode, scores: JSON.stringify(s.roundScores),
    teams: [...s.teams] };
});

test('manual mode: setup to the last break, with no countdown and no timer anywhere', async ({ page }) => {
  await openWithPack(page, [...textQuestions(1, 2), ...textQuestions(2, 1)], 'Pub <Night>');
  await stubResults(page);
  await expect(page.locator('#timerSettingsBox')).toHaveCSS('opacity', '0.35');
  await page.click('#runQuizButton');
  expect(await screen(page)).toBe('welcome');
  await expect(page.locator('#presenterQuizTitle')).toHaveText('Pub <Night>');
  await page.click('#backToSetupButton');
  expect(await screen(page)).toBe('setup');
  await page.click('#runQuizButton');
  await page.click('#startButton');
  expect(await screen(page)).toBe('question');
  await expect(page.locator('#questionText')).toHaveText('R1 question 1');
  await expect(page.locator('#previousButton')).toBeDisabled();
  await expect(page.locator('#nextButton')).toHaveText('Next question →');
  await expect(page.locator('#timerContainer')).toBeHidden();
  await page.keyboard.press('ArrowLeft');
  await expect(page.locator('#questionText')).toHaveText('R1 question 1');
  await page.click('#nextButton');
  expect(await screen(page)).toBe('question');
  await expect(page.locator('#nextButton')).toHaveText('Finish round →');
  await page.click('#previousButton');
  await expect(page.locator('#questionText')).toHaveText('R1 question 1');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  expect(await screen(page)).toBe('break');
  await expect(page.locator('#breakTitle')).toHaveText('Round 1 complete');
  await expect(page.locator('#breakMessage')).toHaveText('Collect the answer sheets, then mark the round together.');
  await page.click('#showAnswersButton');
  expect(await calls(page)).toEqual(['showAnswers']);
  await page.evaluate(() => window.continueQuiz());
  expect(await screen(page)).toBe('question');
  await expect(page.locator('#questionText')).toHaveText('R2 question 1');
  await expect(page.locator('#nextButton')).toHaveText('Finish round →');
  await page.click('#nextButton');
  await expect(page.locator('#breakTitle')).toHaveText('Round 2 complete');
  await expect(page.locator('#breakMessage')).toHaveText('One last job: mark the final answers.');
  await page.click('#showAnswersButton');
  await page.evaluate(() => window.continueQuiz());
  expect(await screen(page)).toBe('final');
  expect(await calls(page)).toEqual(['showAnswers', 'buildFallbackScoringGuide']);
});

test('timer mode: the button and the timer go through the countdown, → and ← do not', async ({ page }) => {
  await recordTones(page);
  await installClock(page);
  await openWithPack(page, textQuestions(1, 4));
  await pauseClock(page);
  await setTimerMode(page, '10', '2');
  await expect(page.locator('#timerSettingsBox')).toHaveCSS('opacity', '1');
  await page.click('#runQuizButton');
  await page.click('#startButton');
  expect(await screen(page)).toBe('splash');
  await page.clock.runFor(2_000);
  expect(await screen(page)).toBe('question');
  await page.click('#nextButton');
  expect(await screen(page)).toBe('splash');
  await expect(page.locator('#splashQuestionTitle')).toHaveText('Question 2');
  await page.clock.runFor(2_000);
  await page.keyboard.press('ArrowRight');
  expect(await screen(page)).toBe('question');
  await expect(page.locator('#qsQuestionNum')).toHaveText('3');
  await page.keyboard.press('ArrowLeft');
  expect(await screen(page)).toBe('question');
  await expect(page.locator('#qsQuestionNum')).toHaveText('2');
  await page.clock.runFor(10_000);
  expect(await screen(page)).toBe('splash');
  await page.clock.runFor(2_000 + 10_000);
  expect(await screen(page)).toBe('splash');
  await expect(page.locator('#splashQuestionTitle')).toHaveText('Question 4');
  await page.clock.runFor(2_000 + 10_000);
  expect(await screen(page)).toBe('break');
  await expect(page.locator('#breakMessage')).toHaveText('One last job: mark the final answers.');
  await expect(page.locator('#timerContainer')).toBeHidden();
});

test('rounds 1 and 3 without teams: an empty round 2 shows the toast, the next continue opens round 3', async ({ page }) => {
  await openWithPack(page, [...textQuestions(1, 1), ...textQuestions(3, 2)]);
  await stubResults(page);
  await expect(page.locator('#setupRoundPreview .round-preview-cell')).toHaveText(['1Round 1', '0Round 2', '2Round 3']);
  await expect(page.locator('#presenterQuizDescription')).toHaveText('Grab your answer sheets and form your teams! '
    + 'Get ready for 3 questions across 3 rounds. Answers will stay hidden until the end of each round.');
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await page.click('#nextButton');
  await page.click('#showAnswersButton');
  await page.evaluate(() => window.continueQuiz());
  await expect(page.locator('#toast')).toHaveText('This round has no questions.');
  expect(await screen(page)).toBe('answers');
  await page.evaluate(() => window.continueQuiz());
  expect(await screen(page)).toBe('question');
  await expect(page.locator('#qsRoundNum')).toHaveText('3');
  await expect(page.locator('#questionText')).toHaveText('R3 question 1');
});

test('rounds 1 and 3 with teams: leaving score entry skips the empty round, then ends on the final screen', async ({ page }) => {
  await openWithPack(page, [...textQuestions(1, 1), ...textQuestions(3, 1)]);
  await stubResults(page);
  await setTeams(page, ['Owls', 'Foxes']);
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await page.click('#nextButton');
  await page.click('#showAnswersButton');
  await page.evaluate(() => window.continueQuiz());
  expect(await screen(page)).toBe('scoreEntry');
  expect(await page.evaluate(() => window.PresentationState.pendingScoreRound)).toBe(0);
  // The score entry screen's own buttons take the flow's rule, empty-round skip included.
  await page.click('#skipScoresButton');
  expect(await screen(page)).toBe('question');
  await expect(page.locator('#qsRoundNum')).toHaveText('3');
  await page.click('#nextButton');
  await expect(page.locator('#breakMessage')).toHaveText('One last job: mark the final answers.');
  await page.click('#showAnswersButton');
  await page.evaluate(() => window.continueQuiz());
  expect(await page.evaluate(() => window.PresentationState.pendingScoreRound)).toBe(2);
  await page.evaluate(() => window.continueAfterScoreEntry());
  expect(await screen(page)).toBe('final');
  expect(await calls(page)).toEqual(['showAnswers', 'showScoreEntry:0', 'showAnswers', 'showScoreEntry:2',
    'buildLeaderboard']);
});

test('answers opened in review go back to the final screen', async ({ page }) => {
  await openWithPack(page, [...textQuestions(1, 1), ...textQuestions(2, 1)]);
  await stubResults(page);
  await page.evaluate(() => {
    window.PresentationState.answerMode = 'review';
    window.showScreen('answers');
    window.continueQuiz();
  });
  expect(await screen(page)).toBe('final');
});

test('declining to abandon leaves the run as it was; accepting goes home and resets it', async ({ page }) => {
  await installClock(page);
  await openWithPack(page, textQuestions(1, 3));
  await pauseClock(page);
  await stubResults(page);
  await setTimerMode(page, '20', '1');
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await page.clock.runFor(1_000);
  await page.keyboard.press('ArrowRight');
  await page.clock.runFor(5_000);
  await page.evaluate(() => { window.PresentationState.roundScores.Owls = [4]; });
  const dialogs: string[] = [];
  page.once('dialog', (d) => { dialogs.push(d.message()); void d.dismiss(); });
  await page.click('#returnToStartButton');
  expect(dialogs).toEqual(['You have an active quiz running. Are you sure you want to exit to the main menu?']);
  expect(await screen(page)).toBe('question');
  await expect(page.locator('#qsQuestionNum')).toHaveText('2');
  await expect(page.locator('#timerText')).toHaveText('15');
  await page.clock.runFor(1_000);
  await expect(page.locator('#timerText')).toHaveText('14');
  expect((await state(page)).scores).toBe('{"Owls":[4]}');

  page.once('dialog', (d) => { dialogs.push(d.message()); void d.accept(); });
  await page.click('#topbarBrand');
  expect(dialogs).toHaveLength(2);
  expect(await screen(page)).toBe('home');
  expect(await state(page)).toMatchObject({ round: 0, index: 0, mode: 'round', scores: '{}' });
  await page.clock.runFor(30_000);
  expect(await screen(page)).toBe('home');
  await expect(page.locator('#timerContainer')).toBeHidden();
});

test('play again keeps the teams, clears the scores and starts at round 1, question 1', async ({ page }) => {
  await openWithPack(page, [...textQuestions(1, 2), ...textQuestions(2, 2)]);
  await stubResults(page);
  await setTeams(page, ['Owls']);
  await page.evaluate(() => {
    const s = window.PresentationState;
    s.roundScores.Owls = [1, 2];
    s.currentRound = 1;
    s.currentIndex = 1;
    s.answerMode = 'review';
    window.showScreen('final');
    window.playAgain();
  });
  expect(await screen(page)).toBe('setup');
  expect(await state(page)).toMatchObject({ round: 0, index: 0, mode: 'round', scores: '{}', teams: ['Owls'] });
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await expect(page.locator('#questionText')).toHaveText('R1 question 1');
});

test('the pack summary: singular rounds, and a review bar that opens each round', async ({ page }) => {
  await openWithPack(page, textQuestions(1, 1));
  await stubResults(page);
  await expect(page.locator('#presenterQuizDescription')).toHaveText('Grab your answer sheets and form your teams! '
    + 'Get ready for 1 questions across 1 round. Answers will stay hidden until the end of each round.');
  await page.evaluate(() => {
    if (!document.getElementById('reviewControls')) {
      const bar = document.createElement('div');
      bar.id = 'reviewControls';
      document.body.append(bar);
    }
    window.setPresentationPack([{ round: 2, type: 'text', question: 'q', answer: 'a' }], 'Two');
    window.updateQuizMetadataUI();
  });
  const buttons = page.locator('#reviewControls button');
  await expect(buttons).toHaveText(['Round 1 Answers', 'Round 2 Answers']);
  await expect(buttons.nth(1)).toHaveAttribute('data-review-round', '1');
  await expect(buttons.nth(1)).toHaveClass('button secondary');
  await buttons.nth(1).dispatchEvent('click');
  expect(await calls(page)).toEqual(['reviewAnswers:1']);
  await expect(page.locator('#welcomeRoundPreview .round-preview-cell')).toHaveText(['0Round 1', '1Round 2']);
});

test('a pack without questions: Start shows the toast and stays on the welcome screen', async ({ page }) => {
  await openWithPack(page, []);
  await expect(page.locator('#setupRoundPreview .round-preview-cell')).toHaveCount(0);
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await expect(page.locator('#toast')).toHaveText('This round has no questions.');
  expect(await screen(page)).toBe('welcome');
});

test('the help guide fades in and out, switches tabs and closes three ways', async ({ page }) => {
  await openWithPack(page, textQuestions(1, 1));
  const overlay = page.locator('#helpOverlay');
  const open = async () => {
    await page.click('#helpButton');
    await expect(overlay).toBeVisible();
    await expect(overlay).toHaveClass(/visible/);
  };
  await open();
  await page.click('.help-tab-btn[data-help-tab="shortcuts"]');
  await expect(page.locator('#helpTab-shortcuts')).toHaveClass(/active/);
  await expect(page.locator('#helpTab-controls')).not.toHaveClass(/active/);
  await expect(page.locator('.help-tab-btn.active')).toHaveText('Keyboard Shortcuts');
  await page.keyboard.press('Escape');
  await expect(overlay).not.toHaveClass(/visible/);
  await expect(overlay).toBeHidden();
  await open();
  await page.click('#closeHelpModal');
  await expect(overlay).toBeHidden();
  await open();
  await overlay.click({ position: { x: 5, y: 5 } });
  await expect(overlay).toBeHidden();
  // The guide moved to the help screen comes back into the overlay.
  await page.evaluate(() => window.showScreen('help'));
  await expect(page.locator('#helpScreenContainer .help-modal-body')).toHaveCount(1);
  await page.evaluate(() => window.showScreen('setup'));
  await open();
  await expect(page.locator('#helpOverlay .help-modal-body')).toHaveCount(1);
});

test('leaving the countdown or a timed question for another screen ends their clocks', async ({ page }) => {
  await installClock(page);
  await openWithPack(page, textQuestions(1, 2));
  await pauseClock(page);
  await setTimerMode(page, '10', '3');
  await page.click('#runQuizButton');
  await page.click('#startButton');
  page.on('dialog', (d) => void d.accept());
  await page.evaluate(() => window.showScreen('library'));
  await page.clock.runFor(10_000);
  expect(await screen(page)).toBe('library');

  await page.evaluate(() => window.showScreen('setup'));
  await page.click('#runQuizButton');
  await page.click('#startButton');
  await page.keyboard.press('Space');
  expect(await screen(page)).toBe('question');
  await page.evaluate(() => window.showScreen('discover'));
  await page.clock.runFor(20_000);
  expect(await screen(page)).toBe('discover');
});

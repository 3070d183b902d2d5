// The night's record, screen by screen, driven through the real flow on the page's own markup:
// it follows every move and never holds an answer the room has not been shown, nor a file name.
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QuizQuestion } from '../../src/model/types';

// The page's markup without its style sheets and scripts (the test loads the modules itself).
const PAGE = fs.readFileSync(path.resolve(__dirname, '../../quorvane-trivia.html'), 'utf8')
  .replace(/<link[^>]*>|<script[\s\S]*?<\/script>/g, '');

const PACK: QuizQuestion[] = [
  { round: 1, type: 'text', category: 'Geography', question: 'Capital of Canada?', answer: 'Ottawa' },
  { round: 1, type: 'mc', category: '', question: 'Red planet?', answer: 'B', options: { A: 'Venus', B: 'Mars', C: 'Jupiter', D: 'Mercury' } },
  { round: 1, type: 'image', question: 'Whose flag?', answer: 'Jamaica', media: 'assets/packs/media/default/r02-q01-jamaica-flag.png' },
  { round: 2, type: 'text', question: 'Paella comes from?', answer: 'Valencia' },
];
const SECRETS = ['Ottawa', 'Mars', 'Jamaica', 'Valencia', 'jamaica-flag'];

type Presentation = typeof import('../../src/presentation/index');
type Flow = typeof import('../../src/presentation/flow/flow');
let p: Presentation;
let flow: Flow;

function secretsIn(value: unknown, allowed: string[] = []): string[] {
  const text = JSON.stringify(value);
  return SECRETS.filter((s) => !allowed.includes(s) && text.includes(s));
}

beforeAll(async () => {
  document.body.innerHTML = new DOMParser().parseFromString(PAGE, 'text/html').body.innerHTML;
  window.confirm = () => true;
  p = await import('../../src/presentation/index');
  flow = await import('../../src/presentation/flow/flow');
  const { AppRouter } = await import('../../src/shell/router');
  AppRouter.init();
  // Importing an area binds nothing; start-up calls its init.
  p.init();
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
  p.setPresentationPack(PACK, 'Test Night', 'test-night');
  p.PresentationState.teams.splice(0, Infinity, 'Owls', '<b>Larks</b>');
  p.updateQuizMetadataUI();
  p.playAgain();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the night state', () => {
  it('follows a round from the welcome screen to the final scores without an answer early', async () => {
    const seen: number[] = [];
    const follower = p.onNightState((s) => seen.push(s.seq));
    let s = p.currentNightState();
    expect(s).toMatchObject({ screen: 'setup', packId: 'test-night', packName: 'Test Night', round: 0, totalRounds: 2 });
    expect(s.overview).toEqual({ questions: 4, rounds: [{ first: 1, last: 1, count: 3 }, { first: 2, last: 2, count: 1 }] });

    document.getElementById('runQuizButton')!.click();
    expect(p.currentNightState()).toMatchObject({ screen: 'welcome', round: 1, question: null });

    document.getElementById('startButton')!.click();
    s = p.currentNightState();
    expect(s).toMatchObject({ screen: 'question', round: 1, roundSize: 3, timer: { mode: 'manual', remainingMs: null } });
    expect(s.question).toEqual({ round: 1, number: 1, type: 'text', text: 'Capital of Canada?', category: 'Geography' });
    expect(secretsIn(s)).toEqual([]);

    flow.nextQuestion(false);
    s = p.currentNightState();
    expect(s.question).toEqual({ round: 1, number: 2, type: 'mc', text: 'Red planet?', category: '', choices: ['Venus', 'Mars', 'Jupiter', 'Mercury'] });
    // The choice texts are the room's to see; which one is right is not.
    expect(JSON.stringify(s)).not.toContain('"B"');

    flow.nextQuestion(false);
    s = p.currentNightState();
    expect(s.question?.picture).toMatch(/^m\d+$/);
    expect(secretsIn(s, ['Mars'])).toEqual([]);
    expect(s.shownInRound.map((q) => q.number)).toEqual([1, 2, 3]);

    // Stepping back does not unsee a question.
    flow.previousQuestion();
    expect(p.currentNightState().shownInRound).toHaveLength(3);

    flow.nextQuestion(false);
    flow.nextQuestion(false);
    expect(p.currentNightState()).toMatchObject({ screen: 'break', question: null });

    p.showAnswers();
    s = p.currentNightState();
    expect(s.answers?.rows.map((r) => r.answer)).toEqual([null, null, null]);
    expect(secretsIn(s, ['Mars'])).toEqual([]);
    p.revealNextAnswer();
    s = p.currentNightState();
    expect(s.answers).toMatchObject({ round: 1, review: false, justRevealed: 1 });
    expect(s.answers?.rows.map((r) => r.answer)).toEqual(['Ottawa', null, null]);
    expect(s.revealed).toEqual([{ round: 1, number: 1, answer: 'Ottawa' }]);
    expect(secretsIn(s, ['Ottawa', 'Mars'])).toEqual([]);
    p.revealAllAnswers();
    expect(p.currentNightState().revealed.map((r) => r.answer)).toEqual(['Ottawa', 'B — Mars', 'Jamaica']);

    flow.continueQuiz();
    expect(p.currentNightState()).toMatchObject({ screen: 'scoreEntry', scoring: 1 });
    const inputs = document.querySelectorAll<HTMLInputElement>('.score-row-input');
    inputs[0].value = '3';
    inputs[1].value = '1';
    document.getElementById('saveScoresButton')!.click();
    s = p.currentNightState();
    expect(s).toMatchObject({ screen: 'question', round: 2, roundSize: 1 });
    expect(s.shownInRound.map((q) => q.text)).toEqual(['Paella comes from?']);
    expect(s.teams).toEqual([{ name: 'Owls', scores: [3] }, { name: '<b>Larks</b>', scores: [1] }]);
    expect(secretsIn(s, ['Ottawa', 'Mars', 'Jamaica'])).toEqual([]);

    // Each publication has a larger number than the one before.
    follower.dispose();
    await Promise.resolve();
    expect(seen.length).toBeGreaterThan(5);
    expect([...seen].sort((a, b) => a - b)).toEqual(seen);
  });

  it('carries the timer, its pause and the countdown in timer mode', () => {
    document.querySelector<HTMLInputElement>('input[name="progressionMode"][value="timer"]')!.checked = true;
    document.querySelector<HTMLInputElement>('#timerSecondsInput')!.value = '20';
    document.querySelector<HTMLInputElement>('#splashSecondsInput')!.value = '2';
    try {
      document.getElementById('runQuizButton')!.click();
      document.getElementById('startButton')!.click();
      expect(p.currentNightState()).toMatchObject({ screen: 'splash', splash: { count: 2, paused: false }, question: null });
      vi.advanceTimersByTime(2000);
      let s = p.currentNightState();
      expect(s).toMatchObject({ screen: 'question', splash: null, timer: { mode: 'timer', remainingMs: 20000, totalMs: 20000, paused: false } });
      expect(s.timer.deadline).toBeGreaterThan(Date.now());
      vi.advanceTimersByTime(3000);
      flow.nextQuestion(false);
      flow.previousQuestion();
      vi.advanceTimersByTime(2000);
      document.getElementById('timerPlayPauseBtn')!.click();
      s = p.currentNightState();
      expect(s.timer).toMatchObject({ remainingMs: 18000, paused: true, deadline: null, large: false });
      // "Large timer" travels with the next timer shown.
      document.querySelector<HTMLInputElement>('#largeTimerInput')!.checked = true;
      flow.nextQuestion(false);
      expect(p.currentNightState().timer).toMatchObject({ remainingMs: 20000, paused: false, large: true });
    } finally {
      document.querySelector<HTMLInputElement>('#largeTimerInput')!.checked = false;
      document.querySelector<HTMLInputElement>('input[name="progressionMode"][value="manual"]')!.checked = true;
    }
  });

  it('shows a studio preview to nobody', () => {
    p.registerStudioRows(() => PACK[0]);
    p.startPreviewMode(0);
    const s = p.currentNightState();
    expect(s).toMatchObject({ screen: 'preview', question: null, shownInRound: [], round: 0 });
    expect(secretsIn(s)).toEqual([]);
    p.exitPreviewMode();
  });
});

// The page's side of the night journal: what it keeps, how often it writes, when it lets go, and
// the resume prompt's words. The host is a recorder of the `night.*` commands here.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QuizQuestion } from '../../src/model/types';

const PAGE = fs.readFileSync(path.resolve(__dirname, '../../quorvane-trivia.html'), 'utf8')
  .replace(/<link[^>]*>|<script[\s\S]*?<\/script>/g, '');

const PACK: QuizQuestion[] = [
  { round: 1, type: 'text', question: 'Q1', answer: 'A1' },
  { round: 1, type: 'text', question: 'Q2', answer: 'A2' },
  { round: 2, type: 'text', question: 'Q3', answer: 'A3' },
];

const sent: { name: string; args: Record<string, unknown> }[] = [];
type Journal = typeof import('../../src/presentation/night-journal');
type Presentation = typeof import('../../src/presentation/index');
let journal: Journal;
let p: Presentation;

beforeAll(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  document.body.innerHTML = new DOMParser().parseFromString(PAGE, 'text/html').body.innerHTML;
  window.confirm = () => true;
  (window as unknown as { QuorvaneHost: unknown }).QuorvaneHost = {
    invoke: async (name: string, args: Record<string, unknown>) => {
      sent.push({ name, args });
      return null;
    },
  };
  p = await import('../../src/presentation/index');
  journal = await import('../../src/presentation/night-journal');
  (await import('../../src/shell/router')).AppRouter.init();
  // Importing an area binds nothing; start-up calls its init (the journal's binding among it).
  p.init();
});

afterAll(() => {
  vi.useRealTimers();
  delete (window as unknown as { QuorvaneHost?: unknown }).QuorvaneHost;
});

beforeEach(() => {
  sent.length = 0;
});

async function settle(ms = 150): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

describe('the night journal', () => {
  it('writes the night as it changes, gathered, and lets it go when the night ends', async () => {
    p.setPresentationPack(PACK, 'Journal Night', 'journal-night');
    p.PresentationState.teams.splice(0, Infinity, 'Owls');
    p.updateQuizMetadataUI();
    p.playAgain();
    await settle();
    expect(sent).toEqual([]);

    document.getElementById('runQuizButton')!.click();
    document.getElementById('startButton')!.click();
    document.getElementById('nextButton')!.click();
    await settle();
    // Three changes within one gathering: one write, of the last place.
    expect(sent.map((c) => c.name)).toEqual(['night.journal']);
    const night = sent[0].args.state as import('../../src/presentation/night-journal').JournaledNight;
    expect(night).toMatchObject({
      packId: 'journal-night', packName: 'Journal Night', screen: 'question', round: 0, index: 1,
      teams: [{ name: 'Owls', scores: [] }], progression: { mode: 'manual', seconds: '30', countdown: '3' },
    });
    // Nothing changed: nothing is written.
    sent.length = 0;
    await settle(1000);
    expect(sent).toEqual([]);

    document.getElementById('nextButton')!.click();
    p.showAnswers();
    p.revealAllAnswers();
    p.continueQuiz();
    document.querySelector<HTMLInputElement>('.score-row-input')!.value = '2';
    document.getElementById('saveScoresButton')!.click();
    await settle();
    const last = sent[sent.length - 1].args.state as import('../../src/presentation/night-journal').JournaledNight;
    expect(last).toMatchObject({ screen: 'question', round: 1, index: 0, teams: [{ name: 'Owls', scores: [2] }] });
    expect(last.revealed).toEqual([{ round: 0, index: 0 }, { round: 0, index: 1 }]);

    sent.length = 0;
    p.playAgain();
    await settle();
    expect(sent.map((c) => c.name)).toEqual(['night.clear']);
    sent.length = 0;
    await settle(1000);
    expect(sent).toEqual([]);
  });

  it('names the pack, the place and the teams in the resume prompt', () => {
    const night: import('../../src/presentation/night-journal').JournaledNight = {
      format: 1, savedAt: 0, packId: 'x', packName: 'Pub <Night>', screen: 'question', round: 1, index: 4,
      answerMode: 'round', answersRound: 1, pendingScoreRound: 1, progression: { mode: 'manual', seconds: '', countdown: '' },
      timer: null, teams: [{ name: 'A', scores: [] }], revealed: [], seen: { round: 1, count: 5 },
    };
    expect(journal.resumeMessage({ ...night })).toBe('“Pub <Night>” was at round 2, question 5, with 1 team.');
    expect(journal.resumeMessage({ ...night, screen: 'answers', teams: [] })).toBe('“Pub <Night>” was on the answers of round 2, with no teams.');
    expect(journal.resumeMessage({ ...night, screen: 'final', teams: [night.teams[0], night.teams[0]] }))
      .toBe('“Pub <Night>” was on the final scores, with 2 teams.');
  });

  it.each([
    ['no journal', null],
    ['another format', { night: { format: 2, packId: 'x', screen: 'question', round: 0, index: 0, teams: [], revealed: [] } }],
    ['a screen outside a night', { night: { format: 1, packId: 'x', screen: 'creator', round: 0, index: 0, teams: [], revealed: [] } }],
    ['a broken team list', { night: { format: 1, packId: 'x', screen: 'question', round: 0, index: 0, teams: [{}], revealed: [] } }],
  ])('offers nothing for %s', async (_name, sections) => {
    (window as unknown as { QuorvaneHost: { invoke: unknown } }).QuorvaneHost.invoke = async (name: string) => {
      sent.push({ name, args: {} });
      return name === 'night.read' ? sections : null;
    };
    await journal.offerNightResume();
    expect(document.getElementById('confirmationModalOverlay')!.hidden).toBe(true);
    expect(sent.map((c) => c.name)).toEqual(['night.read']);
  });
});

// What the phones may see, screen by screen through the real flow: the round's shown questions and
// the lock, never an answer (revealed or not), a picture's name, or a score.
import fs from 'node:fs';
import path from 'node:path';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { QuizQuestion } from '../../src/model/types';

const PAGE = fs.readFileSync(path.resolve(__dirname, '../../quorvane-trivia.html'), 'utf8')
  .replace(/<link[^>]*>|<script[\s\S]*?<\/script>/g, '');

const PACK: QuizQuestion[] = [
  { round: 1, type: 'text', question: 'Capital of Canada?', answer: 'Ottawa' },
  { round: 1, type: 'mc', question: 'Red planet?', answer: 'B', options: { A: 'Venus', B: 'Mars', C: 'Jupiter', D: 'Mercury' } },
  { round: 1, type: 'image', question: 'Whose flag?', answer: 'Jamaica', media: 'assets/packs/media/default/r02-q01-jamaica-flag.png' },
  { round: 2, type: 'music', question: 'Who wrote it?', answer: 'Vivaldi' },
];
// "Mars" is a choice text the room sees; "B — Mars" is the revealed answer it must not get.
const SECRETS = ['Ottawa', 'B — Mars', '"B"', 'Jamaica', 'jamaica-flag', 'Vivaldi', 'picture', 'scores'];

type Presentation = typeof import('../../src/presentation/index');
let p: Presentation;
let flow: typeof import('../../src/presentation/flow/flow');
let phoneViewOf: typeof import('../../src/room/phone-view').phoneViewOf;

function view() {
  const v = phoneViewOf(p.currentNightState());
  const text = JSON.stringify(v);
  expect(SECRETS.filter((s) => text.includes(s))).toEqual([]);
  return v;
}

beforeAll(async () => {
  document.body.innerHTML = new DOMParser().parseFromString(PAGE, 'text/html').body.innerHTML;
  window.confirm = () => true;
  p = await import('../../src/presentation/index');
  flow = await import('../../src/presentation/flow/flow');
  ({ phoneViewOf } = await import('../../src/room/phone-view'));
  const { AppRouter } = await import('../../src/shell/router');
  AppRouter.init();
  // Importing an area binds nothing; start-up calls its init.
  p.init();
});

beforeEach(() => {
  p.setPresentationPack(PACK, 'Test Night', 'test-night');
  p.PresentationState.teams.splice(0, Infinity, 'Owls', '<b>Larks</b>');
  p.updateQuizMetadataUI();
  p.playAgain();
});

describe('the phones’ view of the night', () => {
  it('opens a round as its questions are shown, locks it at the break, and never carries an answer', () => {
    expect(view()).toEqual({ round: 0, locked: false, questions: [], teams: ['Owls', '<b>Larks</b>'] });
    document.getElementById('runQuizButton')!.click();
    expect(view()).toMatchObject({ round: 1, locked: false, questions: [] });
    document.getElementById('startButton')!.click();
    expect(view().questions).toEqual([{ number: 1, type: 'text', text: 'Capital of Canada?' }]);
    flow.nextQuestion(false);
    expect(view().questions[1]).toEqual({ number: 2, type: 'mc', text: 'Red planet?', choices: ['Venus', 'Mars', 'Jupiter', 'Mercury'] });
    flow.nextQuestion(false);
    expect(view().questions.map((q) => q.type)).toEqual(['text', 'mc', 'image']);
    // With pictures on phones, the picture question names its picture by the night's id only.
    const withPictures = phoneViewOf(p.currentNightState(), true);
    expect(withPictures.questions.map((q) => q.picture)).toEqual([undefined, undefined, expect.stringMatching(/^m\d+$/)]);
    expect(JSON.stringify(withPictures)).not.toContain('jamaica');
    // Going back keeps what the room has seen on the sheet.
    flow.previousQuestion();
    expect(view().questions).toHaveLength(3);
    flow.nextQuestion(false);

    flow.nextQuestion(false);
    expect(view()).toMatchObject({ round: 1, locked: true });
    expect(view().questions).toHaveLength(3);
    p.showAnswers();
    p.revealAllAnswers();
    expect(view()).toMatchObject({ round: 1, locked: true });
    flow.continueQuiz();
    expect(view()).toMatchObject({ round: 1, locked: true });
    const inputs = document.querySelectorAll<HTMLInputElement>('.score-row-input');
    inputs.forEach((input) => (input.value = '2'));
    document.getElementById('saveScoresButton')!.click();
    expect(view()).toEqual({
      round: 2, locked: false, questions: [{ number: 1, type: 'music', text: 'Who wrote it?' }], teams: ['Owls', '<b>Larks</b>'],
    });
    flow.nextQuestion(false);
    expect(view()).toMatchObject({ round: 2, locked: true });
  });

  it('shows a studio preview to no phone', () => {
    p.registerStudioRows(() => PACK[0]);
    p.startPreviewMode(0);
    expect(view()).toMatchObject({ round: 0, questions: [] });
    p.exitPreviewMode();
  });
});

// The room's screen drawn from the night's record on the page's own markup: the host's controls
// are gone, only what the record holds is drawn, and a picture arrives as bytes (never by name).
import fs from 'node:fs';
import path from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import type { MonitorInfo } from '../../src/host/bridge';
import type { NightState } from '../../src/presentation/night-state';

const PAGE = fs.readFileSync(path.resolve(__dirname, '../../quorvane-trivia.html'), 'utf8')
  .replace(/<link[^>]*>|<script[\s\S]*?<\/script>/g, '');

type Room = typeof import('../../src/presenter/room');
let room: Room;
let audienceMonitor: typeof import('../../src/presenter/owner').audienceMonitor;
const asked: string[] = [];

function record(over: Partial<NightState>): NightState {
  return {
    seq: 1, screen: 'welcome', packId: 'p', packName: 'Pub Night', theme: 'neon-stage', round: 1, totalRounds: 2,
    roundSize: 2, questionNumber: 1, overview: { questions: 3, rounds: [{ first: 1, last: 1, count: 2 }, { first: 2, last: 2, count: 1 }] },
    question: null, shownInRound: [], splash: null,
    timer: { mode: 'manual', deadline: null, paused: false, remainingMs: null, totalMs: null, waiting: null, large: false },
    answers: null, revealed: [], scoring: null, teams: [], ...over,
  };
}

const html = (): string => document.documentElement.outerHTML;
const main = (): HTMLElement => document.querySelector('main.main-content')!;
const settle = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

beforeAll(async () => {
  document.body.innerHTML = new DOMParser().parseFromString(PAGE, 'text/html').body.innerHTML;
  room = await import('../../src/presenter/room');
  ({ audienceMonitor } = await import('../../src/presenter/owner'));
  room.prepareRoomDocument();
  room.setRoomMediaFetcher(async (id) => {
    asked.push(id);
    return id === 'm1' ? new Blob(['png'], { type: 'image/png' }) : null;
  });
});

describe('the room drawn from the night', () => {
  it('holds no host control and none of the screens the room never sees', () => {
    expect(main().querySelectorAll('button, input, select, textarea, audio').length).toBe(0);
    expect(document.getElementById('setupScreen')).toBeNull();
    expect(document.getElementById('creatorScreen')).toBeNull();
    expect(document.getElementById('questionScreen')).not.toBeNull();
  });

  it('draws the welcome, a question and the timer from the record', () => {
    room.drawRoom(record({}));
    expect(document.body.dataset.activeScreen).toBe('welcome');
    expect(document.body.dataset.theme).toBe('neon-stage');
    expect(document.getElementById('presenterQuizTitle')!.textContent).toBe('Pub Night');
    expect(document.getElementById('presenterQuizDescription')!.textContent).toContain('3 questions across 2 rounds');

    room.drawRoom(record({
      screen: 'question', questionNumber: 2,
      question: { round: 1, number: 2, type: 'mc', text: '<b>Red</b> planet?', category: 'Space', choices: ['Venus', 'Mars', 'Jupiter', 'Mercury'] },
      timer: { mode: 'timer', deadline: 1, paused: false, remainingMs: 4000, totalMs: 30000, waiting: null, large: false },
    }));
    expect(document.body.dataset.activeScreen).toBe('question');
    expect(document.getElementById('questionScreen')!.hidden).toBe(false);
    expect(document.getElementById('questionText')!.textContent).toBe('<b>Red</b> planet?');
    expect(document.querySelector('#questionText b')).toBeNull();
    expect(document.getElementById('qsQuestionNum')!.textContent).toBe('2');
    expect(document.getElementById('qsQuestionTotal')!.textContent).toBe('2');
    expect(Array.from(document.querySelectorAll('.qs-mc-text')).map((e) => e.textContent)).toEqual(['Venus', 'Mars', 'Jupiter', 'Mercury']);
    expect(document.getElementById('timerText')!.textContent).toBe('4');
    expect(document.getElementById('timerContainer')!.hidden).toBe(false);
    expect(document.getElementById('timerContainer')!.classList.contains('qs-timer--paused')).toBe(false);
    room.drawRoom(record({
      screen: 'question', questionNumber: 2,
      question: { round: 1, number: 2, type: 'mc', text: '<b>Red</b> planet?', category: 'Space', choices: ['Venus', 'Mars', 'Jupiter', 'Mercury'] },
      timer: { mode: 'timer', deadline: null, paused: true, remainingMs: 4000, totalMs: 30000, waiting: null, large: true },
    }));
    const widget = document.getElementById('timerContainer')!;
    expect(widget.classList.contains('qs-timer--paused')).toBe(true);
    // The room reads PAUSED, in the last seconds' colours, drawn large as the host chose.
    expect(widget.querySelector('.qs-timer-caption')!.textContent).toBe('PAUSED');
    expect(widget.classList.contains('qs-timer--urgent')).toBe(true);
    expect(widget.classList.contains('qs-timer--large')).toBe(true);
  });

  it('shows a picture from its bytes, and the fallback without a name when it has none', async () => {
    room.drawRoom(record({ screen: 'question', question: { round: 1, number: 1, type: 'image', text: 'Whose flag?', category: '', picture: 'm1' } }));
    await settle();
    expect(document.querySelector<HTMLImageElement>('#mediaArea img')!.src).toMatch(/^blob:/);
    room.drawRoom(record({ screen: 'question', question: { round: 1, number: 2, type: 'image', text: 'Which bridge?', category: '', picture: 'm2' } }));
    await settle();
    expect(document.querySelector('#mediaArea .qs-media-unavailable')).not.toBeNull();
    expect(document.querySelector('#mediaArea img')).toBeNull();
    expect(asked).toEqual(['m1', 'm2']);
    // The app's own art is the only file named in the room's document.
    const named = html().match(/[\w./-]+\.(png|jpe?g|webp|gif|wav|mp3)\b/gi) ?? [];
    expect(named.filter((name) => !/^assets\/[\w-]+\.png$/.test(name))).toEqual([]);
  });

  it('uncovers only the answers the record holds, and waits on score entry', () => {
    const rows = (answers: (string | null)[]) => answers.map((answer, i) => ({ number: i + 1, question: `Q${i + 1}`, answer }));
    room.drawRoom(record({ screen: 'answers', answers: { round: 1, review: false, rows: rows([null, null]), justRevealed: null } }));
    expect(document.querySelectorAll('#answersList .hidden-answer').length).toBe(2);
    room.drawRoom(record({ screen: 'answers', answers: { round: 1, review: false, rows: rows(['Ottawa', null]), justRevealed: 1 } }));
    const list = document.querySelectorAll('#answersList .answer-row');
    expect(list[0].textContent).toContain('Ottawa');
    expect(list[0].classList.contains('just-revealed')).toBe(true);
    expect(list[1].querySelector('.hidden-answer')!.textContent).toBe('');
    // The answer just revealed stands large on its own too.
    const spot = document.getElementById('answerSpotlight')!;
    expect(spot.hidden).toBe(false);
    expect(spot.querySelector('.answer-spotlight-answer')!.textContent).toBe('Ottawa');

    room.drawRoom(record({ screen: 'scoreEntry', scoring: 1 }));
    expect(document.body.dataset.activeScreen).toBe('standby');
    expect(document.querySelector('.presenter-standby-title')!.textContent).toBe('Round 1 scores');
    room.drawRoom(record({ screen: 'preview' }));
    expect(document.querySelector('.presenter-standby-line')!.textContent).toBe('The quiz will begin shortly.');
  });

  it('draws the final leaderboard from the teams in the record', () => {
    room.drawRoom(record({ screen: 'final', teams: [{ name: '<i>Owls</i>', scores: [3, 1] }, { name: 'Larks', scores: [1, null] }] }));
    expect(document.body.dataset.activeScreen).toBe('final');
    expect(document.getElementById('leaderboardList')!.textContent).toContain('<i>Owls</i>');
    expect(document.querySelector('#leaderboardList i')).toBeNull();
  });
});

describe('audienceMonitor', () => {
  const m = (index: number, primary: boolean): MonitorInfo => ({ index, primary, model: '', x: 0, y: 0, width: 1920, height: 1080 });
  it.each([
    ['one monitor: a normal window', [m(0, true)], null, null],
    ['the first monitor that is not the primary', [m(0, false), m(1, true), m(2, false)], null, 0],
    ['the host\'s pick', [m(0, true), m(1, false)], 0, 0],
    ['a pick that is gone falls back', [m(0, true), m(1, false)], 5, 1],
    ['no primary reported', [m(0, false), m(1, false)], null, 0],
  ])('%s', (_name, monitors, picked, expected) => {
    expect(audienceMonitor(monitors, picked)).toBe(expected);
  });
});

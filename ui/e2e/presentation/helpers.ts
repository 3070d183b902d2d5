// Shared set-up for the presentation's browser tests: packs held in memory, generated media
// fixtures served by route, and a recording stand-in for the Web Audio tones.
import type { BrowserContext, Page } from '@playwright/test';
import { deflateSync } from 'node:zlib';

export interface TestQuestion {
  round: number | string;
  type: string;
  category?: string;
  question: string;
  answer: string;
  media?: string;
  options?: { A: string; B: string; C: string; D: string } | Record<string, string>;
  [extra: string]: unknown;
}

/** A mono 16-bit PCM WAV of a soft sine tone. */
export function wavBytes(seconds: number, rate = 8000): Buffer {
  const samples = Math.round(seconds * rate);
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1) {
    data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 3000), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVE', 8);
  header.write('fmt ', 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, body: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(body.length);
  const typed = Buffer.concat([Buffer.from(type, 'ascii'), body]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed));
  return Buffer.concat([length, typed, crc]);
}

/** An RGB PNG with a diagonal two-colour pattern, so a picture is visible in screenshots. */
export function pngBytes(width = 160, height = 120): Buffer {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    const row = y * (width * 3 + 1);
    raw[row] = 0;
    for (let x = 0; x < width; x += 1) {
      const on = ((x + y) >> 4) % 2 === 0;
      raw.set(on ? [232, 93, 51] : [23, 107, 104], row + 1 + x * 3);
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Under the app's own resources: pack media load only from the pack or the app itself.
export const FIXTURES = 'assets/packs/media/test-fixtures/';

/** Serves picture.png, clip.wav (0.4 s) and long.wav (30 s); every other fixture name is missing. */
export async function routeFixtures(page: Page | BrowserContext): Promise<void> {
  const files: Record<string, { body: Buffer; type: string }> = {
    'picture.png': { body: pngBytes(), type: 'image/png' },
    'clip.wav': { body: wavBytes(0.4), type: 'audio/wav' },
    'long.wav': { body: wavBytes(30), type: 'audio/wav' },
  };
  await page.route(`**/${FIXTURES}**`, async (route) => {
    const name = new URL(route.request().url()).pathname.split('/').pop() ?? '';
    const file = files[name];
    if (!file) await route.fulfill({ status: 404, body: 'Not found' });
    else await route.fulfill({ status: 200, body: file.body, contentType: file.type });
  });
}

/** Replaces Web Audio with a recorder: every tone lands in window.__tones as [frequency, duration, volume]. */
export async function recordTones(page: Page | BrowserContext): Promise<void> {
  await page.addInitScript(() => {
    const w = window as unknown as { __tones: number[][]; AudioContext: unknown };
    w.__tones = [];
    class FakeParam {
      value = 0;
      setValueAtTime(v: number) { this.value = v; }
      exponentialRampToValueAtTime() { /* recorded through setValueAtTime */ }
    }
    class FakeContext {
      currentTime = 0;
      state = 'running';
      destination = {};
      resume() { return Promise.resolve(); }
      createGain() { return { gain: new FakeParam(), connect() { /* none */ } }; }
      createOscillator() {
        const started = this.currentTime;
        const osc = {
          frequency: new FakeParam(),
          gainNode: null as null | { gain: FakeParam },
          connect(node: { gain: FakeParam }) { osc.gainNode = node; },
          start() { /* recorded on stop */ },
          stop(at: number) {
            w.__tones.push([osc.frequency.value, Math.round((at - started) * 1000) / 1000,
              osc.gainNode ? osc.gainNode.gain.value : NaN]);
          },
        };
        return osc;
      }
    }
    w.AudioContext = FakeContext;
  });
}

export async function tones(page: Page): Promise<number[][]> {
  return page.evaluate(() => (window as unknown as { __tones: number[][] }).__tones.splice(0));
}

/** Opens the app, hands it a pack held in memory and shows the setup screen. */
export async function openWithPack(page: Page, questions: TestQuestion[], name = 'Test Night'): Promise<void> {
  await page.goto('quorvane-trivia.html');
  // Start-up restores the active pack and ends on the home screen: hand the pack over after that.
  await page.waitForFunction(() => typeof (window as unknown as { setPresentationPack?: unknown }).setPresentationPack === 'function'
    && document.body.dataset.activeScreen === 'home');
  await page.evaluate(({ questions, name }) => {
    const w = window as unknown as Record<string, (...args: unknown[]) => unknown>;
    w.setPresentationPack(questions, name);
    w.updateQuizMetadataUI();
    w.showScreen('setup');
  }, { questions, name });
}

export async function setTimerMode(page: Page, seconds?: string, countdown?: string): Promise<void> {
  await page.locator('input[name="progressionMode"][value="timer"]').check();
  if (seconds !== undefined) await page.locator('#timerSecondsInput').fill(seconds);
  if (countdown !== undefined) await page.locator('#splashSecondsInput').fill(countdown);
}

export async function activeScreen(page: Page): Promise<string> {
  return page.evaluate(() => document.body.dataset.activeScreen ?? '');
}

export function textQuestions(round: number, count: number, prefix = `R${round}`): TestQuestion[] {
  return Array.from({ length: count }, (_, i) => ({
    round, type: 'text', category: 'History', question: `${prefix} question ${i + 1}`, answer: `${prefix} answer ${i + 1}`,
  }));
}

/** A pack of two rounds with every question type: text, multiple choice, picture and clip. */
export function mixedPack(): TestQuestion[] {
  return [
    { round: 1, type: 'text', category: 'World Capitals', question: 'Which city is the capital of Canada?', answer: 'Ottawa' },
    { round: 1, type: 'mc', category: 'Science', question: 'Which planet is known as the Red Planet?', answer: 'B',
      options: { A: 'Venus', B: 'Mars', C: 'Jupiter', D: 'Mercury' } },
    { round: 1, type: 'image', category: 'Art & Design', question: 'Name the pattern in this picture.', answer: 'Stripes',
      media: `${FIXTURES}picture.png` },
    { round: 2, type: 'music', category: 'Music', question: 'Name the note you hear.', answer: 'A',
      media: `${FIXTURES}clip.wav` },
    { round: 2, type: 'text', category: 'Food & Drink', question: 'Which country gave us paella?', answer: 'Spain' },
  ];
}

const CLOCK_START = new Date('2026-01-09T19:00:00Z').getTime();

/** Installs a fake clock before the page loads; call `pauseClock` once the page is ready. */
export async function installClock(page: Page): Promise<void> {
  await page.clock.install({ time: CLOCK_START });
}

/** Stops the fake clock so that time moves only through `page.clock.runFor`. */
export async function pauseClock(page: Page): Promise<void> {
  await page.clock.pauseAt(CLOCK_START + 3_600_000);
}

/**
 * Logs what the results area shows as the flow reaches it, in window.__calls: "showAnswers" (a
 * round's answers), "reviewAnswers:N" (round N + 1 in review), "showScoreEntry:N", and the final
 * screen's panel ("buildLeaderboard" or "buildFallbackScoringGuide").
 */
export async function stubResults(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __calls: string[] };
    w.__calls = [];
    window.addEventListener('app-navigated', (event) => {
      const screen = (event as CustomEvent<{ screenName: string }>).detail.screenName;
      const state = window.PresentationState;
      if (screen === 'answers') {
        const label = document.getElementById('answersRoundLabel')?.textContent ?? '';
        const round = Number(/\d+/.exec(label)?.[0] ?? 0) - 1;
        w.__calls.push(state.answerMode === 'review' ? `reviewAnswers:${round}` : 'showAnswers');
      } else if (screen === 'scoreEntry') {
        w.__calls.push(`showScoreEntry:${state.pendingScoreRound}`);
      } else if (screen === 'final') {
        const board = document.getElementById('leaderboardPanel');
        w.__calls.push(board && !board.hidden ? 'buildLeaderboard' : 'buildFallbackScoringGuide');
      }
    });
  });
}

export async function calls(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __calls: string[] }).__calls.splice(0));
}

export async function setTeams(page: Page, teams: string[]): Promise<void> {
  await page.evaluate((teams) => {
    const state = (window as unknown as { PresentationState: { teams: string[] } }).PresentationState;
    state.teams.splice(0, state.teams.length, ...teams);
  }, teams);
}

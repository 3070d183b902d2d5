// A whole quiz night in the real app, driven as the host drives it: clicks on the real buttons and
// key presses through the X server. The Showcase pack has every question type: round 1 text and
// multiple choice, round 2 pictures, round 3 audio clips. Set QV_NIGHT_SHOTS to a folder to also
// save a screenshot of every kind of screen (QV_NIGHT_SIZE=1920x1080 for a large display,
// QV_NIGHT_THEME=<theme id> for another theme).
import { ChildProcess, execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { App, Display, Session, appEnv, launchApp, startDisplay, tempDir, waitFor } from './harness';

const shotsDir = process.env.QV_NIGHT_SHOTS ?? '';
const [winW, winH] = (process.env.QV_NIGHT_SIZE ?? '1280x800').split('x').map(Number);
const shotTheme = process.env.QV_NIGHT_THEME ?? '';
const TEAMS = ['The Quizzards', '<b>Bold</b> & "Co"', 'Les Misérables 🎭', 'Pub Knights'];
const ROUND_SIZES = [10, 10, 10, 10, 10];

let display: Display;
let app: App;
let s: Session;
let windowId = '';

/** A display big enough for the window size asked for, when screenshots are taken. */
async function startBigDisplay(): Promise<Display> {
  const xvfb: ChildProcess = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${winW + 80}x${winH + 80}x24`, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const n = await new Promise<string>((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 15_000);
    (xvfb.stdio[3] as NodeJS.ReadableStream).on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
  });
  process.on('exit', () => xvfb.kill('SIGKILL'));
  return {
    display: `:${n}`,
    stop: async () => {
      xvfb.kill('SIGTERM');
    },
  };
}

beforeAll(async () => {
  display = shotsDir ? await startBigDisplay() : await startDisplay();
  app = await launchApp({ display: display.display, dataHome: tempDir('qv-data-'), home: tempDir('qv-home-') });
  s = app.session;
  const env = appEnv(app.env);
  windowId = await waitFor('the main window', async () =>
    execFileSync('xdotool', ['search', '--name', '^Quorvane Trivia Host$'], { env, encoding: 'utf8' }).trim().split('\n')[0]);
  if (shotsDir) {
    fs.mkdirSync(shotsDir, { recursive: true });
    execFileSync('xdotool', ['windowmove', '--sync', windowId, '0', '0'], { env });
    execFileSync('xdotool', ['windowsize', '--sync', windowId, String(winW), String(winH)], { env });
  }
});

afterAll(async () => {
  await app?.close();
  await display?.stop();
});

function xdo(...args: string[]): void {
  execFileSync('xdotool', args, { env: appEnv(app.env) });
}

/** Real key presses into the app's window. */
function press(...keys: string[]): void {
  xdo('windowfocus', '--sync', windowId);
  for (const key of keys) xdo('key', '--clearmodifiers', key);
}

function typeText(text: string): void {
  xdo('windowfocus', '--sync', windowId);
  xdo('type', '--delay', '15', text);
}

async function element(css: string): Promise<string> {
  const found = await s.command<Record<string, string> | null>('POST', '/element', { using: 'css selector', value: css });
  const id = found?.['element-6066-11e4-a52e-4f735466cecf'];
  if (!id) throw new Error(`No element ${css}: ${JSON.stringify(found)}`);
  return id;
}

async function click(css: string): Promise<void> {
  try {
    await s.command('POST', `/element/${await element(css)}/click`, {});
  } catch (error) {
    if (!String(error).includes('element not interactable')) {
      await shot(`failed-click-${css.replace(/[^a-z0-9]+/gi, '_')}`);
      throw error;
    }
    // Under CSS zoom WebKit's element rectangles are unzoomed, so the driver's hit check misses;
    // a real mouse click at the drawn position still works.
    const at = await s.execute<{ x: number; y: number }>(`
      const el = document.querySelector(arguments[0]);
      let zoom = 1;
      for (let n = el; n; n = n.parentElement) zoom *= parseFloat(getComputedStyle(n).zoom) || 1;
      const r = el.getBoundingClientRect();
      return { x: Math.round((r.x + r.width / 2) * zoom), y: Math.round((r.y + r.height / 2) * zoom) }`, [css]);
    xdo('mousemove', '--window', windowId, String(at.x), String(at.y));
    xdo('click', '1');
  }
}

function visibleScreen(): Promise<string> {
  return s.execute<string>(`return document.querySelector('main .screen:not([hidden])')?.id ?? ''`);
}

async function onScreen(name: string): Promise<void> {
  await waitFor(`the ${name} screen`, async () => (await visibleScreen()) === `${name}Screen`);
}

function text(css: string): Promise<string> {
  return s.execute<string>(`return document.querySelector(arguments[0])?.textContent ?? ''`, [css]);
}

const shotsTaken = new Set<string>();
async function shot(name: string): Promise<void> {
  if (!shotsDir || shotsTaken.has(name)) return;
  shotsTaken.add(name);
  // Entrance animations settle first: wait until none but the endless ones (pulses, loops) runs.
  await waitFor('the animations to settle', async () => s.execute<boolean>(`return document.getAnimations().every((a) =>
    a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity)`));
  execFileSync('import', ['-window', windowId, path.join(shotsDir, `${name}.png`)], { env: appEnv(app.env) });
}

/** Checks the media of the shown question really work inside the web view. */
async function checkMedia(type: string, timerMode: boolean): Promise<void> {
  if (type === 'mc') {
    const tiles = await s.execute<string[]>(`return Array.from(document.querySelectorAll('#mcOptions .qs-mc-option'))
      .map((t) => t.dataset.choice + ':' + (t.querySelector('.qs-mc-text').textContent !== ''))`);
    expect(tiles).toEqual(['A:true', 'B:true', 'C:true', 'D:true']);
  }
  if (type === 'image') {
    const width = await waitFor('the picture to decode', () => s.execute<number>(`
      const img = document.querySelector('#mediaArea img.qs-media-img');
      return img && img.complete ? img.naturalWidth : 0`));
    expect(width).toBeGreaterThan(0);
  }
  if (type === 'music') {
    if (!timerMode) await click('#audioPlayPauseBtn');
    // Under the fake audio sink the clip still plays: its length is known and the position moves.
    const played = await waitFor('the clip to play', () => s.execute<{ duration: number; time: number } | null>(`
      const a = document.getElementById('audioPlayer');
      return a.duration > 0 && (a.currentTime > 0.2 || a.ended) ? { duration: a.duration, time: a.currentTime } : null`), 15_000);
    expect(played.duration).toBeGreaterThan(1);
    expect(await text('#audioDuration')).not.toBe('0:00');
    expect(await text('#audioHintText')).toBe('Play the clip when your teams are ready.');
  }
}

async function questionType(): Promise<string> {
  return s.execute<string>(`return document.getElementById('questionScreen').dataset.questionType`);
}

/** Walks one round's questions, checking counters, media and the way on. */
async function playRound(round: number, timerMode: boolean): Promise<void> {
  const size = ROUND_SIZES[round - 1];
  for (let i = 1; i <= size; i += 1) {
    await onScreen('question');
    await waitFor(`round ${round} question ${i}`, async () => (await text('#qsQuestionNum')) === String(i));
    expect(await text('#qsRoundNum')).toBe(String(round));
    expect(await text('#qsQuestionTotal')).toBe(String(size));
    const type = await questionType();
    await checkMedia(type, timerMode);
    await shot(`question-${type}`);
    if (timerMode && type === 'music') {
      // The timer waits for the clip to end, then runs.
      await waitFor('the timer after the clip', () => s.execute<boolean>(`
        return !document.getElementById('timerContainer').hidden && document.getElementById('waitMessage').hidden
          && document.getElementById('audioPlayer').ended`), 20_000);
    }
    expect(await s.execute<boolean>(`return document.getElementById('previousButton').disabled`)).toBe(i === 1);
    expect(await text('#nextButton')).toBe(i === size ? 'Finish round →' : 'Next question →');
    if (!timerMode && round === 1 && i === 1) {
      // A click leaves the focus on the button; Space (the timer's key) must not press it again.
      await click('#nextButton');
      await waitFor('question 2', async () => (await text('#qsQuestionNum')) === '2');
      // A button acts on Space as the key comes up: once the page has seen it, a press would be done.
      await s.execute(`window.__spaceUp = false;
        document.addEventListener('keyup', (e) => { if (e.key === ' ') window.__spaceUp = true; }, { once: true, capture: true });`);
      press('space');
      await waitFor('the space key to come up', () => s.execute<boolean>('return window.__spaceUp'));
      expect(await text('#qsQuestionNum')).toBe('2');
      press('Left');
      await waitFor('question 1 again', async () => (await text('#qsQuestionNum')) === '1');
    }
    press('Right');
  }
  await onScreen('break');
  expect(await text('#breakTitle')).toBe(`Round ${round} complete`);
  expect(await text('#breakMessage')).toBe(round === ROUND_SIZES.length
    ? 'One last job: mark the final answers.' : 'Collect the answer sheets, then mark the round together.');
  await shot('break');
}

/** The answer reveal by keyboard: Space uncovers one answer at a time, then continues. */
async function revealRound(round: number): Promise<void> {
  await click('#showAnswersButton');
  await onScreen('answers');
  expect(await text('#answersRoundLabel')).toBe(`Round ${round}`);
  expect(await s.execute<number>(`return document.querySelectorAll('#answersList .answer-row-value.hidden-answer').length`))
    .toBe(ROUND_SIZES[round - 1]);
  await shot('answers-hidden');
  for (let left = ROUND_SIZES[round - 1] - 1; left >= 0; left -= 1) {
    press('space');
    await waitFor('one more answer', async () =>
      (await s.execute<number>(`return document.querySelectorAll('#answersList .hidden-answer').length`)) === left);
  }
  expect(await s.execute<boolean>(`return document.getElementById('continueButton').hidden`)).toBe(false);
  expect(await text('#continueButton')).toBe('📝 Enter Scores →');
  await shot('answers-revealed');
  press('space');
  await onScreen('scoreEntry');
}

/** Types each team's score, Tab between fields, then saves. */
async function enterScores(round: number, scores: number[]): Promise<void> {
  expect(await text('#scoreEntryRoundLabel')).toBe(`Round ${round} Scores`);
  const names = await s.execute<string[]>(`return Array.from(document.querySelectorAll('#scoreInputList .score-row-name')).map((n) => n.textContent)`);
  expect(names).toEqual(TEAMS);
  await waitFor('the first score field to take the focus', () =>
    s.execute<boolean>(`return document.activeElement === document.querySelector('#scoreInputList .score-row-input')`));
  scores.forEach((score, i) => {
    if (i > 0) press('Tab');
    typeText(String(score));
  });
  await shot('score-entry');
  await click('#saveScoresButton');
}

async function setField(css: string, value: string): Promise<void> {
  await click(css);
  press('ctrl+a');
  typeText(value);
}

async function fireworksDrawn(): Promise<boolean> {
  return s.execute<boolean>(`
    const c = document.getElementById('fireworksCanvas');
    if (!c || c.width === 0) return false;
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 3; i < data.length; i += 4 * 97) if (data[i] > 0) return true;
    return false`);
}

it('runs a whole night in manual mode, then again in timer mode, with four teams', async () => {
  await onScreen('home');
  await shot('home');
  await click('#heroChooseQuizBtn');
  await onScreen('library');
  await waitFor('the built-in packs', () => s.execute<boolean>(`return !!document.querySelector('#libraryGridArea .pack-card[data-pack-id="default"]')`));
  await shot('library');
  await click('#libraryGridArea .pack-card[data-pack-id="default"]');
  await onScreen('setup');
  await waitFor('the pack on the setup screen', async () => (await text('#setupQuizTitle')) === 'Quorvane Showcase');
  expect(await text('#questionSource')).toBe('Quorvane Showcase loaded — 50 questions across 5 rounds');
  expect(await s.execute<number>(`const i = document.getElementById('setupCoverImg'); return i.complete && !i.hidden ? i.naturalWidth : 0`))
    .toBeGreaterThan(0);
  if (shotTheme) {
    await s.execute(`const t = document.getElementById('themeSelect'); t.value = arguments[0]; t.dispatchEvent(new Event('change', { bubbles: true }))`, [shotTheme]);
    await waitFor('the theme', () => s.execute<boolean>(`return document.body.dataset.theme === arguments[0]`, [shotTheme]));
  }

  // Four teams typed into the player list, each added with Enter; names are shown as typed.
  await click('#teamNameInput');
  for (const name of TEAMS) {
    typeText(name);
    press('Return');
  }
  await waitFor('four chips', async () => (await text('#teamCountNote')) === '4 players registered');
  expect(await s.execute<string[]>(`return Array.from(document.querySelectorAll('#teamList .team-chip')).map((c) => c.firstChild.textContent)`))
    .toEqual(TEAMS);
  await shot('setup');

  // Manual mode: no countdown, every move by hand.
  await click('#runQuizButton');
  await onScreen('welcome');
  expect(await text('#presenterQuizTitle')).toBe('Quorvane Showcase');
  await shot('welcome');
  await click('#startButton');
  const totals = [0, 0, 0, 0];
  for (let round = 1; round <= 5; round += 1) {
    await playRound(round, false);
    await revealRound(round);
    const scores = [round + 5, 7, round % 3, 4].map((n) => Math.min(n, ROUND_SIZES[round - 1]));
    if (round === 1) {
      // One empty field: the row is marked and nothing is stored.
      scores.slice(0, 3).forEach((score, i) => {
        if (i > 0) press('Tab');
        typeText(String(score));
      });
      await click('#saveScoresButton');
      await waitFor('the invalid mark', () => s.execute<boolean>(`return document.querySelectorAll('#scoreInputList .input-error').length === 1`));
      expect(await visibleScreen()).toBe('scoreEntryScreen');
      await setField('#scoreInputList .score-row:nth-child(4) .score-row-input', String(scores[3]));
      await click('#saveScoresButton');
    } else {
      await enterScores(round, scores);
    }
    scores.forEach((score, i) => { totals[i] += score; });
  }
  await onScreen('final');
  expect(await s.execute<boolean>(`return !document.getElementById('leaderboardPanel').hidden`)).toBe(true);
  const podium = await s.execute<string[]>(`return Array.from(document.querySelectorAll('#leaderboardList .leaderboard-row'))
    .map((r) => r.className.match(/rank-\\d/)[0] + ' ' + r.textContent.replace(/\\s+/g, ' ').trim())`);
  const best = Math.max(...totals);
  const winner = TEAMS[totals.indexOf(best)];
  expect(podium).toHaveLength(3);
  expect(podium.find((r) => r.startsWith('rank-1'))).toContain(winner);
  expect(podium.find((r) => r.startsWith('rank-1'))).toContain(String(best));
  await waitFor('the fireworks', fireworksDrawn);
  await shot('final');

  await click('#playAgainButton');
  await onScreen('setup');
  expect(await text('#teamCountNote')).toBe('4 players registered');
  expect(await fireworksDrawn()).toBe(false);

  // Timer mode: short timers, the get-ready countdown before questions, audio that starts itself.
  await click('input[name="progressionMode"][value="timer"]');
  await setField('#timerSecondsInput', '6');
  await setField('#splashSecondsInput', '2');
  await click('#runQuizButton');
  await onScreen('welcome');
  await click('#startButton');
  await onScreen('splash');
  expect(await text('#splashRoundLabel')).toBe('Round 1');
  expect(await text('#splashQuestionTitle')).toBe('Question 1');
  await shot('splash');
  await onScreen('question');
  // The timer runs out by itself and the next question comes through the countdown.
  await waitFor('the timer', () => s.execute<boolean>(`return !document.getElementById('timerContainer').hidden`));
  await shot('question-timer');
  await onScreen('splash');
  await onScreen('question');
  await waitFor('question 2', async () => (await text('#qsQuestionNum')) === '2');
  // The next button goes through the countdown too; Space skips it.
  await click('#nextButton');
  await onScreen('splash');
  press('space');
  await onScreen('question');
  await waitFor('question 3', async () => (await text('#qsQuestionNum')) === '3');
  // P pauses and resumes the question timer; F hides the top bar for the room and brings it back.
  await waitFor('the timer on question 3', () => s.execute<boolean>(`return !document.getElementById('timerContainer').hidden`));
  press('p');
  await waitFor('the timer to pause', async () => (await text('#timerPlayPauseBtn')) === '▶');
  press('f');
  await waitFor('full screen', () => s.execute<boolean>(`return document.body.classList.contains('fullscreen')
    && getComputedStyle(document.querySelector('.topbar')).display === 'none'`));
  await shot('question-fullscreen');
  press('f', 'p');
  await waitFor('the top bar and the timer back', async () => (await text('#timerPlayPauseBtn')) === '⏸'
    && await s.execute<boolean>(`return getComputedStyle(document.querySelector('.topbar')).display !== 'none'`));
  for (let q = 3; q <= 10; q += 1) {
    await waitFor(`question ${q}`, async () => (await text('#qsQuestionNum')) === String(q) && (await visibleScreen()) === 'questionScreen');
    press('Right');
  }
  await onScreen('break');
  for (let round = 1; round <= 5; round += 1) {
    if (round > 1) {
      await onScreen('splash');
      press('Right');
      await playRound(round, true);
    }
    await click('#showAnswersButton');
    await onScreen('answers');
    await click('#revealAllButton');
    await click('#continueButton');
    await onScreen('scoreEntry');
    await click('#skipScoresButton');
  }
  await onScreen('final');
  await waitFor('the fireworks', fireworksDrawn);
  // Every round was skipped: all four teams share first place.
  expect(await s.execute<boolean>(`return !document.getElementById('tiebreakBanner').hidden`)).toBe(true);
  await click('#playAgainButton');
  await onScreen('setup');
}, 600_000);

it('decodes every built-in picture and loads every built-in clip inside the web view', async () => {
  await waitFor('the library', () => s.run<boolean>(`return !!(window.quizStorage && await window.quizStorage.listQuizzes())`));
  const result = await s.run<{ bad: string[]; checked: number }>(`
    const bad = [];
    let checked = 0;
    for (const id of ['default', 'abc', 'music']) {
      const pack = await window.quizStorage.getQuiz(id);
      const media = [pack.coverImage, ...pack.questions.filter((q) => q.type === 'image').map((q) => q.resolvedMedia || q.media)];
      for (const src of media) {
        const img = new Image();
        img.src = src;
        try { await img.decode(); } catch { /* reported below */ }
        checked += 1;
        if (!(img.naturalWidth > 0)) bad.push(id + ': ' + src);
      }
      for (const q of pack.questions.filter((x) => x.type === 'music')) {
        const src = q.resolvedMedia || q.media;
        // Inside the host a media element cannot load the app's scheme: clips play from blob: addresses.
        const url = URL.createObjectURL(await (await fetch(src)).blob());
        const audio = new Audio();
        const duration = await new Promise((resolve) => {
          audio.addEventListener('loadedmetadata', () => resolve(audio.duration), { once: true });
          audio.addEventListener('error', () => resolve(0), { once: true });
          audio.src = url;
        });
        URL.revokeObjectURL(url);
        checked += 1;
        if (!(duration > 1)) bad.push(id + ': ' + src);
      }
    }
    return { bad, checked };`);
  expect(result.bad).toEqual([]);
  // Three covers, 7 + 6 + 5 pictures and 6 + 4 clips.
  expect(result.checked).toBe(3 + 18 + 10);
});

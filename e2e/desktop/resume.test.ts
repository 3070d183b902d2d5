// A night survives the app being killed: the real app is killed with SIGKILL in the middle of a
// round, and the next start offers the night back with its pack, place and teams; resuming
// returns to that question with every score, declining removes the journal. QV_RESUME_SHOTS=<folder>
// saves a screenshot of the prompt.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import { App, crashApp, Display, launchApp, Session, sleep, startDisplay, tempDir, waitFor, waitForHome } from './harness';

const dataHome = tempDir('qv-data-');
const home = tempDir('qv-home-');
const journalFile = path.join(dataHome, 'com.quorvane.host', 'night-journal.json');
const TEAMS = ['The Quizzards', '<b>Bold</b> & "Co"'];
/** A folder to save a screenshot of the resume prompt in (QV_RESUME_SHOTS). */
const shotsDir = process.env.QV_RESUME_SHOTS ?? '';

let display: Display;
let app: App | null = null;
let s: Session;

beforeAll(async () => {
  display = await startDisplay();
});

afterEach(async () => {
  await app?.close();
  app = null;
});

afterAll(async () => {
  await display?.stop();
});

async function start(): Promise<void> {
  app = await launchApp({ display: display.display, dataHome, home });
  s = app.session;
  await waitForHome(s);
}

async function killApp(): Promise<void> {
  await crashApp(app!);
  app = null;
}

const click = (id: string): Promise<unknown> => s.execute('document.getElementById(arguments[0]).click()', [id]);
const text = (css: string): Promise<string> => s.execute<string>('return document.querySelector(arguments[0])?.textContent ?? ""', [css]);
const screen = (): Promise<string> => s.execute<string>('return PresentationState.activeScreen');

function journal(): { sections: { night: { screen: string; round: number; index: number; teams: { scores: unknown[] }[] } } } | null {
  try {
    return JSON.parse(fs.readFileSync(journalFile, 'utf8'));
  } catch {
    return null;
  }
}

async function prompt(): Promise<{ title: string; message: string }> {
  await waitFor('the resume prompt', () => s.execute<boolean>('return !document.getElementById("confirmationModalOverlay").hidden'));
  if (shotsDir) {
    fs.mkdirSync(shotsDir, { recursive: true });
    fs.writeFileSync(path.join(shotsDir, 'resume-prompt.png'), Buffer.from(String(await s.command('GET', '/screenshot')), 'base64'));
  }
  return { title: await text('#confirmationModalTitle'), message: await text('#confirmationModalMessage') };
}

it('resumes a night killed mid-round at its question, with its teams and every score', async () => {
  await start();
  expect(fs.existsSync(journalFile)).toBe(false);
  await s.run(`
    await loadQuizPackById('default');
    showScreen('setup');
    for (const name of arguments[0]) {
      document.getElementById('teamNameInput').value = name;
      document.getElementById('addTeamButton').click();
    }`, [TEAMS]);
  const pack = await s.execute<string>('return PresentationState.currentQuizName');
  const firstRound = await s.execute<number>('return roundQuestions(0).length');
  await click('runQuizButton');
  await click('startButton');
  for (let i = 0; i < firstRound; i += 1) await click('nextButton');
  expect(await screen()).toBe('break');
  await click('showAnswersButton');
  await click('revealAllButton');
  await click('continueButton');
  await s.execute(`const f = document.querySelectorAll('.score-row-input'); f[0].value = '7'; f[1].value = '4';`);
  await click('saveScoresButton');
  await click('nextButton');
  expect(await text('#qsRoundNum')).toBe('2');
  expect(await text('#qsQuestionNum')).toBe('2');
  // The journal follows within moments of the change.
  await waitFor('the journal to reach round 2, question 2', async () => {
    const night = journal()?.sections.night;
    return night?.screen === 'question' && night.round === 1 && night.index === 1;
  }, 5000);
  expect(journal()!.sections.night.teams.map((t) => t.scores)).toEqual([[7], [4]]);

  await killApp();
  await start();
  const asked = await prompt();
  expect(asked.title).toBe('Resume the night in progress?');
  expect(asked.message).toBe(`“${pack}” was at round 2, question 2, with 2 teams.`);
  // Resuming is the focused answer: a slip of the keyboard never loses the night.
  expect(await text('#confirmationModalCancelBtn')).toBe('Resume');
  expect(await s.execute<string>('return document.activeElement.id')).toBe('confirmationModalCancelBtn');
  await click('confirmationModalCancelBtn');
  await waitFor('the resumed question', async () => (await screen()) === 'question');
  expect(await text('#qsRoundNum')).toBe('2');
  expect(await text('#qsQuestionNum')).toBe('2');
  expect(await s.execute('return PresentationState.teams')).toEqual(TEAMS);
  expect(await s.execute('return PresentationState.roundScores[arguments[0]]', [TEAMS[0]])).toEqual([7]);
  expect(await s.execute('return PresentationState.roundScores[arguments[0]]', [TEAMS[1]])).toEqual([4]);
  // The night goes on from there.
  await click('previousButton');
  expect(await text('#qsQuestionNum')).toBe('1');
});

it('forgets the night when the host declines it, and after the final screen is left', async () => {
  await start();
  const asked = await prompt();
  expect(asked.title).toBe('Resume the night in progress?');
  expect(await text('#confirmationModalConfirmBtn')).toBe('Start afresh');
  await click('confirmationModalConfirmBtn');
  await waitFor('the journal to go', async () => !fs.existsSync(journalFile), 5000);
  expect(await screen()).toBe('home');

  // A night played to its final screen: the journal is there on the final screen and goes with it.
  await s.run(`
    setPresentationPack([{ round: 1, type: 'text', question: 'Q?', answer: 'A' }], 'One Question', 'default');
    updateQuizMetadataUI();
    showScreen('setup');`);
  await click('runQuizButton');
  await click('startButton');
  await click('nextButton');
  await click('showAnswersButton');
  await click('revealAllButton');
  await click('continueButton');
  await s.execute(`for (const f of document.querySelectorAll('.score-row-input')) f.value = '1';`);
  await click('saveScoresButton');
  await waitFor('the final screen', async () => (await screen()) === 'final');
  await waitFor('the journal of the final screen', async () => journal()?.sections.night.screen === 'final', 5000);
  await click('playAgainButton');
  await waitFor('the journal to go', async () => !fs.existsSync(journalFile), 5000);
  await sleep(300);
  expect(fs.existsSync(journalFile)).toBe(false);
});

it('brings a timed question back paused at the time it had left', async () => {
  await start();
  await s.run(`
    await loadQuizPackById('default');
    showScreen('setup');
    document.querySelector('input[name="progressionMode"][value="timer"]').click();
    document.getElementById('timerSecondsInput').value = '40';
    document.getElementById('splashSecondsInput').value = '1';`);
  await click('runQuizButton');
  await click('startButton');
  await waitFor('the question timer', async () => (await screen()) === 'question' && Number(await text('#timerText')) <= 38);
  let left = 0;
  await waitFor('the journal to hold the timer', async () => {
    const timer = (journal()?.sections.night as unknown as { timer: { left: number } | null } | undefined)?.timer;
    left = timer?.left ?? 0;
    return left > 0 && left <= 38;
  }, 5000);
  await killApp();
  await start();
  await prompt();
  await click('confirmationModalCancelBtn');
  await waitFor('the resumed question', async () => (await screen()) === 'question');
  expect(await s.execute('return document.querySelector("input[name=progressionMode]:checked").value')).toBe('timer');
  expect(await text('#timerPlayPauseBtn')).toBe('▶');
  const shown = Number(await text('#timerText'));
  expect(shown).toBeLessThanOrEqual(left);
  expect(shown).toBeGreaterThan(left - 3);
  // Paused: the host starts the clock again when the room is ready.
  await sleep(1500);
  expect(Number(await text('#timerText'))).toBe(shown);
});

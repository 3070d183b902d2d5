// The room's screen: the presentation's own screen code, run in room mode from the night's record.
// This document holds no pack and runs no clocks; everything it draws comes from the record, so an
// answer the record does not hold cannot be drawn, and no media address ever reaches it.
import type { QuizQuestion } from '../model/index';
import {
  Fireworks, PresentationState, answerRow, drawAnswersHeading, drawAudioWait, drawSpotlight, hideSpotlight, drawBreak, drawClipReset, drawQuestion, drawSplash,
  drawTally, drawTimerPaused, drawTimerSize, hideTimerWidget, showAnswerInRow, showFinalPanel, showPicture, showTimerFace, updateQuizMetadataUI,
  type NightState, type ShownQuestion,
} from '../presentation/index';

/** Screens the room sees drawn; every other screen is a stand-by card. */
const ROOM_SCREENS: ReadonlySet<string> = new Set(['welcome', 'splash', 'question', 'break', 'answers', 'final']);

/** Everything the host works with: controls, media elements, host-only notes and hints. */
const HOST_ONLY = [
  'button', 'input', 'select', 'textarea', 'audio', 'video', 'iframe', 'object', 'embed', 'template',
  '[data-host-only]', '#navigation', '#reviewControls', '.answers-actions', '.final-actions',
  '.score-entry-actions', '.welcome-actions', '.splash-hint', '.qs-timer-btn', '.qs-audio-hint',
].join(',');

/**
 * Makes this document the room's: the host's controls go, and so does every screen the room never
 * shows. Run once, on the page's own markup, before anything of the night is drawn.
 */
export function prepareRoomDocument(root: ParentNode = document): void {
  const main = root.querySelector('main.main-content');
  if (!main) return;
  for (const section of Array.from(main.querySelectorAll<HTMLElement>('section.screen'))) {
    const name = section.id.replace(/Screen$/, '');
    if (!ROOM_SCREENS.has(name)) section.remove();
  }
  for (const el of Array.from(main.querySelectorAll(HOST_ONLY))) el.remove();
}

// ---------------------------------------------------------------------------------------------
// Media: asked of the main window by id, shown from a blob: address this window makes.

type MediaFetcher = (id: string) => Promise<Blob | null>;

let fetchMedia: MediaFetcher = async () => null;

/** Where the room gets a picture's bytes (the audience window asks the main window). */
export function setRoomMediaFetcher(next: MediaFetcher): void {
  fetchMedia = next;
}

const picture = { id: '', url: null as string | null, generation: 0 };

function releasePicture(): void {
  if (picture.url) URL.revokeObjectURL(picture.url);
  picture.url = null;
  picture.id = '';
}

function drawPicture(id: string | undefined): void {
  const area = document.getElementById('mediaArea');
  if (!area) return;
  if (!id) {
    releasePicture();
    showPicture(area, null);
    return;
  }
  if (id === picture.id) return;
  releasePicture();
  picture.id = id;
  picture.generation += 1;
  const generation = picture.generation;
  area.hidden = false;
  area.replaceChildren();
  void fetchMedia(id).then((blob) => {
    if (generation !== picture.generation) return;
    picture.url = blob ? URL.createObjectURL(blob) : null;
    showPicture(area, picture.url);
  });
}

// ---------------------------------------------------------------------------------------------
// Screens.

function mainContent(): HTMLElement | null {
  return document.querySelector<HTMLElement>('main.main-content');
}

function standbyCard(title: string, line: string): HTMLElement {
  let section = document.getElementById('presenterStandby');
  if (!section) {
    section = document.createElement('section');
    section.id = 'presenterStandby';
    section.className = 'screen presenter-standby';
    const card = document.createElement('div');
    card.className = 'presenter-standby-card';
    const logo = document.createElement('img');
    logo.className = 'presenter-standby-logo';
    logo.src = 'assets/logo.png';
    logo.alt = 'Quorvane Trivia';
    const heading = document.createElement('h1');
    heading.className = 'presenter-standby-title';
    const text = document.createElement('p');
    text.className = 'presenter-standby-line';
    card.append(logo, heading, text);
    section.append(card);
    mainContent()?.append(section);
  }
  const heading = section.querySelector('.presenter-standby-title');
  const text = section.querySelector('.presenter-standby-line');
  if (heading && heading.textContent !== title) heading.textContent = title;
  if (text && text.textContent !== line) text.textContent = line;
  return section;
}

function showSection(shownId: string): void {
  const main = mainContent();
  if (!main) return;
  for (const section of Array.from(main.querySelectorAll<HTMLElement>('section.screen'))) {
    const shown = section.id === shownId;
    section.hidden = !shown;
    section.classList.toggle('active', shown);
  }
}

/** Shows the stand-by card with a title and a line (before the night, between its parts, after it). */
export function showStandby(title: string, line: string): void {
  standbyCard(title, line);
  showSection('presenterStandby');
  setRoomScreen('standby');
}

let lastScreen = '';

function setRoomScreen(screen: string): void {
  document.body.dataset.activeScreen = screen;
  if (screen === lastScreen) return;
  if (screen === 'final') Fireworks.start();
  else if (lastScreen === 'final') Fireworks.stop();
  lastScreen = screen;
}

/**
 * The room's own presentation state, filled from the record so that the shared screen code (the
 * pack summary, the leaderboard, the scoring guide) reads it: question stubs with nothing in them
 * but their round, the teams and their scores.
 */
function mirror(state: NightState): void {
  const target = PresentationState;
  target.currentQuizName = state.packName;
  target.currentRound = Math.max(0, state.round - 1);
  const stubs: QuizQuestion[] = [];
  for (const span of state.overview.rounds) {
    if (span.first !== span.last) continue;
    for (let i = 0; i < span.count; i += 1) stubs.push({ round: span.first, type: 'text', question: '', answer: '' });
  }
  target.questions = stubs;
  target.teams = state.teams.map((t) => t.name);
  const scores: Record<string, (number | undefined)[]> = Object.create(null);
  for (const team of state.teams) scores[team.name] = team.scores.map((s) => (s === null ? undefined : s));
  target.roundScores = scores;
}

const drawn = { question: '', splash: '', timer: '', answers: '', justRevealed: -1, overview: '', final: '' };

function drawQuestionScreen(state: NightState, q: ShownQuestion): void {
  const key = JSON.stringify([q, state.roundSize]);
  if (key !== drawn.question) {
    drawn.question = key;
    drawQuestion({
      round: q.round, number: q.number, total: state.roundSize, type: q.type, category: q.category, text: q.text,
      choices: q.choices ?? null,
    });
    const area = document.getElementById('mediaArea');
    const controls = document.getElementById('musicControls');
    if (q.type === 'image') {
      drawPicture(q.picture);
    } else {
      releasePicture();
      if (area) {
        area.hidden = true;
        area.replaceChildren();
      }
    }
    if (controls) controls.hidden = q.type !== 'music';
    if (q.type === 'music') drawClipReset();
  }
  const t = state.timer;
  const timerKey = JSON.stringify([t.waiting, t.remainingMs, t.totalMs, t.paused, t.large]);
  if (timerKey === drawn.timer) return;
  drawn.timer = timerKey;
  drawTimerPaused(t.paused);
  drawTimerSize(t.large);
  if (t.waiting !== null) drawAudioWait(t.waiting);
  else if (t.remainingMs !== null && t.totalMs !== null) showTimerFace(Math.round(t.remainingMs / 1000), Math.round(t.totalMs / 1000));
  else hideTimerWidget();
}

function drawAnswers(state: NightState): void {
  const answers = state.answers;
  const list = document.getElementById('answersList');
  if (!answers || !list) return;
  drawAnswersHeading(answers.round - 1);
  const key = JSON.stringify([answers.round, answers.rows.map((r) => r.question)]);
  if (key !== drawn.answers) {
    drawn.answers = key;
    drawn.justRevealed = -1;
    hideSpotlight();
    list.replaceChildren(...answers.rows.map((r) => answerRow(r.question, r.answer, r.answer === null)));
  }
  const rows = Array.from(list.querySelectorAll<HTMLElement>('.answer-row'));
  answers.rows.forEach((r, i) => {
    const row = rows[i];
    if (!row) return;
    if (r.answer !== null) showAnswerInRow(row, r.answer);
    drawTally(row, r.answer !== null ? r.tally ?? null : null);
    row.classList.toggle('just-revealed', answers.justRevealed === r.number);
  });
  const just = answers.justRevealed ?? -1;
  if (just !== drawn.justRevealed) {
    drawn.justRevealed = just;
    // The answer just revealed, large on its own before the room reads it in the list.
    const revealed = answers.rows[just - 1];
    if (revealed && revealed.answer !== null && !answers.review) drawSpotlight(revealed.number, revealed.question, revealed.answer);
  }
}

/** Draws the room's screen for one record of the night. */
export function drawRoom(state: NightState): void {
  if (state.theme) document.body.dataset.theme = state.theme;
  mirror(state);
  const title = state.packName || 'Quorvane Trivia';
  if (state.screen === 'scoreEntry' && state.scoring !== null) {
    showStandby(`Round ${state.scoring} scores`, 'The host is adding up the scores…');
    return;
  }
  if (!ROOM_SCREENS.has(state.screen) || (state.screen === 'question' && !state.question)) {
    showStandby(title, 'The quiz will begin shortly.');
    return;
  }
  if (state.screen !== 'question') {
    drawn.question = '';
    drawn.timer = '';
    releasePicture();
  }
  if (state.screen !== 'answers') drawn.answers = '';
  if (state.screen !== 'final') drawn.final = '';
  switch (state.screen) {
    case 'welcome': {
      const key = JSON.stringify([state.packName, state.overview]);
      if (key !== drawn.overview) {
        drawn.overview = key;
        const heading = document.getElementById('presenterQuizTitle');
        if (heading) heading.textContent = state.packName;
        updateQuizMetadataUI();
      }
      break;
    }
    case 'splash': {
      const splash = state.splash;
      if (splash) {
        const key = `${state.round} ${state.questionNumber} ${splash.count}`;
        drawSplash(state.round, state.questionNumber, splash.count, splash.paused, key !== drawn.splash);
        drawn.splash = key;
      }
      break;
    }
    case 'question':
      if (state.question) drawQuestionScreen(state, state.question);
      break;
    case 'break':
      drawBreak(state.round, state.round === state.totalRounds);
      break;
    case 'answers':
      drawAnswers(state);
      break;
    case 'final': {
      const key = JSON.stringify([state.teams, state.overview.questions]);
      if (key !== drawn.final) {
        drawn.final = key;
        showFinalPanel();
      }
      break;
    }
    default:
      break;
  }
  showSection(`${state.screen}Screen`);
  setRoomScreen(state.screen);
}

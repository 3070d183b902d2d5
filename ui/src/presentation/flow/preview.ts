// The studio's single-question preview and the presentation's full-screen layout.
import type { QuizQuestion } from '../../model/index';
import { PresentationState } from './state';
import { flowSteps } from './steps';
import { byId, setHidden, showScreen } from './dom';
import { clearAudioSource } from './question';
import { stopTimer } from './timers';

let savedQuestions: QuizQuestion[] | null = null;
let savedScroll = 0;
let hiddenByPreview: HTMLElement[] = [];
let fullscreen = false;

function scrollArea(): HTMLElement | null {
  return document.querySelector<HTMLElement>('.main-content');
}

function deepCopy<T>(value: T): T {
  try {
    return structuredClone(value);
  } catch {
    return JSON.parse(JSON.stringify(value)) as T;
  }
}

let studioRows: (index: number) => QuizQuestion | undefined = () => undefined;

/** The studio registers how a question card's index finds its row. */
export function registerStudioRows(rowAt: (index: number) => QuizQuestion | undefined): void {
  studioRows = rowAt;
}

/** The studio row behind a question card. */
function studioRow(index: number): QuizQuestion | undefined {
  return studioRows(index);
}

function topbarActions(): HTMLElement | null {
  const home = byId('returnToStartButton') ?? byId('helpButton') ?? byId('fullscreenButton');
  return home?.parentElement ?? document.querySelector<HTMLElement>('.topbar');
}

function exitButton(): HTMLButtonElement | null {
  let button = byId<HTMLButtonElement>('exitPreviewBtn');
  if (button) return button;
  const actions = topbarActions();
  if (!actions) return null;
  button = document.createElement('button');
  button.type = 'button';
  button.id = 'exitPreviewBtn';
  button.className = 'button primary';
  button.textContent = '❌ Exit Preview';
  button.hidden = true;
  button.addEventListener('click', () => exitPreviewMode());
  actions.append(button);
  return button;
}

function hideTopbarActions(): void {
  const actions = topbarActions();
  hiddenByPreview = [];
  if (!actions) return;
  for (const child of Array.from(actions.children) as HTMLElement[]) {
    if (child.id === 'exitPreviewBtn' || child.hidden) continue;
    if (child.matches('button, a, .topbar-action')) {
      child.hidden = true;
      hiddenByPreview.push(child);
    }
  }
}

function restoreTopbarActions(): void {
  for (const el of hiddenByPreview) el.hidden = false;
  hiddenByPreview = [];
  setHidden(byId('exitPreviewBtn'), true);
}

/**
 * Shows one studio question on the question screen, without the countdown. `row` may be given
 * directly; otherwise the studio's row at `index` is read.
 */
export function startPreviewMode(index: number, row?: QuizQuestion): void {
  const source = row ?? studioRow(index);
  if (!source) {
    console.error('Preview: no studio question at index', index);
    return;
  }
  // A copy, so the preview never changes the studio's row.
  const copy = deepCopy(source);
  copy.round = 1;
  if (!PresentationState.isPreviewMode) savedQuestions = PresentationState.questions;
  PresentationState.questions = [copy];
  PresentationState.currentRound = 0;
  PresentationState.currentIndex = 0;
  PresentationState.isPreviewMode = true;
  const button = exitButton();
  if (!hiddenByPreview.length) hideTopbarActions();
  if (button) button.hidden = false;
  savedScroll = scrollArea()?.scrollTop ?? 0;
  flowSteps.renderQuestion(false);
}

/** Ends a preview: the pack's questions come back and the topbar is whole again. */
export function endPreview(): void {
  if (!PresentationState.isPreviewMode) return;
  stopTimer();
  clearAudioSource();
  PresentationState.questions = savedQuestions ?? [];
  savedQuestions = null;
  PresentationState.isPreviewMode = false;
  PresentationState.currentRound = 0;
  PresentationState.currentIndex = 0;
  restoreTopbarActions();
}

/** Exit Preview: back to the studio where it was scrolled. */
export function exitPreviewMode(): void {
  if (!PresentationState.isPreviewMode) return;
  const scroll = savedScroll;
  stopTimer();
  clearAudioSource();
  PresentationState.questions = savedQuestions ?? [];
  // Still a preview while switching, so the router does not take it for an abandoned quiz.
  showScreen('creator', true);
  endPreview();
  const area = scrollArea();
  if (area) area.scrollTop = scroll;
}

/** Flips the presentation's full-screen layout (the layout only; the window stays as it is). */
export function toggleFullscreen(): void {
  fullscreen = !fullscreen;
  document.body.classList.toggle('fullscreen', fullscreen);
  const button = byId('fullscreenButton');
  if (button) button.textContent = fullscreen ? '⛶ Exit full screen' : '⛶ Full screen';
}

// The question screen: counters, progress dots, category badge, text, choices, the picture and
// the audio player, then the hand-over to the timers.
import { isHostPresent } from '../../host/index';
import { packMediaUrl } from '../../library/index';
import type { QuizQuestion } from '../../model/index';
import { NO_QUESTIONS, PresentationState, noteSeen, roundQuestions } from './state';
import { byId, isTimerMode, setHidden, setText, showScreen, toast } from './dom';
import { cleanFileName, formatAudioTime, getCategoryIcon } from './media-utils';
import { flowSteps } from './steps';
import { nightChanged } from './changes';
import { onClipLoadFailed, runClipEndHook, startAudioDelay, startTimer, stopTimer } from './timers';

const LETTERS = ['A', 'B', 'C', 'D'] as const;
const AUDIO_HINT = 'Play the clip when your teams are ready.';

/** The address a question's media names: a studio pick, then the stored file, then the raw path. */
export function mediaSource(question: QuizQuestion): string {
  for (const value of [question._tempObjectUrl, question.resolvedMedia, question.media]) {
    if (typeof value === 'string' && value.trim() !== '') return value;
  }
  return '';
}

// ---------------------------------------------------------------------------------------------
// Audio player: one element for every question. Inside the host the media element cannot load
// from the app's own schemes, so every clip is fetched and played from a blob: address.

type ClipState = 'none' | 'loading' | 'ready' | 'failed';

const clip = {
  state: 'none' as ClipState,
  generation: 0,
  blobUrl: null as string | null,
  source: '',
  media: '',
  loading: null as Promise<boolean> | null,
};

export function audioElement(): HTMLAudioElement | null {
  return byId<HTMLAudioElement>('audioPlayer');
}

function waveBars(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>('#musicControls .qs-wave-bar'));
}

function darkenBars(): void {
  for (const bar of waveBars()) bar.classList.remove('qs-wave-bar--active');
}

function playerRow(): HTMLElement | null {
  return document.querySelector<HTMLElement>('#musicControls .qs-audio-player-row');
}

function setRowDimmed(dimmed: boolean): void {
  playerRow()?.classList.toggle('qs-audio-player-row--dimmed', dimmed);
}

function setCaption(text: string, warning: boolean): void {
  const hint = byId('audioHintText');
  if (!hint) return;
  hint.textContent = text;
  hint.classList.toggle('qs-audio-hint--warning', warning);
}

function releaseBlob(): void {
  if (clip.blobUrl) URL.revokeObjectURL(clip.blobUrl);
  clip.blobUrl = null;
}

/** Pauses the player and removes its source (and releases the blob it played from). */
export function clearAudioSource(): void {
  const audio = audioElement();
  clip.generation += 1;
  clip.state = 'none';
  clip.source = '';
  clip.loading = null;
  if (audio) {
    audio.pause();
    if (audio.hasAttribute('src')) {
      audio.removeAttribute('src');
      audio.load();
    }
  }
  releaseBlob();
}

/** The address the current clip was loaded from ('' when none is attached). */
export function currentClipSource(): string {
  return clip.state === 'loading' || clip.state === 'ready' ? clip.source : '';
}

export function pauseAudio(): void {
  audioElement()?.pause();
}

function clipFailed(generation: number): void {
  if (generation !== clip.generation || clip.state === 'failed') return;
  clip.state = 'failed';
  setCaption(`⚠️ Audio Unavailable: ${cleanFileName(clip.media || clip.source)}`, true);
  setRowDimmed(true);
  onClipLoadFailed();
}

async function loadClip(source: string, generation: number): Promise<boolean> {
  const audio = audioElement();
  if (!audio) return false;
  let url: string;
  try {
    const response = await fetch(source);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const blob = await response.blob();
    if (generation !== clip.generation) return false;
    url = URL.createObjectURL(blob);
    clip.blobUrl = url;
  } catch (error) {
    if (generation !== clip.generation) return false;
    if (isHostPresent() || error instanceof Error && error.message.startsWith('HTTP ')) {
      console.error('Audio clip could not be fetched', error);
      clipFailed(generation);
      return false;
    }
    // A page opened straight from disk cannot fetch its own files; let the element load them.
    url = source;
  }
  audio.src = url;
  audio.load();
  clip.state = 'ready';
  return true;
}

function attachClip(question: QuizQuestion, source: string): void {
  clip.source = source;
  clip.media = typeof question.media === 'string' ? question.media : '';
  clip.state = 'loading';
  const generation = clip.generation;
  clip.loading = loadClip(source, generation);
}

/** Starts the clip once its source is attached; false when it is unavailable or refused. */
async function playClip(): Promise<boolean> {
  const audio = audioElement();
  if (!audio) return false;
  if (clip.state === 'loading' && clip.loading) await clip.loading;
  if (clip.state !== 'ready') return false;
  try {
    await audio.play();
    return true;
  } catch (error) {
    console.warn('Audio playback was refused', error);
    return false;
  }
}

function unavailableName(): string {
  const question = roundQuestions()[PresentationState.currentIndex];
  const media = typeof question?.media === 'string' ? question.media : '';
  return cleanFileName(media || clip.source || audioElement()?.getAttribute('src') || '');
}

async function onPlayPauseClick(): Promise<void> {
  const audio = audioElement();
  if (!audio) return;
  const dimmed = playerRow()?.classList.contains('qs-audio-player-row--dimmed') ?? false;
  if (clip.state === 'none' || clip.state === 'failed' || dimmed) {
    toast(`Audio clip '${unavailableName()}' is unavailable.`);
    return;
  }
  if (!audio.paused) {
    audio.pause();
    return;
  }
  const started = await playClip();
  if (!started && (clip.state as ClipState) !== 'failed') toast('Audio playback failed or file unavailable.');
}

function updateMuteLabel(): void {
  const audio = audioElement();
  setText('audioMuteBtn', audio?.muted ? '🔇' : '🔊');
}

/** Shows a clip's length once it is known. */
export function drawClipDuration(duration: number): void {
  if (Number.isFinite(duration) && duration > 0) setText('audioDuration', formatAudioTime(duration));
}

/** Shows the play position and lights the waveform up to it. */
export function drawClipProgress(position: number, duration: number): void {
  setText('audioCurrentTime', formatAudioTime(position));
  if (!Number.isFinite(duration) || duration <= 0) return;
  const k = Math.floor((position / duration) * 24);
  waveBars().forEach((bar, i) => bar.classList.toggle('qs-wave-bar--active', i <= k));
}

/** Resets the player's display for a new clip: "0:00" twice, every bar dark. */
export function drawClipReset(): void {
  setText('audioCurrentTime', '0:00');
  setText('audioDuration', '0:00');
  darkenBars();
}

function showDuration(): void {
  const audio = audioElement();
  if (audio) drawClipDuration(audio.duration);
}

let audioBound = false;

/** Wires the player's controls once. */
export function bindAudioPlayer(): void {
  const audio = audioElement();
  if (!audio || audioBound) return;
  audioBound = true;
  byId('audioPlayPauseBtn')?.addEventListener('click', () => void onPlayPauseClick());
  byId('audioMuteBtn')?.addEventListener('click', () => {
    audio.muted = !audio.muted;
    updateMuteLabel();
  });
  audio.addEventListener('play', () => setText('audioPlayPauseBtn', '⏸'));
  audio.addEventListener('pause', () => setText('audioPlayPauseBtn', '▶'));
  audio.addEventListener('ended', () => {
    setText('audioPlayPauseBtn', '▶');
    darkenBars();
    runClipEndHook();
  });
  audio.addEventListener('loadedmetadata', showDuration);
  audio.addEventListener('durationchange', showDuration);
  audio.addEventListener('timeupdate', () => drawClipProgress(audio.currentTime, audio.duration));
  audio.addEventListener('error', () => {
    // Only a failure of the clip we attached counts; removing a source is not a failure.
    if (clip.state === 'ready' && audio.hasAttribute('src')) clipFailed(clip.generation);
  });
  updateMuteLabel();
}

// ---------------------------------------------------------------------------------------------
// Pictures.

/**
 * The stand-in for a picture that cannot be shown: the cover's fallback art, and never the file's
 * name (a built-in picture's name is its answer, and this box is on the room's screen).
 */
function unavailableBox(): HTMLElement {
  const box = document.createElement('div');
  box.className = 'qs-media-unavailable';
  const icon = document.createElement('div');
  icon.className = 'qs-media-unavailable-icon';
  icon.textContent = '🖼️';
  const title = document.createElement('div');
  title.className = 'qs-media-unavailable-title';
  title.textContent = 'Image Unavailable';
  box.append(icon, title);
  return box;
}

/** The footer's key hints say what the keys do now: pausing is for a running timer only. */
function showKeyHints(timed: boolean): void {
  const hints = document.querySelector('#navigation .nav-hints');
  if (!hints) return;
  const key = (label: string): HTMLElement => {
    const kbd = document.createElement('kbd');
    kbd.textContent = label;
    return kbd;
  };
  const parts: (Node | string)[] = [key('←'), ' ', key('→'), ' move · '];
  if (timed) parts.push(key('Space'), ' or ', key('P'), ' pause · ');
  parts.push(key('F'), ' full screen');
  hints.replaceChildren(...parts);
}

/** The file name of a picture that failed, for the host alone. */
export const pictureFailure = { name: '' };

function pictureFailed(question: QuizQuestion): void {
  const media = typeof question.media === 'string' && question.media !== '' ? question.media : question.resolvedMedia;
  pictureFailure.name = cleanFileName(media);
  console.warn('The question picture could not be shown', pictureFailure.name);
  nightChanged();
}

/**
 * Shows one picture in the media area, or the stand-in when there is none or it fails to load.
 * `onFailed` hears of a failure once.
 */
export function showPicture(area: HTMLElement, source: string | null, onFailed?: () => void): void {
  area.hidden = false;
  if (!source) {
    area.replaceChildren(unavailableBox());
    onFailed?.();
    return;
  }
  const img = document.createElement('img');
  img.className = 'qs-media-img';
  img.alt = 'Question image';
  img.addEventListener('error', () => {
    if (!img.isConnected) return;
    area.replaceChildren(unavailableBox());
    onFailed?.();
  }, { once: true });
  // Its proportions size it to the room's screen (the style sheet fills the space it has).
  img.addEventListener('load', () => {
    if (img.naturalWidth > 0 && img.naturalHeight > 0) {
      img.style.setProperty('--pic-aspect', String(img.naturalWidth / img.naturalHeight));
    }
  }, { once: true });
  img.src = source;
  area.replaceChildren(img);
}

/** Sets up the picture or the audio player for one question. */
function renderMedia(question: QuizQuestion): void {
  const area = byId('mediaArea');
  const controls = byId('musicControls');
  clearAudioSource();
  setHidden(controls, true);
  setHidden(area, true);
  area?.replaceChildren();
  pictureFailure.name = '';
  const named = mediaSource(question);
  const source = named ? packMediaUrl(named, question.type === 'music' ? 'audio' : 'picture') : null;
  if (question.type === 'image' && area) {
    showPicture(area, source, () => pictureFailed(question));
    return;
  }
  if (question.type === 'music' && controls) {
    controls.hidden = false;
    setText('audioPlayPauseBtn', '▶');
    drawClipReset();
    setCaption(AUDIO_HINT, false);
    setRowDimmed(false);
    if (source) {
      attachClip(question, source);
    } else if (named) {
      // An address outside the pack is never fetched: the clip is unavailable.
      clip.media = typeof question.media === 'string' ? question.media : '';
      clip.source = named;
      clip.state = 'failed';
      setCaption(`⚠️ Audio Unavailable: ${cleanFileName(clip.media || named)}`, true);
      setRowDimmed(true);
    } else {
      clip.media = typeof question.media === 'string' ? question.media : '';
      setCaption(`⚠️ Audio File Missing: ${cleanFileName(clip.media)}`, true);
      setRowDimmed(true);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The question itself.

/** What the question screen draws (the same for the host's window and the room's). */
interface QuestionView {
  round: number;
  number: number;
  total: number;
  type: string;
  category: string;
  text: string;
  /** The four choice texts of a multiple-choice question with options, A–D; null otherwise. */
  choices: string[] | null;
}

function optionText(value: unknown): string {
  return typeof value === 'string' || typeof value === 'number' ? String(value) : '';
}

/** The view of a pack question at a zero-based round and position. */
export function questionView(question: QuizQuestion, round: number, index: number, total: number): QuestionView {
  const options = question.type === 'mc' && question.options && typeof question.options === 'object'
    ? question.options as unknown as Record<string, unknown> : null;
  return {
    round: round + 1,
    number: index + 1,
    total,
    type: String(question.type ?? ''),
    category: typeof question.category === 'string' ? question.category : '',
    text: typeof question.question === 'string' ? question.question : String(question.question ?? ''),
    choices: options ? LETTERS.map((letter) => optionText(options[letter])) : null,
  };
}

function renderChoices(view: QuestionView): void {
  const grid = byId('mcOptions');
  if (!grid) return;
  grid.replaceChildren();
  const isChoice = view.type === 'mc';
  grid.hidden = !isChoice;
  if (!isChoice || !view.choices) return;
  for (const [i, letter] of LETTERS.entries()) {
    const tile = document.createElement('div');
    tile.className = 'qs-mc-option';
    tile.dataset.choice = letter;
    const badge = document.createElement('span');
    badge.className = 'qs-mc-letter';
    badge.textContent = letter;
    const text = document.createElement('span');
    text.className = 'qs-mc-text';
    text.textContent = view.choices[i] ?? '';
    tile.append(badge, text);
    grid.append(tile);
  }
}

function renderDots(index: number, total: number): void {
  const dots = byId('progressDots');
  if (!dots) return;
  dots.replaceChildren();
  for (let i = 0; i < total; i += 1) {
    const dot = document.createElement('span');
    dot.className = 'qs-dot';
    if (i < index) dot.classList.add('qs-dot--done');
    if (i === index) dot.classList.add('qs-dot--active');
    dots.append(dot);
  }
  dots.setAttribute('aria-valuenow', String(index + 1));
  dots.setAttribute('aria-valuemax', String(total));
}

/**
 * Draws the question screen's counters, progress dots, category, text and choices, and restarts
 * the card's entrance. The picture and the player are drawn by their owners.
 */
export function drawQuestion(view: QuestionView): void {
  const { round, number, total } = view;
  setText('qsRoundNum', String(round));
  setText('qsQuestionNum', String(number));
  setText('qsQuestionTotal', String(total));
  byId('questionRoundHeader')?.setAttribute('aria-label', `Round ${round}, Question ${number} of ${total}`);
  renderDots(number - 1, total);
  const badge = byId('qsCategoryBadge');
  if (view.category.trim() !== '') {
    setText('questionCategoryBadge', view.category);
    setText('qsCatIcon', getCategoryIcon(view.category));
    setHidden(badge, false);
  } else {
    setHidden(badge, true);
  }
  setText('questionText', view.text);
  setHidden(byId('qsTypeHint'), true);
  renderChoices(view);
  const screen = byId('questionScreen');
  if (screen) screen.dataset.questionType = view.type;
  const card = screen?.querySelector<HTMLElement>('.qs-card');
  if (card) {
    card.classList.remove('qs-card--enter');
    void card.offsetWidth;
    card.classList.add('qs-card--enter');
  }
}

/** Shows the question at the current round and position, then hands over to the timers. */
export function renderQuestionContent(): void {
  const questions = roundQuestions();
  const index = PresentationState.currentIndex;
  const question = questions[index];
  if (!question) {
    if (isTimerMode()) stopTimer();
    toast(NO_QUESTIONS);
    return;
  }
  const total = questions.length;
  drawQuestion(questionView(question, PresentationState.currentRound, index, total));

  const previous = byId<HTMLButtonElement>('previousButton');
  if (previous) previous.disabled = index === 0;
  setText('nextButton', index >= total - 1 ? 'Finish round →' : 'Next question →');
  setHidden(byId('navigation'), PresentationState.isPreviewMode);
  showKeyHints(isTimerMode());

  renderMedia(question);
  showScreen('question');
  noteSeen();
  nightChanged();

  if (isTimerMode() && question.type === 'music' && clip.state !== 'none') {
    if (clip.state === 'failed') startTimer();
    else startAudioDelay(playClip);
  } else {
    startTimer();
  }
}

flowSteps.showQuestion = renderQuestionContent;

// The question screen: counters, progress dots, category badge, text, choices, the picture and
// the audio player, then the hand-over to the timers.
import { isHostPresent } from '../../host/bridge';
import { packMediaUrl } from '../../library/media-url';
import type { QuizQuestion } from '../../model/types';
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

function showDuration(): void {
  const audio = audioElement();
  if (!audio) return;
  const d = audio.duration;
  if (Number.isFinite(d) && d > 0) setText('audioDuration', formatAudioTime(d));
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
  audio.addEventListener('timeupdate', () => {
    setText('audioCurrentTime', formatAudioTime(audio.currentTime));
    const d = audio.duration;
    if (!Number.isFinite(d) || d <= 0) return;
    const k = Math.floor((audio.currentTime / d) * 24);
    waveBars().forEach((bar, i) => bar.classList.toggle('qs-wave-bar--active', i <= k));
  });
  audio.addEventListener('error', () => {
    // Only a failure of the clip we attached counts; removing a source is not a failure.
    if (clip.state === 'ready' && audio.hasAttribute('src')) clipFailed(clip.generation);
  });
  updateMuteLabel();
}

// ---------------------------------------------------------------------------------------------
// Pictures.

function unavailableBox(question: QuizQuestion): HTMLElement {
  const box = document.createElement('div');
  box.className = 'qs-media-unavailable';
  const icon = document.createElement('div');
  icon.className = 'qs-media-unavailable-icon';
  icon.textContent = '🖼️';
  const title = document.createElement('div');
  title.className = 'qs-media-unavailable-title';
  title.textContent = 'Image Unavailable';
  const name = document.createElement('div');
  name.className = 'qs-media-unavailable-file';
  const media = typeof question.media === 'string' && question.media !== '' ? question.media : question.resolvedMedia;
  name.textContent = cleanFileName(media);
  box.append(icon, title, name);
  return box;
}

/** Sets up the picture or the audio player for one question. */
export function renderMedia(question: QuizQuestion): void {
  const area = byId('mediaArea');
  const controls = byId('musicControls');
  clearAudioSource();
  setHidden(controls, true);
  setHidden(area, true);
  area?.replaceChildren();
  const named = mediaSource(question);
  const source = named ? packMediaUrl(named, question.type === 'music' ? 'audio' : 'picture') : null;
  if (question.type === 'image' && area) {
    area.hidden = false;
    if (!source) {
      area.replaceChildren(unavailableBox(question));
      return;
    }
    const img = document.createElement('img');
    img.className = 'qs-media-img';
    img.alt = 'Question image';
    img.addEventListener('error', () => {
      if (img.isConnected) area.replaceChildren(unavailableBox(question));
    }, { once: true });
    img.src = source;
    area.append(img);
    return;
  }
  if (question.type === 'music' && controls) {
    controls.hidden = false;
    setText('audioPlayPauseBtn', '▶');
    setText('audioCurrentTime', '0:00');
    setText('audioDuration', '0:00');
    darkenBars();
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

function renderChoices(question: QuizQuestion): void {
  const grid = byId('mcOptions');
  if (!grid) return;
  grid.replaceChildren();
  const isChoice = question.type === 'mc';
  grid.hidden = !isChoice;
  if (!isChoice || !question.options || typeof question.options !== 'object') return;
  const options = question.options as unknown as Record<string, unknown>;
  for (const letter of LETTERS) {
    const tile = document.createElement('div');
    tile.className = 'qs-mc-option';
    tile.dataset.choice = letter;
    const badge = document.createElement('span');
    badge.className = 'qs-mc-letter';
    badge.textContent = letter;
    const text = document.createElement('span');
    text.className = 'qs-mc-text';
    const value = options[letter];
    text.textContent = typeof value === 'string' || typeof value === 'number' ? String(value) : '';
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
  const round = PresentationState.currentRound + 1;
  const total = questions.length;
  setText('qsRoundNum', String(round));
  setText('qsQuestionNum', String(index + 1));
  setText('qsQuestionTotal', String(total));
  byId('questionRoundHeader')?.setAttribute('aria-label', `Round ${round}, Question ${index + 1} of ${total}`);
  renderDots(index, total);

  const category = typeof question.category === 'string' ? question.category : '';
  const badge = byId('qsCategoryBadge');
  if (category.trim() !== '') {
    setText('questionCategoryBadge', category);
    setText('qsCatIcon', getCategoryIcon(category));
    setHidden(badge, false);
  } else {
    setHidden(badge, true);
  }
  setText('questionText', typeof question.question === 'string' ? question.question : String(question.question ?? ''));
  setHidden(byId('qsTypeHint'), true);
  renderChoices(question);

  const previous = byId<HTMLButtonElement>('previousButton');
  if (previous) previous.disabled = index === 0;
  setText('nextButton', index >= total - 1 ? 'Finish round →' : 'Next question →');
  setHidden(byId('navigation'), PresentationState.isPreviewMode);

  renderMedia(question);
  const screen = byId('questionScreen');
  if (screen) screen.dataset.questionType = String(question.type ?? '');
  const card = screen?.querySelector<HTMLElement>('.qs-card');
  if (card) {
    card.classList.remove('qs-card--enter');
    void card.offsetWidth;
    card.classList.add('qs-card--enter');
  }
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

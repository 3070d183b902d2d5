// The audience window: it owns no quiz state and runs no clocks. It draws the frames the main
// window sends, plays the clip and the tones, and runs the fireworks on the final screen.
import { hostWindow, isHostPresent } from '../host/index';
import { playTone } from '../presentation/index';
import { Fireworks } from '../presentation/index';
import { morphChildren } from './sanitize';
import {
  PRESENTER_CHANNEL, isPresenterMessage, type AudioMessage, type FrameMessage, type PresenterMessage,
} from './protocol';

const HEARTBEAT_MS = 1000;
const OWNER_LABEL = 'main';
/** The clip here is moved to the owner's position once they differ by more than this. */
const DRIFT_S = 0.5;

let channel: BroadcastChannel | null = null;
let lastScreen = '';
let lastRevealed: HTMLElement | null = null;

/** Keys of the presentation that a host may press with the audience window in front. */
const FORWARDED_KEYS = new Set(['ArrowLeft', 'ArrowRight', ' ', 'p', 'P']);

function post(message: PresenterMessage): void {
  try {
    channel?.postMessage(message);
  } catch {
    // The owner is gone; nothing to tell.
  }
}

function mainContent(): HTMLElement | null {
  return document.querySelector<HTMLElement>('main.main-content');
}

function standbyCard(title: string, line: string): HTMLElement {
  const section = document.createElement('section');
  section.id = 'presenterStandby';
  section.className = 'screen active presenter-standby';
  const card = document.createElement('div');
  card.className = 'presenter-standby-card';
  const logo = document.createElement('img');
  logo.className = 'presenter-standby-logo';
  logo.src = 'assets/logo.png';
  logo.alt = 'Quorvane Trivia';
  const heading = document.createElement('h1');
  heading.className = 'presenter-standby-title';
  heading.textContent = title;
  const text = document.createElement('p');
  text.className = 'presenter-standby-line';
  text.textContent = line;
  card.append(logo, heading, text);
  section.append(card);
  return section;
}

/**
 * The owner restarts its entrance and pulse animations by taking a class off and on within one
 * task, which no frame can show; they are restarted here whenever the step they belong to changes.
 */
const RESTARTED = [
  { cls: 'splash-countdown--pulse', step: '#splashCountdownText' },
  { cls: 'qs-card--enter', step: '#qsQuestionNum' },
];
const lastSteps = new Map<string, string>();

function restartAnimations(main: HTMLElement, screen: string): void {
  for (const { cls, step } of RESTARTED) {
    const key = `${screen} ${main.querySelector(step)?.textContent ?? ''} ${main.querySelector('#qsRoundNum')?.textContent ?? ''}`;
    if (lastSteps.get(cls) === key) continue;
    lastSteps.set(cls, key);
    for (const el of Array.from(main.querySelectorAll<HTMLElement>(`.${cls}`))) {
      el.classList.remove(cls);
      void el.offsetWidth;
      el.classList.add(cls);
    }
  }
}

/** Draws one frame: the screen's copy (or the stand-by card) in the pack's theme. */
function applyFrame(frame: FrameMessage): void {
  const main = mainContent();
  if (!main) return;
  const body = document.body;
  if (frame.theme) body.dataset.theme = frame.theme;
  if (frame.appearance) document.documentElement.setAttribute('data-appearance', frame.appearance);
  body.dataset.activeScreen = frame.screen;
  const source = document.createElement('template');
  if (frame.screen === 'standby') source.content.append(standbyCard(frame.title, frame.line));
  // The markup comes from our own main window's document, already stripped; a template keeps it
  // inert (nothing loads or runs) until it is merged in.
  else source.innerHTML = frame.html;
  morphChildren(main, source.content);
  restartAnimations(main, frame.screen);
  // Long rounds run below the fold here too: keep the answer just revealed in the room's view.
  const revealed = main.querySelector<HTMLElement>('.answer-row.just-revealed');
  if (revealed && revealed !== lastRevealed) revealed.scrollIntoView?.({ block: 'nearest' });
  lastRevealed = revealed;
  if (frame.screen !== lastScreen) {
    if (frame.screen === 'final') Fireworks.start();
    else if (lastScreen === 'final') Fireworks.stop();
    lastScreen = frame.screen;
  }
}

// ---------------------------------------------------------------------------------------------
// Audio: the clip is loaded here through fetch -> blob: (the app's schemes cannot feed a media
// element directly) and kept at the owner's position.

const clip = {
  src: '',
  blobUrl: null as string | null,
  generation: 0,
  ready: false,
  wanted: null as AudioMessage | null,
};

function player(): HTMLAudioElement {
  let audio = document.getElementById('audienceAudio') as HTMLAudioElement | null;
  if (!audio) {
    audio = document.createElement('audio');
    audio.id = 'audienceAudio';
    audio.preload = 'auto';
    audio.hidden = true;
    document.body.append(audio);
  }
  return audio;
}

function follow(): void {
  const wanted = clip.wanted;
  if (!wanted || !clip.ready) return;
  const audio = player();
  if (Math.abs(audio.currentTime - wanted.currentTime) > DRIFT_S) {
    try {
      audio.currentTime = wanted.currentTime;
    } catch {
      // Not seekable yet; the next message tries again.
    }
  }
  if (wanted.playing && audio.paused && !audio.ended) {
    audio.play().catch((error) => console.warn('The clip did not start in the audience window', error));
  } else if (!wanted.playing && !audio.paused) {
    audio.pause();
  }
}

async function loadClip(src: string, generation: number): Promise<void> {
  const audio = player();
  let url = src;
  if (!src.startsWith('blob:')) {
    try {
      const response = await fetch(src);
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const blob = await response.blob();
      if (generation !== clip.generation) return;
      url = URL.createObjectURL(blob);
      clip.blobUrl = url;
    } catch (error) {
      if (generation !== clip.generation) return;
      // A page opened straight from disk cannot fetch its own files; the element may still load them.
      if (isHostPresent()) {
        console.error('The clip could not be fetched for the audience window', error);
        return;
      }
    }
  }
  audio.src = url;
  audio.load();
  clip.ready = true;
  follow();
}

function applyAudio(message: AudioMessage): void {
  clip.wanted = message;
  if (message.src === clip.src) {
    follow();
    return;
  }
  const audio = player();
  clip.generation += 1;
  clip.src = message.src;
  clip.ready = false;
  audio.pause();
  if (clip.blobUrl) URL.revokeObjectURL(clip.blobUrl);
  clip.blobUrl = null;
  if (message.src === '') {
    if (audio.hasAttribute('src')) {
      audio.removeAttribute('src');
      audio.load();
    }
    return;
  }
  void loadClip(message.src, clip.generation);
}

// ---------------------------------------------------------------------------------------------

let heartbeat: number | null = null;

/** The presenter view has ended: stop following and go (a tab the page did not open stays, idle). */
function closeSelf(): void {
  if (heartbeat !== null) window.clearInterval(heartbeat);
  heartbeat = null;
  channel?.close();
  channel = null;
  Fireworks.stop();
  applyAudio({ kind: 'audio', src: '', playing: false, currentTime: 0 });
  applyFrame({ kind: 'frame', screen: 'standby', theme: '', appearance: '', quizName: '', html: '',
    title: 'Presenter view ended', line: 'You can close this window.' });
  if (isHostPresent()) void hostWindow.close().catch(() => window.close());
  else window.close();
}

/** Without the main window there is no quiz to show: the audience window goes too. */
async function checkOwner(): Promise<void> {
  if (isHostPresent()) {
    try {
      const windows = await hostWindow.list();
      if (!windows.some((w) => w.label === OWNER_LABEL)) closeSelf();
    } catch {
      // Asked again on the next beat.
    }
  } else if (window.opener && (window.opener as Window).closed) {
    closeSelf();
  }
}

function onMessage(event: MessageEvent): void {
  const message: unknown = event.data;
  if (!isPresenterMessage(message)) return;
  if (message.kind === 'frame') applyFrame(message);
  else if (message.kind === 'audio') applyAudio(message);
  else if (message.kind === 'tone') playTone(message.frequency, message.duration, message.volume);
  else if (message.kind === 'owner-gone') closeSelf();
}

function onKeyDown(event: KeyboardEvent): void {
  if (event.ctrlKey || event.metaKey || event.altKey || !FORWARDED_KEYS.has(event.key)) return;
  // This window has no quiz of its own: the key acts on the main window's.
  event.preventDefault();
  event.stopImmediatePropagation();
  post({ kind: 'key', key: event.key, code: event.code });
}

/** Starts this document as the audience screen (instead of the application start-up). */
export function startAudience(): void {
  const run = (): void => {
    document.documentElement.dataset.presenter = 'audience';
    document.body.dataset.presenter = 'audience';
    document.title = 'Quorvane Trivia — Audience';
    applyFrame({ kind: 'frame', screen: 'standby', theme: '', appearance: '', quizName: '', html: '',
      title: 'Quorvane Trivia', line: 'Waiting for the host…' });
    if (typeof BroadcastChannel !== 'function') return;
    channel = new BroadcastChannel(PRESENTER_CHANNEL);
    channel.addEventListener('message', onMessage);
    post({ kind: 'hello' });
    heartbeat = window.setInterval(() => {
      post({ kind: 'alive' });
      void checkOwner();
    }, HEARTBEAT_MS);
    window.addEventListener('pagehide', () => {
      // No heartbeat may follow the goodbye, or the main window would take this page back.
      if (heartbeat !== null) window.clearInterval(heartbeat);
      heartbeat = null;
      post({ kind: 'bye' });
    });
    window.addEventListener('keydown', onKeyDown, true);
    document.documentElement.dataset.startup = 'ready';
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run, { once: true });
  else run();
}

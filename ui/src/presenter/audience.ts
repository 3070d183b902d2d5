// The audience window: it owns no quiz state and runs no clocks. It draws the room's screen from
// the night's record the main window sends, plays the clip and the tones, and runs the fireworks.
import { hostWindow, isHostPresent } from '../host/index';
import { Fireworks, drawClipDuration, drawClipProgress, playTone } from '../presentation/index';
import { drawRoom, prepareRoomDocument, setRoomMediaFetcher, showStandby } from './room';
import {
  PRESENTER_CHANNEL, isPresenterMessage, type AudioMessage, type MediaMessage, type NightMessage, type PresenterMessage,
} from './protocol';

const HEARTBEAT_MS = 1000;
const OWNER_LABEL = 'main';
/** The clip here is moved to the owner's position once they differ by more than this. */
const DRIFT_S = 0.5;
/** A picture or clip the main window has not sent by then counts as unavailable. */
const MEDIA_WAIT_MS = 15000;

let channel: BroadcastChannel | null = null;
/** Keys of the presentation that a host may press with the audience window in front. */
const FORWARDED_KEYS = new Set(['ArrowLeft', 'ArrowRight', ' ', 'p', 'P']);

function post(message: PresenterMessage): void {
  try {
    channel?.postMessage(message);
  } catch {
    // The owner is gone; nothing to tell.
  }
}

/** Draws one record of the night in the pack's theme and the owner's appearance. */
function applyNight(message: NightMessage): void {
  if (message.appearance) document.documentElement.setAttribute('data-appearance', message.appearance);
  drawRoom(message.state);
}

// ---------------------------------------------------------------------------------------------
// Media: the bytes of a picture or clip, asked of the owner by the night's id for it.

const mediaWaits = new Map<string, ((blob: Blob | null) => void)[]>();

function requestMedia(id: string): Promise<Blob | null> {
  return new Promise((resolve) => {
    const waiting = mediaWaits.get(id);
    if (waiting) {
      waiting.push(resolve);
      return;
    }
    mediaWaits.set(id, [resolve]);
    post({ kind: 'media-request', id });
    window.setTimeout(() => settleMedia(id, null), MEDIA_WAIT_MS);
  });
}

function settleMedia(id: string, blob: Blob | null): void {
  const waiting = mediaWaits.get(id);
  if (!waiting) return;
  mediaWaits.delete(id);
  for (const resolve of waiting) resolve(blob);
}

function onMedia(message: MediaMessage): void {
  const bytes = message.bytes instanceof ArrayBuffer ? message.bytes : null;
  settleMedia(message.id, bytes ? new Blob([bytes], { type: typeof message.type === 'string' ? message.type : '' }) : null);
}

// ---------------------------------------------------------------------------------------------
// Audio: the clip's bytes come from the owner and play here from a blob: address (the app's
// schemes cannot feed a media element directly), kept at the owner's position.

const clip = {
  id: '',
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
    // The room's player shows where the clip is, as the host's does.
    audio.addEventListener('timeupdate', () => drawClipProgress(audio!.currentTime, audio!.duration));
    audio.addEventListener('loadedmetadata', () => drawClipDuration(audio!.duration));
    audio.addEventListener('durationchange', () => drawClipDuration(audio!.duration));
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

async function loadClip(id: string, generation: number): Promise<void> {
  const blob = await requestMedia(id);
  if (generation !== clip.generation) return;
  if (!blob) {
    console.error('The clip could not be had for the audience window');
    return;
  }
  const audio = player();
  const url = URL.createObjectURL(blob);
  clip.blobUrl = url;
  audio.src = url;
  audio.load();
  clip.ready = true;
  follow();
}

function applyAudio(message: AudioMessage): void {
  clip.wanted = message;
  if (message.clip === clip.id) {
    follow();
    return;
  }
  const audio = player();
  clip.generation += 1;
  clip.id = message.clip;
  clip.ready = false;
  audio.pause();
  if (clip.blobUrl) URL.revokeObjectURL(clip.blobUrl);
  clip.blobUrl = null;
  if (message.clip === '') {
    if (audio.hasAttribute('src')) {
      audio.removeAttribute('src');
      audio.load();
    }
    return;
  }
  void loadClip(message.clip, clip.generation);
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
  applyAudio({ kind: 'audio', clip: '', playing: false, currentTime: 0 });
  showStandby('Presenter view ended', 'You can close this window.');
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
  if (message.kind === 'night') applyNight(message);
  else if (message.kind === 'audio') applyAudio(message);
  else if (message.kind === 'media') onMedia(message);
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
    prepareRoomDocument();
    setRoomMediaFetcher(requestMedia);
    showStandby('Quorvane Trivia', 'Waiting for the host…');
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

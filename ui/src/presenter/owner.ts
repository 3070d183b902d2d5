// The main window's side of the presenter view: it opens and closes the audience screen, sends it
// every change of the presentation (the one quiz state stays here), and shows the host console.
import type { QuizQuestion } from '../model/index';
import { hostWindow, isHostPresent, type MonitorInfo } from '../host/index';
import {
  PresentationState, answerText, answersView, audioElement, currentClipSource, currentNightState, fetchNightMedia, nightMediaId,
  onNightState, pictureFailure, roundQuestions, setToneSink, totalRounds, type NightState,
} from '../presentation/index';
import { showToast } from '../shell/index';
import {
  AUDIENCE_LABEL, AUDIENCE_PAGE, PRESENTER_CHANNEL, isPresenterMessage, type PresenterMessage,
} from './protocol';

const POLL_MS = 1000;
/** Without a heartbeat for this long the audience is taken to be gone. */
const SILENCE_MS = 4000;
/** A window that is still loading has this long to say hello. */
const OPENING_GRACE_MS = 10000;

const OPEN_FAILED = 'The audience screen could not be opened.';
const POPUP_BLOCKED = 'The audience screen could not be opened: allow pop-ups for this page.';

const owner = {
  channel: null as BroadcastChannel | null,
  live: false,
  opening: false,
  popup: null as Window | null,
  lastAlive: 0,
  poll: null as number | null,
  observer: null as MutationObserver | null,
  following: null as { dispose(): void } | null,
  savedVolume: 1,
};

function post(message: PresenterMessage): void {
  try {
    owner.channel?.postMessage(message);
  } catch (error) {
    console.warn('Presenter message could not be sent', error);
  }
}

/** Whether the audience screen is open and following this window. */
export function isPresenterLive(): boolean {
  return owner.live;
}

// ---------------------------------------------------------------------------------------------
// The night, as the room gets it.

function appearance(): string {
  return document.documentElement.getAttribute('data-appearance') ?? '';
}

function sendNight(state: NightState = currentNightState()): void {
  if (owner.live) post({ kind: 'night', state, appearance: appearance() });
}

function sendAudio(): void {
  if (!owner.live) return;
  const audio = audioElement();
  const source = currentClipSource();
  // A clip is the room's only while its question is on the room's screen (never a studio preview's).
  const clip = source !== '' && currentNightState().screen === 'question' ? nightMediaId(source) : '';
  post({
    kind: 'audio',
    clip,
    playing: !!audio && clip !== '' && !audio.paused && !audio.ended,
    currentTime: audio && Number.isFinite(audio.currentTime) ? audio.currentTime : 0,
  });
}

/** Answers the room's request for a picture's or clip's bytes (only for ids this window gave out). */
async function sendMedia(id: string): Promise<void> {
  const blob = typeof id === 'string' ? await fetchNightMedia(id) : null;
  let bytes: ArrayBuffer | null = null;
  try {
    bytes = blob ? await blob.arrayBuffer() : null;
  } catch (error) {
    console.warn('A picture or clip could not be read for the room', error);
  }
  post({ kind: 'media', id: String(id), bytes, type: blob?.type ?? '' });
}

const AUDIO_EVENTS = ['play', 'pause', 'seeked', 'ended', 'emptied', 'loadedmetadata', 'timeupdate'];

function onNight(state: NightState): void {
  sendNight(state);
  sendAudio();
  renderConsole();
}

function observe(): void {
  owner.following = onNightState(onNight);
  // The appearance is the window's, not the night's: the room follows it too.
  const observer = new MutationObserver(() => sendNight());
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-appearance'] });
  owner.observer = observer;
}

// ---------------------------------------------------------------------------------------------
// Going live and back to one window.

function enterLive(): void {
  if (owner.live) return;
  owner.live = true;
  document.body.dataset.presenter = 'console';
  // Tones and the clip sound in the room only; the muted clip here still ends on time and so
  // still starts the question timer after it.
  setToneSink((frequency, duration, volume) => post({ kind: 'tone', frequency, duration, volume }));
  const audio = audioElement();
  if (audio) {
    owner.savedVolume = audio.volume > 0 ? audio.volume : 1;
    audio.volume = 0;
    for (const name of AUDIO_EVENTS) audio.addEventListener(name, sendAudio);
  }
  observe();
  if (owner.poll === null) owner.poll = window.setInterval(() => void checkAudience(), POLL_MS);
  setConsoleShown(true);
  renderConsole();
  sendNight();
  sendAudio();
}

/** Back to the single-window presentation; the quiz's place and scores are untouched. */
function leaveLive(): void {
  owner.popup = null;
  owner.opening = false;
  if (owner.poll !== null) window.clearInterval(owner.poll);
  owner.poll = null;
  if (!owner.live) return;
  owner.live = false;
  delete document.body.dataset.presenter;
  setToneSink(null);
  owner.observer?.disconnect();
  owner.observer = null;
  owner.following?.dispose();
  owner.following = null;
  const audio = audioElement();
  if (audio) {
    for (const name of AUDIO_EVENTS) audio.removeEventListener(name, sendAudio);
    audio.volume = owner.savedVolume;
  }
  setConsoleShown(false);
}

async function audienceWindowExists(): Promise<boolean> {
  const windows = await hostWindow.list();
  return windows.some((w) => w.label === AUDIENCE_LABEL);
}

async function checkAudience(): Promise<void> {
  if (!owner.live) return;
  if (owner.popup && owner.popup.closed) {
    leaveLive();
    return;
  }
  if (isHostPresent()) {
    try {
      if (!(await audienceWindowExists())) {
        leaveLive();
        return;
      }
    } catch {
      // The heartbeat below still decides.
    }
  }
  if (Date.now() - owner.lastAlive > SILENCE_MS) leaveLive();
}

function onMessage(event: MessageEvent): void {
  const message: unknown = event.data;
  if (!isPresenterMessage(message)) return;
  if (message.kind === 'hello' || message.kind === 'alive') {
    owner.lastAlive = Date.now();
    const fresh = !owner.live;
    enterLive();
    // A new audience page (or one that reloaded) needs the whole picture at once.
    if (message.kind === 'hello' && !fresh) {
      sendNight();
      sendAudio();
    }
  } else if (message.kind === 'media-request' && owner.live) {
    void sendMedia(message.id);
  } else if (message.kind === 'bye') {
    leaveLive();
  } else if (message.kind === 'key' && owner.live) {
    // The presentation's own shortcuts handle it, exactly as if pressed here.
    document.dispatchEvent(new KeyboardEvent('keydown', { key: message.key, code: message.code, bubbles: true }));
  }
}

// ---------------------------------------------------------------------------------------------
// Opening and closing.

/** The monitor the audience goes to: the one picked, else the first that is not the primary. */
export function audienceMonitor(monitors: readonly MonitorInfo[], picked: number | null): number | null {
  if (monitors.length < 2) return null;
  if (picked !== null && monitors.some((m) => m.index === picked)) return picked;
  return (monitors.find((m) => !m.primary) ?? monitors[1]).index;
}

function pickedMonitor(): number | null {
  const select = document.getElementById('presenterMonitorSelect') as HTMLSelectElement | null;
  if (!select || select.value === '') return null;
  const n = Number(select.value);
  return Number.isInteger(n) ? n : null;
}

async function openInHost(): Promise<void> {
  let monitors: MonitorInfo[] = [];
  try {
    monitors = await hostWindow.monitors();
  } catch (error) {
    console.warn('Monitors could not be listed', error);
  }
  const monitor = audienceMonitor(monitors, pickedMonitor());
  try {
    if (await audienceWindowExists()) {
      await hostWindow.setFocus(AUDIENCE_LABEL);
      return;
    }
    await hostWindow.create({
      // The keyboard stays with the host's window.
      label: AUDIENCE_LABEL, url: AUDIENCE_PAGE, title: 'Quorvane Trivia — Audience', width: 1280, height: 720, focus: false,
      ...(monitor === null ? {} : { monitor, fullscreen: true }),
    });
  } catch (error) {
    showToast(typeof error === 'string' && error !== '' ? `${OPEN_FAILED} ${error}` : OPEN_FAILED);
    return;
  }
  owner.lastAlive = Date.now() + OPENING_GRACE_MS;
  enterLive();
}

function openInBrowser(): void {
  if (owner.popup && !owner.popup.closed) {
    owner.popup.focus();
    return;
  }
  const popup = window.open(AUDIENCE_PAGE, 'quorvane-audience', 'popup=yes,width=1280,height=720');
  if (!popup) {
    showToast(POPUP_BLOCKED);
    return;
  }
  owner.popup = popup;
  owner.lastAlive = Date.now() + OPENING_GRACE_MS;
  enterLive();
}

/** Opens the audience screen (or brings it forward when it is open already). */
export async function openAudience(): Promise<void> {
  if (owner.opening) return;
  owner.opening = true;
  try {
    if (isHostPresent()) await openInHost();
    else openInBrowser();
  } finally {
    owner.opening = false;
  }
}

/** Closes the audience screen and returns to the single-window presentation. */
export async function closeAudience(): Promise<void> {
  const popup = owner.popup;
  post({ kind: 'owner-gone' });
  leaveLive();
  if (popup && !popup.closed) popup.close();
  if (isHostPresent()) {
    try {
      if (await audienceWindowExists()) await hostWindow.close(AUDIENCE_LABEL);
    } catch (error) {
      console.warn('The audience window could not be closed', error);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Host console.

function setConsoleShown(shown: boolean): void {
  const panel = document.getElementById('presenterConsole');
  if (panel) panel.hidden = !shown;
  const setup = document.getElementById('presenterViewButton');
  if (setup) setup.textContent = shown ? '🖥️ Close audience screen' : '🖥️ Presenter view';
  // The top bar is narrower beside the console: a short label there.
  const top = document.getElementById('topbarPresenterButton');
  if (top) top.textContent = shown ? '🖥️ Close audience' : '🖥️ Presenter view';
}

function setConsoleText(id: string, text: string): void {
  const el = document.getElementById(id);
  if (el && el.textContent !== text) el.textContent = text;
}

function questionLine(q: QuizQuestion | undefined): string {
  return q ? String(q.question ?? '') : '';
}

function renderOptions(q: QuizQuestion | undefined): void {
  const list = document.getElementById('presenterConsoleOptions');
  if (!list) return;
  const options = q?.type === 'mc' && q.options && typeof q.options === 'object'
    ? (q.options as unknown as Record<string, unknown>) : null;
  list.hidden = !options;
  if (!options || !q) {
    list.replaceChildren();
    return;
  }
  const correct = String(q.answer ?? '');
  list.replaceChildren(...['A', 'B', 'C', 'D'].map((letter) => {
    const item = document.createElement('li');
    item.className = 'presenter-console-option';
    const value = options[letter];
    item.textContent = `${letter}  ${typeof value === 'string' || typeof value === 'number' ? String(value) : ''}`;
    if (letter === correct) {
      item.classList.add('presenter-console-option--correct');
      item.textContent += '  ✓';
    }
    return item;
  }));
}

/** The console's view of the one state: where the quiz is, what the room sees, what comes next. */
function renderConsole(): void {
  if (!owner.live) return;
  const state = PresentationState;
  const screen = state.activeScreen;
  const questions = roundQuestions();
  const index = state.currentIndex;
  const rounds = totalRounds();
  // On the answers screen the count follows the reveal, not the last question shown.
  const answerRows = document.querySelectorAll('#answersList .answer-row').length;
  const revealedRows = answerRows - document.querySelectorAll('#answersList .answer-row-value.hidden-answer').length;
  const where = screen === 'answers'
    ? `Round ${answersView().round + 1} of ${rounds} · Answers ${revealedRows} of ${answerRows} revealed`
    : `Round ${state.currentRound + 1} of ${rounds} · Question ${Math.min(index + 1, questions.length)} of ${questions.length}`;
  setConsoleText('presenterConsoleCounter', rounds > 0 ? where : '');
  let nowLabel = 'On screen';
  let now = '';
  let answer = '';
  let next = '';
  let current: QuizQuestion | undefined;
  if (screen === 'question' || screen === 'splash') {
    current = questions[index];
    nowLabel = screen === 'splash' ? 'Coming up' : 'Question';
    // The room sees only the fallback; the host is told which file it was.
    if (screen === 'question' && pictureFailure.name) nowLabel = `Question · picture unavailable: ${pictureFailure.name}`;
    now = questionLine(current);
    answer = current ? answerText(current) : '';
    next = index + 1 < questions.length ? questionLine(questions[index + 1]) : 'End of the round: pens down.';
  } else if (screen === 'answers') {
    const hidden = document.querySelector<HTMLElement>('#answersList .answer-row-value.hidden-answer');
    const row = hidden?.closest('.answer-row');
    nowLabel = 'Next answer to reveal';
    now = row?.querySelector('.answer-row-question')?.textContent ?? 'Every answer is revealed.';
    answer = hidden?.textContent ?? '';
  } else if (screen === 'break') {
    now = `Round ${state.currentRound + 1} complete`;
    next = 'The round’s answers.';
  } else {
    now = {
      welcome: 'Welcome screen', scoreEntry: 'Score entry (the room sees a stand-by card)', final: 'Final results',
    }[screen] ?? 'Stand-by card';
  }
  setConsoleText('presenterConsoleNowLabel', nowLabel);
  setConsoleText('presenterConsoleQuestion', now);
  setConsoleText('presenterConsoleAnswer', answer);
  const answerBox = document.getElementById('presenterConsoleAnswerBox');
  if (answerBox) answerBox.hidden = answer === '';
  renderOptions(current);
  setConsoleText('presenterConsoleNext', next);
  const nextBox = document.getElementById('presenterConsoleNextBox');
  if (nextBox) nextBox.hidden = next === '';
}

// ---------------------------------------------------------------------------------------------
// Setup screen: the button, the monitor choice and the shortcut.

async function fillMonitorChoice(): Promise<void> {
  const field = document.getElementById('presenterMonitorField');
  const select = document.getElementById('presenterMonitorSelect') as HTMLSelectElement | null;
  if (!field || !select || !isHostPresent()) return;
  let monitors: MonitorInfo[] = [];
  try {
    monitors = await hostWindow.monitors();
  } catch {
    monitors = [];
  }
  field.hidden = monitors.length < 2;
  if (monitors.length < 2) return;
  const previous = select.value;
  const fallback = audienceMonitor(monitors, null);
  select.replaceChildren(...monitors.map((m) => {
    const option = document.createElement('option');
    option.value = String(m.index);
    const name = m.model.trim() || `Monitor ${m.index + 1}`;
    option.textContent = `${name} (${m.width}×${m.height})${m.primary ? ' · this screen' : ''}`;
    return option;
  }));
  select.value = monitors.some((m) => String(m.index) === previous) ? previous : String(fallback);
}

function toggleAudience(): void {
  if (owner.live) void closeAudience();
  else void openAudience();
}

function onKeyDown(event: KeyboardEvent): void {
  if (!(event.ctrlKey || event.metaKey) || !event.shiftKey || event.altKey) return;
  if (event.key !== 'P' && event.key !== 'p') return;
  // Caught before the presentation's own "P" (pause) sees it.
  event.preventDefault();
  event.stopImmediatePropagation();
  toggleAudience();
}

let bound = false;

/** Binds the owner's side once: the channel, the button, the close button and the shortcut. */
export function bindPresenterOwner(): void {
  if (bound) return;
  bound = true;
  if (typeof BroadcastChannel === 'function') {
    owner.channel = new BroadcastChannel(PRESENTER_CHANNEL);
    owner.channel.addEventListener('message', onMessage);
  }
  for (const id of ['presenterViewButton', 'topbarPresenterButton']) {
    document.getElementById(id)?.addEventListener('click', toggleAudience);
  }
  document.getElementById('presenterCloseButton')?.addEventListener('click', () => void closeAudience());
  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('app-navigated', (event) => {
    const name = (event as CustomEvent<{ screenName?: string }>).detail?.screenName;
    if (name === 'setup') void fillMonitorChoice();
  });
  // The audience has no state of its own: when this window goes, it goes too.
  window.addEventListener('pagehide', () => post({ kind: 'owner-gone' }));
}

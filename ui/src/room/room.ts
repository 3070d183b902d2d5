// Phone answers, on the host's side: the setup switch and the choice of network, the Join card
// (welcome screen, overlay, topbar button), the joined teams in the team list, what the phones may
// see (sent to the room service after every change of the night), and the console's live counts.
import {
  hostListen, invokeCommand, isHostPresent, type RoomAddress, type RoomListening, type RoomStatus,
} from '../host/index';
import { bytesToBase64 } from '../model/index';
import {
  addJoinedTeam, currentNightState, fetchNightMedia, nightResumed, onNightState, renameTeam, renderTeamChips, teamHooks, type NightState,
} from '../presentation/index';
import { showQuorvaneConfirm, showToast } from '../shell/index';
import { followMarks, initMarks, resetMarks, restoreMarks } from './marks';
import { phoneViewOf } from './phone-view';
import { qrSvg } from './qr';

const ADDRESS_KEY = 'triviaNight.roomAddress';
/** The main window tells the room window (same origin) where phones join and whether the card is up. */
const JOIN_CHANNEL = 'quorvane-room-join';
const NEEDS_APP = 'Phone answers need the Quorvane Trivia desktop app.';
const IDLE_NOTE = 'Teams answer on their own phones: they scan a code on the big screen and join.';

interface RoomState {
  on: boolean;
  busy: boolean;
  listening: RoomListening | null;
  status: RoomStatus | null;
  /** Phone teams of this run of the room, by name (kept when a phone is out of reach). */
  phoneTeams: Set<string>;
  lastView: string;
  pictures: boolean;
  /** Pictures handed to the room service this run, by id. */
  sentPictures: Set<string>;
}

const room: RoomState = {
  on: false, busy: false, listening: null, status: null, phoneTeams: new Set(), lastView: '', pictures: false,
  sentPictures: new Set(),
};
/** Views go out one after another, each after the pictures it names. */
let viewChain: Promise<void> = Promise.resolve();

function byId<T extends HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

function stored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // The choice is only remembered for this run.
  }
}

/** Where phones join, while phone answers are on. */
function roomJoin(): { url: string; code: string } | null {
  return room.on && room.listening ? { url: room.listening.url, code: room.listening.code } : null;
}

interface JoinMessage {
  kind: 'join';
  join: { url: string; code: string } | null;
  shown: boolean;
  teams: number;
}

let channel: BroadcastChannel | null = null;

function announce(): void {
  const message: JoinMessage = { kind: 'join', join: roomJoin(), shown: isJoinOverlayOpen(), teams: room.status?.teams.length ?? 0 };
  try {
    channel?.postMessage(message);
  } catch {
    // No room window: nothing to tell.
  }
}

/** The room window draws the Join cards and the overlay from what the main window says, and has no control of its own. */
function followFromRoomWindow(): void {
  byId('closeJoinOverlay')?.remove();
  let last: JoinMessage = { kind: 'join', join: null, shown: false, teams: 0 };
  const draw = (all: boolean) => {
    for (const card of Array.from(document.querySelectorAll<HTMLElement>('[data-join-card]'))) {
      if (all || (last.join && card.dataset.url !== last.join.url)) fillJoinCard(card, last.join, last.teams);
    }
    const overlay = byId('joinOverlay');
    if (overlay) overlay.hidden = !(last.join && last.shown);
  };
  channel?.addEventListener('message', (event: MessageEvent) => {
    const m = event.data as Partial<JoinMessage> | null;
    if (m?.kind !== 'join') return;
    last = m as JoinMessage;
    draw(true);
  });
  // A screen drawn later (the welcome screen) gets its card as it arrives.
  new MutationObserver(() => draw(false)).observe(document.body, { childList: true, subtree: true });
  channel?.postMessage({ kind: 'join-hello' });
}

function changed(): void {
  announce();
  renderSetup();
  renderJoinCards();
  renderCounts(currentNightState());
}

function setNote(text: string, kind: 'info' | 'error' = 'info'): void {
  const note = byId('phoneAnswersNote');
  if (!note) return;
  note.textContent = text;
  note.dataset.kind = kind;
}

// ---------------------------------------------------------------------------------------------
// The Join card: QR code, the address in large text, the room code.

/** Fills one Join card (a `[data-join-card]` element) for `join`, or hides it. */
function fillJoinCard(card: HTMLElement, join: { url: string; code: string } | null, teams?: number): void {
  if (!join) {
    card.hidden = true;
    card.replaceChildren();
    delete card.dataset.url;
    return;
  }
  card.hidden = false;
  if (card.dataset.url !== join.url || card.dataset.code !== join.code) {
    card.dataset.url = join.url;
    card.dataset.code = join.code;
    const text = document.createElement('div');
    text.className = 'join-card-text';
    const kicker = document.createElement('p');
    kicker.className = 'join-card-kicker';
    kicker.textContent = '📱 Answer on your phone';
    const url = document.createElement('p');
    url.className = 'join-card-url';
    url.textContent = join.url;
    const code = document.createElement('p');
    code.className = 'join-card-code';
    const strong = document.createElement('strong');
    strong.textContent = join.code;
    code.append('Room code ', strong);
    const count = document.createElement('p');
    count.className = 'join-card-teams';
    text.append(kicker, url, code, count);
    card.replaceChildren(qrSvg(join.url, `QR code for ${join.url}`), text);
  }
  const count = card.querySelector<HTMLElement>('.join-card-teams');
  if (count) {
    const n = teams ?? 0;
    count.textContent = n === 0 ? 'Scan the code, type your team name, and you are in.' : `${n} team${n === 1 ? '' : 's'} joined`;
  }
}

function renderJoinCards(): void {
  const join = roomJoin();
  const teams = room.status?.teams.length ?? 0;
  for (const card of Array.from(document.querySelectorAll<HTMLElement>('[data-join-card]'))) fillJoinCard(card, join, teams);
  const topbar = byId('topbarJoinButton');
  if (topbar) topbar.hidden = !join;
  const show = byId('showJoinButton');
  if (show) show.hidden = !join;
  if (!join) closeJoinOverlay();
}

function openJoinOverlay(): void {
  const overlay = byId('joinOverlay');
  if (!overlay || !roomJoin()) return;
  overlay.hidden = false;
  byId('closeJoinOverlay')?.focus();
  announce();
}

function closeJoinOverlay(): void {
  const overlay = byId('joinOverlay');
  if (!overlay || overlay.hidden) return;
  overlay.hidden = true;
  announce();
}

function isJoinOverlayOpen(): boolean {
  return byId('joinOverlay')?.hidden === false;
}

// ---------------------------------------------------------------------------------------------
// The setup screen.

function renderSetup(): void {
  const box = byId('phoneAnswersBox');
  if (!box) return;
  const toggle = byId<HTMLInputElement>('phoneAnswersSwitch');
  if (toggle) {
    toggle.checked = room.on;
    toggle.disabled = room.busy || !isHostPresent();
  }
  const select = byId<HTMLSelectElement>('roomAddressSelect');
  if (select) select.disabled = room.on || room.busy;
  const rejoin = byId('roomRejoinField');
  if (rejoin) rejoin.hidden = !room.on;
  const pictures = byId('roomPicturesField');
  if (pictures) pictures.hidden = !room.on;
  if (!isHostPresent()) {
    setNote(NEEDS_APP);
    return;
  }
  if (room.on && room.listening) {
    const n = room.status?.teams.length ?? 0;
    setNote(`On: phones join at ${room.listening.url} (room code ${room.listening.code}). ${n} team${n === 1 ? '' : 's'} joined.`);
  }
}

async function loadAddresses(): Promise<RoomAddress[]> {
  const list = await invokeCommand('room.addresses', {});
  const select = byId<HTMLSelectElement>('roomAddressSelect');
  const field = byId('roomAddressField');
  if (select) {
    const previous = select.value || stored(ADDRESS_KEY) || '';
    select.replaceChildren(...list.map((a) => {
      const option = document.createElement('option');
      option.value = a.address;
      option.textContent = `${a.address} (${a.interface})`;
      return option;
    }));
    if (list.some((a) => a.address === previous)) select.value = previous;
  }
  if (field) field.hidden = list.length < 2;
  return list;
}

async function turnOn(): Promise<void> {
  if (room.on || room.busy) return;
  if (!isHostPresent()) {
    setNote(NEEDS_APP, 'error');
    renderSetup();
    return;
  }
  room.busy = true;
  renderSetup();
  setNote('⏳ Starting phone answers…');
  try {
    const addresses = await loadAddresses();
    if (addresses.length === 0) {
      throw new Error('No network was found: connect this computer to the Wi-Fi the phones use, then try again.');
    }
    const address = byId<HTMLSelectElement>('roomAddressSelect')?.value || addresses[0].address;
    store(ADDRESS_KEY, address);
    const allowRejoin = byId<HTMLInputElement>('roomRejoinSwitch')?.checked ?? false;
    room.listening = await invokeCommand('room.start', { address, allowRejoin });
    room.on = true;
    room.phoneTeams.clear();
    resetMarks();
    room.sentPictures.clear();
    room.lastView = '';
    room.busy = false;
    room.pictures = byId<HTMLInputElement>('roomPicturesSwitch')?.checked ?? false;
    if (room.pictures) await invokeCommand('room.setOptions', { showPictures: true });
    syncView(currentNightState());
    changed();
  } catch (error) {
    room.busy = false;
    room.on = false;
    room.listening = null;
    setNote(`❌ ${error instanceof Error ? error.message : String(error)}`, 'error');
    renderSetup();
  }
}

async function turnOff(ask = true): Promise<void> {
  if (!room.on || room.busy) return;
  if (ask && room.phoneTeams.size > 0) {
    const yes = await showQuorvaneConfirm({
      title: 'Turn off phone answers?',
      message: 'Every phone is disconnected and the answers they sent are dropped. The teams stay on the list.',
      confirmText: 'Turn off',
      cancelText: 'Keep them on',
    });
    if (!yes) {
      renderSetup();
      return;
    }
  }
  room.busy = true;
  renderSetup();
  try {
    await invokeCommand('room.stop', {});
  } catch (error) {
    console.error('Stopping phone answers failed', error);
  }
  room.busy = false;
  room.on = false;
  room.listening = null;
  room.status = null;
  room.phoneTeams.clear();
  resetMarks();
  setNote(IDLE_NOTE);
  renderTeamChips();
  changed();
}

// ---------------------------------------------------------------------------------------------
// Following the night, and hearing the room.

async function sendPicture(id: string): Promise<void> {
  if (room.sentPictures.has(id)) return;
  const blob = await fetchNightMedia(id);
  if (!blob) return;
  try {
    await invokeCommand('room.picture', { id, data: bytesToBase64(new Uint8Array(await blob.arrayBuffer())) });
    room.sentPictures.add(id);
  } catch (error) {
    console.warn('A picture could not be sent to the phones', error);
  }
}

function syncView(state: NightState): void {
  if (!room.on) return;
  const view = phoneViewOf(state, room.pictures);
  const text = JSON.stringify(view);
  if (text === room.lastView) return;
  room.lastView = text;
  viewChain = viewChain.then(async () => {
    for (const q of view.questions) if (q.picture) await sendPicture(q.picture);
    if (!room.on) return;
    await invokeCommand('room.state', { view: view as unknown as Record<string, unknown> });
  }).catch((error) => {
    room.lastView = '';
    console.error('The phones could not be told where the night is', error);
  });
}

/** The console's live count on the question screen, and at the lock who handed in nothing. */
function renderCounts(state: NightState): void {
  const joined = byId('roomJoinedList');
  if (joined) {
    const teams = room.on ? room.status?.teams ?? [] : [];
    joined.hidden = teams.length === 0;
    joined.textContent = `📱 Joined: ${teams.map((t) => (t.connected ? t.name : `${t.name} (offline)`)).join(', ')}`;
  }
  const count = byId('roomAnswerCount');
  const handIn = byId('roomHandIn');
  const status = room.on ? room.status : null;
  const total = status?.teams.length ?? 0;
  if (count) {
    const q = state.question;
    const entry = q && status && status.round === q.round ? status.questions.find((x) => x.number === q.number) : undefined;
    count.hidden = !status || total === 0 || !q;
    count.textContent = `📱 ${entry?.answered ?? 0} of ${total} team${total === 1 ? ' has' : 's have'} answered`;
  }
  if (handIn) {
    const locked = !!status && status.locked && status.round === state.round && total > 0;
    handIn.hidden = !locked;
    if (locked && status) {
      handIn.textContent = status.handedInNothing.length === 0
        ? `📱 Every phone team handed in Round ${status.round}.`
        : `📱 Handed in nothing: ${status.handedInNothing.join(', ')}`;
    }
  }
}

function onStatus(status: RoomStatus): void {
  if (!room.on) return;
  room.status = status;
  let marks = false;
  for (const team of status.teams) {
    if (!room.phoneTeams.has(team.name)) {
      room.phoneTeams.add(team.name);
      marks = true;
    }
  }
  const names = new Set(status.teams.map((t) => t.name));
  for (const name of Array.from(room.phoneTeams)) {
    if (!names.has(name)) {
      room.phoneTeams.delete(name);
      marks = true;
    }
  }
  if (marks) renderTeamChips();
  changed();
}

function onJoined(payload: { name?: unknown }): void {
  if (!room.on || typeof payload?.name !== 'string') return;
  room.phoneTeams.add(payload.name);
  if (!addJoinedTeam(payload.name)) renderTeamChips();
  showToast(`📱 ${payload.name} joined`);
  syncView(currentNightState());
}

/** The room service refused a client (too many connections, a flood, guessed codes...): the host is told. */
function onRefused(payload: { address?: unknown; what?: unknown }): void {
  if (!room.on || typeof payload?.what !== 'string') return;
  const address = typeof payload.address === 'string' && payload.address ? ` at ${payload.address}` : '';
  const line = `📱 Refused a device${address}: it ${payload.what}.`;
  let note = byId('roomRefusedLine');
  const joined = byId('roomJoinedList');
  if (!note && joined) {
    note = document.createElement('p');
    note.id = 'roomRefusedLine';
    note.className = 'room-count';
    note.dataset.hostOnly = '';
    note.setAttribute('role', 'status');
    joined.after(note);
  }
  if (note) note.textContent = line;
  console.warn(line);
  showToast(line);
}

/** Renames a phone team in place on its chip: Enter keeps the new name, Escape the old one. */
function startRename(chip: HTMLElement, name: string): void {
  const input = document.createElement('input');
  input.type = 'text';
  input.className = 'team-chip-input';
  input.maxLength = 30;
  input.value = name;
  input.setAttribute('aria-label', `New name for ${name}`);
  chip.replaceChildren(input);
  input.focus();
  input.select();
  let done = false;
  const finish = async (keep: boolean) => {
    if (done) return;
    done = true;
    const next = input.value.trim();
    if (!keep || next === name || !next) {
      renderTeamChips();
      return;
    }
    try {
      await invokeCommand('room.renameTeam', { name, newName: next });
      room.phoneTeams.delete(name);
      room.phoneTeams.add(next);
      renameTeam(name, next);
    } catch (error) {
      showToast(`⚠️ ${String(error)}`);
      renderTeamChips();
    }
  };
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      void finish(event.key === 'Enter');
    }
  });
  input.addEventListener('blur', () => void finish(true));
}

function openChannel(): void {
  try {
    channel = new BroadcastChannel(JOIN_CHANNEL);
  } catch {
    channel = null;
  }
}

/** The room window: it follows the main window's Join card. */
export function initRoomWindow(): void {
  const start = () => {
    openChannel();
    followFromRoomWindow();
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
  else start();
}

/** The main window, once the document is ready. */
export function init(): void {
  openChannel();
  channel?.addEventListener('message', (event: MessageEvent) => {
    if ((event.data as { kind?: unknown } | null)?.kind === 'join-hello') announce();
  });
  teamHooks.mark = (name) => (room.on && room.phoneTeams.has(name)
    ? { text: '📱', title: 'Joined on a phone', rename: (chip) => startRename(chip, name) } : null);
  teamHooks.removed = (names) => {
    if (!room.on) return;
    for (const name of names) {
      if (!room.phoneTeams.has(name)) continue;
      room.phoneTeams.delete(name);
      invokeCommand('room.removeTeam', { name }).catch((error) => console.error('Removing a phone team failed', error));
    }
  };
  byId<HTMLInputElement>('phoneAnswersSwitch')?.addEventListener('change', (event) => {
    const on = (event.target as HTMLInputElement).checked;
    void (on ? turnOn() : turnOff());
  });
  byId<HTMLInputElement>('roomRejoinSwitch')?.addEventListener('change', (event) => {
    if (!room.on) return;
    invokeCommand('room.setOptions', { allowRejoin: (event.target as HTMLInputElement).checked })
      .catch((error) => showToast(`❌ ${String(error)}`));
  });
  byId<HTMLInputElement>('roomPicturesSwitch')?.addEventListener('change', (event) => {
    room.pictures = (event.target as HTMLInputElement).checked;
    if (!room.on) return;
    invokeCommand('room.setOptions', { showPictures: room.pictures })
      .then(() => syncView(currentNightState()))
      .catch((error) => showToast(`❌ ${String(error)}`));
  });
  byId('topbarJoinButton')?.addEventListener('click', () => (isJoinOverlayOpen() ? closeJoinOverlay() : openJoinOverlay()));
  byId('showJoinButton')?.addEventListener('click', () => openJoinOverlay());
  byId('closeJoinOverlay')?.addEventListener('click', () => closeJoinOverlay());
  byId('joinOverlay')?.addEventListener('click', (event) => {
    if (event.target === event.currentTarget) closeJoinOverlay();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && isJoinOverlayOpen()) {
      event.preventDefault();
      closeJoinOverlay();
    }
  });
  hostListen<RoomStatus>('room-status', onStatus);
  hostListen<{ name?: unknown }>('room-joined', onJoined);
  hostListen<{ address?: unknown; what?: unknown }>('room-refused', onRefused);
  initMarks(() => Array.from(room.phoneTeams), () => room.on);
  onNightState((state) => {
    syncView(state);
    renderCounts(state);
    followMarks(state);
  });
  nightResumed.on((sections) => {
    const phones = sections.phones;
    if (phones && typeof phones === 'object') void resumeRoom();
  });
  renderSetup();
  void adoptRunningRoom();
}

/**
 * A resumed night takes its phones back: the room service listens again on the same address, port
 * and code with every team's token and answer, so the phones reconnect by themselves.
 */
async function resumeRoom(): Promise<void> {
  if (room.on || room.busy) return;
  room.busy = true;
  try {
    const back = await invokeCommand('room.resume', {});
    room.on = true;
    room.listening = { url: back.url, code: back.code, address: back.address, port: back.port };
    room.phoneTeams.clear();
    room.sentPictures.clear();
    room.lastView = '';
    room.pictures = back.showPictures;
    const rejoin = byId<HTMLInputElement>('roomRejoinSwitch');
    if (rejoin) rejoin.checked = back.allowRejoin;
    const pictures = byId<HTMLInputElement>('roomPicturesSwitch');
    if (pictures) pictures.checked = back.showPictures;
    resetMarks();
    restoreMarks(back.marks);
    room.busy = false;
    onStatus(await invokeCommand('room.status', {}));
    syncView(currentNightState());
    followMarks(currentNightState());
    renderTeamChips();
    showToast('📱 Phone answers are back on: phones reconnect by themselves.');
  } catch (error) {
    room.busy = false;
    showToast(`❌ ${error instanceof Error ? error.message : String(error)}`);
  }
  changed();
}

/**
 * A page that starts again while the room service runs (its web process was restarted) takes the
 * room back as it is, so the switch never reads off while phones are connected.
 */
async function adoptRunningRoom(): Promise<void> {
  if (!isHostPresent()) return;
  let status: RoomStatus;
  try {
    status = await invokeCommand('room.status', {});
  } catch {
    return;  // off: nothing to adopt
  }
  if (room.on || room.busy) return;
  const where = new URL(status.url);
  room.on = true;
  room.listening = { url: status.url, code: status.code, address: where.hostname.replace(/^\[|\]$/g, ''), port: Number(where.port) };
  room.lastView = '';
  const rejoin = byId<HTMLInputElement>('roomRejoinSwitch');
  if (rejoin) rejoin.checked = status.allowRejoin;
  const pictures = byId<HTMLInputElement>('roomPicturesSwitch');
  if (pictures) pictures.checked = status.showPictures;
  room.pictures = status.showPictures;
  onStatus(status);
  syncView(currentNightState());
  renderTeamChips();
}

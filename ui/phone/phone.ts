// The phone page: a team joins the room, then fills in its answer sheet for the round in play.
// Everything shown comes from the room service and is placed as text, never as markup.
import { AnswerBook, MC_LETTERS, resultLines, statusText, type SheetMessage, type SheetQuestion, type StoredBook } from './sheet';

const TOKEN_KEY = 'quorvane.phone.token';
const BOOK_KEY = 'quorvane.phone.answers';
const SHEET_KEY = 'quorvane.phone.sheet';
const SEND_DELAY_MS = 350;
const RETRY_MS = [1000, 2000, 3000, 5000];

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

type View = 'connecting' | 'join' | 'waiting' | 'sheet' | 'locked' | 'removed';

interface ServerMessage {
  kind: string;
  id?: number;
  token?: string;
  team?: string;
  reason?: string;
  round?: number;
  number?: number;
  text?: string;
}

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // Private browsing without storage: the sheet still works, a reload asks for the name again.
  }
}

function storedBook(): StoredBook | null {
  try {
    return JSON.parse(readStorage(BOOK_KEY) ?? 'null') as StoredBook | null;
  } catch {
    return null;
  }
}

interface RowEls {
  li: HTMLLIElement;
  question: HTMLElement;
  input?: HTMLInputElement;
  choices?: HTMLButtonElement[];
  choiceTexts?: HTMLElement[];
  picture?: HTMLImageElement;
  status: HTMLElement;
  type: string;
}

class PhonePage {
  private socket: WebSocket | null = null;
  private token = readStorage(TOKEN_KEY);
  private book = new AnswerBook(storedBook());
  private sheet: SheetMessage | null = null;
  private team = '';
  private nextId = 1;
  private rows = new Map<number, RowEls>();
  private timers = new Map<number, number>();
  private failures = 0;
  private retryTimer = 0;
  private connected = false;
  private removed = false;

  start(): void {
    $('joinForm').addEventListener('submit', (e) => {
      e.preventDefault();
      this.join();
    });
    $('rejoinForm').addEventListener('submit', (e) => {
      e.preventDefault();
      this.rejoin();
    });
    $('showRejoinButton').addEventListener('click', () => {
      $('rejoinForm').hidden = false;
      $('showRejoinButton').hidden = true;
      $<HTMLInputElement>('rejoinCodeInput').focus();
    });
    $('joinAgainButton').addEventListener('click', () => {
      this.removed = false;
      this.show('join');
      this.connect();
    });
    window.addEventListener('online', () => this.retryNow());
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') this.retryNow();
    });
    // A reload while the room is out of reach still shows the sheet and what was typed.
    const last = this.token ? this.lastSheet() : null;
    if (last) this.onSheet(last);
    this.connect();
  }

  private lastSheet(): SheetMessage | null {
    try {
      const s = JSON.parse(readStorage(SHEET_KEY) ?? 'null') as SheetMessage | null;
      return s && s.kind === 'sheet' && Array.isArray(s.questions) ? s : null;
    } catch {
      return null;
    }
  }

  private show(view: View): void {
    for (const v of ['connecting', 'join', 'waiting', 'sheet', 'locked', 'removed'] as View[]) {
      $(`${v}View`).hidden = v !== view;
    }
  }

  private connect(): void {
    window.clearTimeout(this.retryTimer);
    if (this.socket) return;
    const scheme = window.location.protocol === 'https:' ? 'wss' : 'ws';
    const socket = new WebSocket(`${scheme}://${window.location.host}/room`);
    this.socket = socket;
    socket.addEventListener('open', () => {
      this.connected = true;
      this.failures = 0;
      this.setConnectionNote(null);
      if (this.token) this.send({ kind: 'resume', token: this.token });
      else this.show('join');
    });
    socket.addEventListener('message', (e) => {
      try {
        this.onMessage(JSON.parse(String(e.data)) as ServerMessage);
      } catch {
        console.error('The room sent a message this page does not understand.');
      }
    });
    socket.addEventListener('close', () => this.lost(socket));
    socket.addEventListener('error', () => this.lost(socket));
  }

  private lost(socket: WebSocket): void {
    if (this.socket !== socket) return;
    this.socket = null;
    this.connected = false;
    this.book.connectionLost();
    this.refreshStatuses();
    if (this.removed) return;
    const wait = RETRY_MS[Math.min(this.failures, RETRY_MS.length - 1)];
    this.failures += 1;
    const kept = this.token ? ' Your answers are kept on this phone.' : '';
    this.setConnectionNote(`⚠️ Can't reach the quiz. Retrying in ${Math.round(wait / 1000)} s…${kept}`);
    if (!this.token && $('connectingView').hidden === false) this.show('join');
    this.retryTimer = window.setTimeout(() => this.connect(), wait);
  }

  private retryNow(): void {
    if (!this.socket && !this.removed) this.connect();
  }

  private setConnectionNote(text: string | null): void {
    const note = $('connection');
    note.hidden = text === null;
    note.textContent = text ?? '';
  }

  private send(message: Record<string, unknown>): number {
    const id = this.nextId++;
    if (this.socket && this.connected) this.socket.send(JSON.stringify({ ...message, id }));
    return id;
  }

  private join(): void {
    const name = $<HTMLInputElement>('teamNameInput').value.trim();
    $('joinError').textContent = '';
    if (!name) {
      $('joinError').textContent = "Type your team's name first.";
      return;
    }
    if (!this.connected) {
      $('joinError').textContent = "Can't reach the quiz yet; your name is kept, try again in a moment.";
      return;
    }
    this.send({ kind: 'join', name });
  }

  private rejoin(): void {
    const code = $<HTMLInputElement>('rejoinCodeInput').value.trim();
    const name = $<HTMLInputElement>('rejoinNameInput').value.trim();
    $('rejoinError').textContent = '';
    if (!this.connected) {
      $('rejoinError').textContent = "Can't reach the quiz yet; try again in a moment.";
      return;
    }
    this.send({ kind: 'rejoin', code, name });
  }

  private onMessage(m: ServerMessage): void {
    switch (m.kind) {
      case 'joined':
        this.token = String(m.token ?? '');
        writeStorage(TOKEN_KEY, this.token);
        this.team = String(m.team ?? '');
        $('teamLabel').textContent = this.team;
        return;
      case 'sheet':
        return this.onSheet(m as unknown as SheetMessage);
      case 'ack':
        if (typeof m.number === 'number' && typeof m.text === 'string') {
          const row = this.rows.get(m.number);
          const focused = !!row?.input && document.activeElement === row.input;
          this.book.acknowledged(m.number, m.text, focused);
          this.saveBook();
          this.refreshRow(m.number);
        }
        return;
      case 'refused':
        return this.onRefused(m);
      case 'unknown':
        // The room does not know this phone's team (a new night): join afresh.
        this.token = null;
        this.sheet = null;
        writeStorage(TOKEN_KEY, null);
        writeStorage(SHEET_KEY, null);
        $('teamLabel').textContent = '';
        this.show('join');
        return;
      case 'removed':
        this.removed = true;
        this.token = null;
        writeStorage(TOKEN_KEY, null);
        writeStorage(BOOK_KEY, null);
        writeStorage(SHEET_KEY, null);
        $('teamLabel').textContent = '';
        $('removedText').textContent = String(m.reason ?? '');
        this.show('removed');
        return;
    }
  }

  private onRefused(m: ServerMessage): void {
    const reason = String(m.reason ?? '');
    if (typeof m.number === 'number') {
      this.book.refused(m.number, reason);
      this.refreshRow(m.number);
      return;
    }
    if (!$('joinView').hidden) {
      const target = $('rejoinForm').hidden ? 'joinError' : 'rejoinError';
      $(target).textContent = reason;
      return;
    }
    this.setConnectionNote(`⚠️ ${reason}`);
    window.setTimeout(() => {
      if (this.connected) this.setConnectionNote(null);
    }, 4000);
  }

  private onSheet(sheet: SheetMessage): void {
    this.sheet = sheet;
    writeStorage(SHEET_KEY, JSON.stringify(sheet));
    this.team = sheet.team;
    $('teamLabel').textContent = sheet.team;
    this.book.applySheet(sheet);
    this.saveBook();
    this.renderResults(sheet);
    if (sheet.round === 0) {
      $('waitingTitle').textContent = `You're in, ${sheet.team}!`;
      this.show('waiting');
      return;
    }
    if (sheet.locked) {
      this.renderLocked(sheet);
      this.show('locked');
      return;
    }
    this.renderSheet(sheet);
    this.show('sheet');
    // What was typed while the room was out of reach goes now.
    for (const { number } of this.book.unsent()) this.sendRow(number);
  }

  private saveBook(): void {
    writeStorage(BOOK_KEY, JSON.stringify(this.book.stored()));
  }

  private renderResults(sheet: SheetMessage): void {
    const card = $('resultsCard');
    const r = sheet.results;
    card.hidden = !r;
    if (!r) {
      card.replaceChildren();
      return;
    }
    card.dataset.final = String(r.final);
    card.replaceChildren(...resultLines(r).map((line, i) => {
      const p = document.createElement('p');
      p.className = i === 0 ? 'results-lead' : 'results-line';
      p.textContent = line;
      return p;
    }));
  }

  private renderLocked(sheet: SheetMessage): void {
    $('lockedTitle').textContent = `Round ${sheet.round} handed in`;
    const list = $('lockedRows');
    list.replaceChildren();
    this.rows.clear();
    for (const q of sheet.questions) {
      const li = document.createElement('li');
      li.className = 'row';
      li.append(this.rowHead(q).head);
      const answer = document.createElement('p');
      const text = sheet.answers[String(q.number)] ?? '';
      answer.className = text ? 'row-answer' : 'row-answer none';
      answer.textContent = q.type === 'mc' && text ? `${text}: ${q.choices?.[MC_LETTERS.indexOf(text as 'A')] ?? ''}` : text || 'No answer';
      li.append(answer);
      const mark = sheet.results?.round === sheet.round ? sheet.results.marks.find((m) => m.number === q.number) : undefined;
      if (mark) {
        const sign = document.createElement('span');
        sign.className = mark.right ? 'row-mark right' : 'row-mark wrong';
        sign.textContent = mark.right ? '✓ Right' : '✗ Wrong';
        li.dataset.mark = mark.right ? 'right' : 'wrong';
        li.append(sign);
      }
      list.append(li);
    }
  }

  private rowHead(q: SheetQuestion): { head: HTMLElement; question: HTMLElement } {
    const head = document.createElement('div');
    head.className = 'row-head';
    const number = document.createElement('span');
    number.className = 'row-number';
    number.textContent = `${q.number}.`;
    const question = document.createElement('span');
    question.className = 'row-question';
    question.textContent = q.text;
    head.append(number, question);
    return { head, question };
  }

  private renderSheet(sheet: SheetMessage): void {
    $('sheetTitle').textContent = `Round ${sheet.round}`;
    const list = $('sheetRows');
    const wanted = new Set(sheet.questions.map((q) => q.number));
    for (const [n, row] of this.rows) {
      if (!wanted.has(n) || row.type !== sheet.questions.find((q) => q.number === n)?.type || !row.li.isConnected) {
        row.li.remove();
        this.rows.delete(n);
      }
    }
    for (const q of sheet.questions) {
      let row = this.rows.get(q.number);
      if (!row) {
        row = this.buildRow(q);
        this.rows.set(q.number, row);
      }
      row.question.textContent = q.text;
      this.showPicture(row, q);
      row.choiceTexts?.forEach((el, i) => (el.textContent = q.choices?.[i] ?? ''));
      list.append(row.li);  // keeps the order the room saw them in
      this.refreshRow(q.number);
    }
    $('sheetEmpty').hidden = sheet.questions.length > 0;
  }

  /** A picture question's picture, from the room service by its id, while the host shows pictures. */
  private showPicture(row: RowEls, q: SheetQuestion): void {
    if (!q.picture) {
      row.picture?.remove();
      row.picture = undefined;
      return;
    }
    const src = `/picture/${encodeURIComponent(q.picture)}`;
    if (row.picture?.getAttribute('src') === src) return;
    const img = row.picture ?? document.createElement('img');
    img.className = 'row-picture';
    img.alt = `Picture for question ${q.number}`;
    img.hidden = false;
    img.onerror = () => (img.hidden = true);
    img.src = src;
    if (!row.picture) row.question.closest('.row-head')?.after(img);
    row.picture = img;
  }

  private buildRow(q: SheetQuestion): RowEls {
    const li = document.createElement('li');
    li.className = 'row';
    li.dataset.number = String(q.number);
    const { head, question } = this.rowHead(q);
    li.append(head);
    const status = document.createElement('p');
    status.className = 'row-status';
    status.setAttribute('aria-live', 'polite');
    const row: RowEls = { li, question, status, type: q.type };
    if (q.type === 'mc') {
      const grid = document.createElement('div');
      grid.className = 'choices';
      grid.setAttribute('role', 'group');
      grid.setAttribute('aria-label', `Answer to question ${q.number}`);
      row.choices = [];
      row.choiceTexts = [];
      MC_LETTERS.forEach((letter) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'choice';
        b.dataset.letter = letter;
        const badge = document.createElement('span');
        badge.className = 'choice-letter';
        badge.textContent = letter;
        const text = document.createElement('span');
        text.className = 'choice-text';
        b.append(badge, text);
        b.addEventListener('click', () => {
          this.book.type(q.number, letter);
          this.saveBook();
          this.sendRow(q.number);
        });
        grid.append(b);
        row.choices!.push(b);
        row.choiceTexts!.push(text);
      });
      li.append(grid);
    } else {
      const input = document.createElement('input');
      input.type = 'text';
      input.maxLength = 200;
      input.autocomplete = 'off';
      input.enterKeyHint = 'done';
      input.setAttribute('aria-label', `Answer to question ${q.number}`);
      input.value = this.book.draft(q.number);
      input.addEventListener('input', () => {
        this.book.type(q.number, input.value);
        this.saveBook();
        this.refreshRow(q.number);
        window.clearTimeout(this.timers.get(q.number));
        this.timers.set(q.number, window.setTimeout(() => this.sendRow(q.number), SEND_DELAY_MS));
      });
      input.addEventListener('change', () => this.sendRow(q.number));
      input.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') input.blur();
      });
      row.input = input;
      li.append(input);
    }
    li.append(status);
    return row;
  }

  private sendRow(number: number): void {
    window.clearTimeout(this.timers.get(number));
    const round = this.book.round;
    if (this.book.status(number) !== 'unsent' || !this.connected || !this.sheet || this.sheet.locked) {
      this.refreshRow(number);
      return;
    }
    const text = this.book.draft(number).trim();
    const id = this.send({ kind: 'answer', round, number, text });
    this.book.sending(number, id, text);
    this.refreshRow(number);
  }

  private refreshStatuses(): void {
    for (const n of this.rows.keys()) this.refreshRow(n);
  }

  private refreshRow(number: number): void {
    const row = this.rows.get(number);
    if (!row) return;
    const draft = this.book.draft(number);
    if (row.input && document.activeElement !== row.input && row.input.value !== draft) row.input.value = draft;
    row.choices?.forEach((b) => b.setAttribute('aria-pressed', String(b.dataset.letter === draft)));
    const status = this.book.status(number);
    row.status.dataset.status = status;
    row.status.textContent = statusText(status, this.book.refusal(number));
  }
}

new PhonePage().start();

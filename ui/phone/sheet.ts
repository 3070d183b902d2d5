// A team's answer sheet on its phone: what the team typed, what the host has acknowledged, and the
// state of each row. Pure logic, so reloads, reconnects and refusals can be tested without a page.

type QuestionType = 'text' | 'mc' | 'image' | 'music';

export interface SheetQuestion {
  number: number;
  type: QuestionType;
  text: string;
  choices?: string[];
  /** Picture questions, when the host shows pictures on phones: the night's id of the picture. */
  picture?: string;
}

/** A team's own standing once the host has scored a round: its marks, running total and place. */
interface SheetResults {
  round: number;
  marks: { number: number; right: boolean }[];
  total: number;
  place: number;
  teams: number;
  final: boolean;
}

/** What the room service sends a phone: its own team's sheet for the round in play. */
export interface SheetMessage {
  kind: 'sheet';
  team: string;
  round: number;
  locked: boolean;
  questions: SheetQuestion[];
  answers: Record<string, string>;
  results?: SheetResults;
}

/** "1st", "2nd", "3rd", "4th", "11th", "21st"... */
export function ordinal(n: number): string {
  const tens = n % 100;
  const suffix = tens >= 11 && tens <= 13 ? 'th' : ({ 1: 'st', 2: 'nd', 3: 'rd' } as Record<number, string>)[n % 10] ?? 'th';
  return `${n}${suffix}`;
}

/** The lines a phone shows of its team's results. */
export function resultLines(r: SheetResults): string[] {
  const points = `${r.total} point${r.total === 1 ? '' : 's'}`;
  if (r.final) return [`Final placing: ${ordinal(r.place)} of ${r.teams}`, points];
  const right = r.marks.filter((m) => m.right).length;
  const round = r.marks.length > 0 ? `Round ${r.round}: ${right} of ${r.marks.length} right` : `Round ${r.round} scored`;
  return [round, `Total: ${points} · ${ordinal(r.place)} of ${r.teams}`];
}

type RowStatus = 'empty' | 'saved' | 'saving' | 'unsent' | 'refused';

export const MC_LETTERS = ['A', 'B', 'C', 'D'] as const;

/** What the phone keeps in its storage between reloads. */
export interface StoredBook {
  round: number;
  drafts: Record<string, string>;
}

/** Trimmed as the room service trims, so "Paris " and "Paris" are the same saved answer. */
function normalised(text: string): string {
  return text.trim();
}

export class AnswerBook {
  round = 0;
  private drafts = new Map<number, string>();
  private saved = new Map<number, string>();
  private inFlight = new Map<number, { id: number; text: string }>();
  private refusals = new Map<number, { reason: string; text: string }>();

  constructor(stored?: StoredBook | null) {
    if (stored && Number.isInteger(stored.round) && stored.drafts && typeof stored.drafts === 'object') {
      this.round = stored.round;
      for (const [n, text] of Object.entries(stored.drafts)) {
        if (typeof text === 'string') this.drafts.set(Number(n), text);
      }
    }
  }

  /** A new sheet from the host: a new round starts clean; the same round keeps what was typed. */
  applySheet(sheet: SheetMessage): void {
    if (sheet.round !== this.round) {
      this.round = sheet.round;
      this.drafts.clear();
      this.inFlight.clear();
      this.refusals.clear();
    }
    this.saved.clear();
    for (const [n, text] of Object.entries(sheet.answers)) this.saved.set(Number(n), text);
    for (const q of sheet.questions) {
      const saved = this.saved.get(q.number);
      // Locked: the sheet is what the host has, whatever this phone still held.
      if (sheet.locked || (!this.drafts.has(q.number) && saved !== undefined)) {
        if (saved !== undefined) this.drafts.set(q.number, saved);
        else this.drafts.delete(q.number);
      }
    }
  }

  draft(number: number): string {
    return this.drafts.get(number) ?? '';
  }

  savedText(number: number): string {
    return this.saved.get(number) ?? '';
  }

  type(number: number, text: string): void {
    this.drafts.set(number, text);
  }

  /** The rows whose typed answer the host does not have yet, and is not being sent already. */
  unsent(): { number: number; text: string }[] {
    const out: { number: number; text: string }[] = [];
    for (const [number, text] of this.drafts) {
      const status = this.status(number);
      if (status === 'unsent') out.push({ number, text: normalised(text) });
    }
    return out;
  }

  sending(number: number, id: number, text: string): void {
    this.inFlight.set(number, { id, text: normalised(text) });
    this.refusals.delete(number);
  }

  /** An acknowledgement: the host has `text` for the row (from this phone or the team's other one). */
  acknowledged(number: number, text: string, focused = false): void {
    const before = this.saved.get(number) ?? '';
    if (text === '') this.saved.delete(number);
    else this.saved.set(number, text);
    const flight = this.inFlight.get(number);
    if (flight && flight.text === text) this.inFlight.delete(number);
    // Another phone of the team changed it: follow, unless the team is typing here.
    if (!focused && !flight && normalised(this.draft(number)) === before) this.drafts.set(number, text);
  }

  refused(number: number, reason: string): void {
    const flight = this.inFlight.get(number);
    this.inFlight.delete(number);
    this.refusals.set(number, { reason, text: flight?.text ?? normalised(this.draft(number)) });
  }

  refusal(number: number): string | null {
    const r = this.refusals.get(number);
    return r && r.text === normalised(this.draft(number)) ? r.reason : null;
  }

  /** A lost connection: whatever was in flight has to be sent again. */
  connectionLost(): void {
    this.inFlight.clear();
  }

  status(number: number): RowStatus {
    const draft = normalised(this.draft(number));
    const saved = this.saved.get(number) ?? '';
    if (draft === saved) return draft === '' ? 'empty' : 'saved';
    if (this.refusal(number) !== null) return 'refused';
    return this.inFlight.get(number)?.text === draft ? 'saving' : 'unsent';
  }

  stored(): StoredBook {
    const drafts: Record<string, string> = {};
    for (const [n, text] of this.drafts) drafts[String(n)] = text;
    return { round: this.round, drafts };
  }
}

/** The words a row shows under its answer. */
export function statusText(status: RowStatus, refusal: string | null): string {
  switch (status) {
    case 'saved': return 'Saved ✓';
    case 'saving': return 'Saving…';
    case 'unsent': return 'Not saved yet';
    case 'refused': return refusal ?? 'Not saved';
    case 'empty': return '';
  }
}

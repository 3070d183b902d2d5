// A team's sheet on its phone: what it typed survives reloads and lost connections, "Saved ✓"
// appears only for what the host acknowledged, and the lock shows what the host has.
import { describe, expect, it } from 'vitest';
import { AnswerBook, ordinal, resultLines, statusText, type SheetMessage } from '../../phone/sheet';

function sheet(round: number, answers: Record<string, string> = {}, locked = false): SheetMessage {
  return {
    kind: 'sheet', team: 'Owls', round, locked, answers,
    questions: [{ number: 1, type: 'text', text: 'Q1' }, { number: 2, type: 'mc', text: 'Q2', choices: ['a', 'b', 'c', 'd'] }],
  };
}

describe('the answer book', () => {
  it('shows Saved only once the host has acknowledged exactly what is typed', () => {
    const book = new AnswerBook();
    book.applySheet(sheet(1));
    expect(book.status(1)).toBe('empty');
    book.type(1, 'Pari');
    expect(book.unsent()).toEqual([{ number: 1, text: 'Pari' }]);
    book.sending(1, 7, 'Pari');
    expect(book.status(1)).toBe('saving');
    book.type(1, 'Paris ');
    expect(book.status(1)).toBe('unsent');
    book.acknowledged(1, 'Pari');
    expect(book.status(1)).toBe('unsent');
    book.sending(1, 8, 'Paris ');
    book.acknowledged(1, 'Paris');
    expect(book.status(1)).toBe('saved');
    expect(statusText('saved', null)).toBe('Saved ✓');
  });

  it('keeps what was typed through a reload and a lost connection, and resends it', () => {
    const book = new AnswerBook();
    book.applySheet(sheet(1, { 2: 'B' }));
    book.type(1, 'Ottawa');
    book.sending(1, 1, 'Ottawa');
    book.connectionLost();
    expect(book.status(1)).toBe('unsent');
    const reloaded = new AnswerBook(JSON.parse(JSON.stringify(book.stored())));
    reloaded.applySheet(sheet(1, { 2: 'B' }));
    expect(reloaded.draft(1)).toBe('Ottawa');
    expect(reloaded.draft(2)).toBe('B');
    expect(reloaded.status(2)).toBe('saved');
    expect(reloaded.unsent()).toEqual([{ number: 1, text: 'Ottawa' }]);
  });

  it('shows a refusal on its row until the answer changes, and follows the team’s other phone', () => {
    const book = new AnswerBook();
    book.applySheet(sheet(1));
    book.type(2, 'B');
    book.sending(2, 3, 'B');
    book.refused(2, 'Round 1 has been handed in, so its answers can no longer change.');
    expect(book.status(2)).toBe('refused');
    expect(book.refusal(2)).toMatch(/handed in/);
    book.type(2, 'C');
    expect(book.status(2)).toBe('unsent');
    // Another phone of the team saved row 1: this one follows, unless it is being typed in here.
    book.acknowledged(1, 'Rome');
    expect(book.draft(1)).toBe('Rome');
    book.type(1, 'Ro');
    book.acknowledged(1, 'Roma', true);
    expect(book.draft(1)).toBe('Ro');
  });

  it('starts a new round clean, and at the lock shows what the host has', () => {
    const book = new AnswerBook();
    book.applySheet(sheet(1, { 1: 'Ottawa' }));
    book.type(2, 'A');
    book.applySheet(sheet(1, { 1: 'Ottawa' }, true));
    expect(book.draft(2)).toBe('');
    expect(book.draft(1)).toBe('Ottawa');
    book.applySheet(sheet(2));
    expect(book.round).toBe(2);
    expect(book.draft(1)).toBe('');
    expect(new AnswerBook({ round: 'x', drafts: null } as never).round).toBe(0);
  });
});

describe('a team\'s results on its phone', () => {
  it('says its marks, running total and place, and at the end the final placing', () => {
    const base = { round: 2, total: 12, place: 3, teams: 8, final: false };
    expect(resultLines({ ...base, marks: [{ number: 1, right: true }, { number: 2, right: false }, { number: 3, right: true }] }))
      .toEqual(['Round 2: 2 of 3 right', 'Total: 12 points · 3rd of 8']);
    expect(resultLines({ ...base, marks: [] })).toEqual(['Round 2 scored', 'Total: 12 points · 3rd of 8']);
    expect(resultLines({ ...base, marks: [], total: 1, place: 1, final: true })).toEqual(['Final placing: 1st of 8', '1 point']);
    expect([1, 2, 3, 4, 11, 12, 13, 21, 22, 101, 111].map(ordinal))
      .toEqual(['1st', '2nd', '3rd', '4th', '11th', '12th', '13th', '21st', '22nd', '101st', '111th']);
  });
});

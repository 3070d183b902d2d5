import { describe, expect, it } from 'vitest';
import { scoringBands } from '../../src/presentation/results/guide';
import { computeStandings, roundBadges } from '../../src/presentation/results/leaderboard';
import { isValidScore, parseScore } from '../../src/presentation/results/scores';
import { parseStoredTeams } from '../../src/presentation/results/teams';
import { answerText } from '../../src/presentation/results/answers';

const show = (total: number) => scoringBands(total).map((b) => `${b.low}–${b.high} ${b.label}`);

describe('scoring guide bands', () => {
  it.each([
    [10, ['9–10', '8–8', '6–7', '4–5', '0–3']],
    [30, ['27–30', '23–26', '17–22', '11–16', '0–10']],
    [50, ['45–50', '38–44', '28–37', '18–27', '0–17']],
  ])('%i questions', (total, ranges) => {
    expect(scoringBands(total).map((b) => `${b.low}–${b.high}`)).toEqual(ranges);
    expect(scoringBands(total).map((b) => b.label)).toEqual(
      ['Trivia royalty', 'Quorvane heroes', 'Strong showing', 'Respectable effort', 'Excellent team name']);
  });

  it('never shows an inverted band for tiny packs, and lists each score once', () => {
    expect(show(1)).toEqual(['1–1 Trivia royalty', '0–0 Respectable effort']);
    expect(show(2)).toEqual(['2–2 Trivia royalty', '1–1 Strong showing', '0–0 Excellent team name']);
    expect(show(0)).toEqual(['0–0 Trivia royalty']);
    for (let total = 0; total <= 60; total += 1) {
      const bands = scoringBands(total);
      const covered: number[] = [];
      for (const b of bands) {
        expect(b.low).toBeLessThanOrEqual(b.high);
        for (let s = b.high; s >= b.low; s -= 1) covered.push(s);
      }
      expect(covered).toEqual(Array.from({ length: total + 1 }, (_, i) => total - i));
    }
  });
});

describe('standings', () => {
  const scores = (...totals: number[]) => Object.fromEntries(totals.map((t, i) => [`T${i}`, [t]]));

  it.each([
    ['ties share a rank and the next rank skips', [12, 12, 9, 7, 7, 3], [1, 1, 3, 4, 4, 6]],
    ['everyone on nothing', [0, 0, 0], [1, 1, 1]],
    ['a single team', [5], [1]],
  ])('%s', (_, totals, ranks) => {
    const names = totals.map((_, i) => `T${i}`);
    expect(computeStandings(names, scores(...totals)).map((s) => s.rank)).toEqual(ranks);
  });

  it('sorts by total and keeps list order on equal totals', () => {
    const table = { a: [3], b: [7], c: [3, 4], d: [1] };
    expect(computeStandings(['a', 'b', 'c', 'd'], table).map((s) => s.name)).toEqual(['b', 'c', 'a', 'd']);
  });

  it('counts missing rounds as nothing and reads odd names as plain keys', () => {
    const table = Object.create(null) as Record<string, (number | undefined)[]>;
    table['__proto__'] = [2, undefined, 3];
    const rows = computeStandings(['__proto__', 'constructor', 'toString'], table);
    expect(rows.map((r) => [r.name, r.total])).toEqual([['__proto__', 5], ['constructor', 0], ['toString', 0]]);
  });

  it.each([
    ['skipped middle round', [4, undefined, 6], ['R1: 4', 'R2: –', 'R3: 6']],
    ['skipped last round', [4, 5], ['R1: 4', 'R2: 5']],
    ['nothing scored', [], []],
    ['a zero is a score', [0], ['R1: 0']],
  ])('round badges: %s', (_, list, badges) => {
    expect(roundBadges(list as (number | undefined)[], [0, 1, 2])).toEqual(badges);
  });

  it('a score in round 30000000 costs one entry: no badge or copy for the long empty run before it', () => {
    const list: number[] = [3];
    list[29_999_999] = 2;
    // Rounds 1 and 2 are listed (round 2 empty but short); the run up to 30000000 is not.
    expect(roundBadges(list, [0, 1, 29_999_999])).toEqual(['R1: 3', 'R2: –', 'R30000000: 2']);
    const [row] = computeStandings(['Owls'], { Owls: list });
    expect(row.total).toBe(5);
    expect(Object.keys(row.scores)).toEqual(['0', '29999999']);
  });
});

describe('score fields', () => {
  it.each([
    ['7', 7], ['7.9', 7], ['  3', 3], ['12abc', 12], ['-2', -2], ['', null], ['abc', null], ['.5', null],
  ])('parseScore(%j) = %j', (text, n) => expect(parseScore(text)).toBe(n));

  it.each([
    ['10', true], ['11', false], ['0', true], ['', false], ['-1', false], ['10.9', true],
  ])('with max 10, %j valid: %s', (text, ok) => expect(isValidScore(text, 10)).toBe(ok));
});

describe('stored teams', () => {
  it.each([
    [null, []],
    ['not json', []],
    ['{"a":1}', []],
    ['"Quiz Masters"', []],
    ['["Quiz Masters","quiz masters"]', ['Quiz Masters', 'quiz masters']],
    ['["A","A","  ",null,{"x":1},"B"]', ['A', 'B']],
  ])('%j', (raw, names) => expect(parseStoredTeams(raw)).toEqual(names));
});

describe('answer text', () => {
  const options = { A: 'Emu', B: 'Kiwi', C: 'Ostrich', D: '' };
  it.each([
    [{ type: 'mc', answer: 'C', options }, 'C — Ostrich'],
    [{ type: 'mc', answer: 'c', options }, 'C — Ostrich'],
    [{ type: 'mc', answer: ' b ', options }, 'B — Kiwi'],
    [{ type: 'mc', answer: 'D', options }, 'D'],
    [{ type: 'mc', answer: 'C' }, 'C'],
    [{ type: 'text', answer: 'C', options }, 'C'],
    [{ type: 'text', answer: '<b>Paris</b>' }, '<b>Paris</b>'],
  ])('%j', (q, text) => expect(answerText({ round: 1, question: '?', ...q })).toBe(text));
});

import { describe, expect, it } from 'vitest';
import { QuorvanePackRelease, comparePackVersions } from '../../src/model/release';
import { libraryRoundCount, mcAnswerText, questionCount, storedPack, storedQuestion } from '../../src/model/rules';
import type { QuizPack, QuizQuestion } from '../../src/model/types';

const q = (round: unknown): QuizQuestion => ({ round, type: 'text', question: 'Q', answer: 'A' } as QuizQuestion);

describe('QuorvanePackRelease', () => {
  it.each([
    ['1.0.0', true], ['  2.10.3 ', true], ['1.1.0-beta.1', true], ['0.0.0-rc-2.x', true], ['10.20.30', true],
    ['1.0', false], ['v1.0.0', false], ['1.0.0+build.5', false], ['', false], ['1.0.0-', false],
    ['1.0.0-beta_1', false], ['1.0.0\n1.0.0', false], ['１.0.0', false], [1, false], [null, false],
    [undefined, false], [{ toString: () => '1.0.0' }, false],
  ])('%j valid: %s', (value, valid) => {
    expect(QuorvanePackRelease.isValidPackVersion(value)).toBe(valid);
  });

  it('is frozen and keeps working after attempts to change it', () => {
    expect(Object.isFrozen(QuorvanePackRelease)).toBe(true);
    expect(() => { (QuorvanePackRelease as { isValidPackVersion: unknown }).isValidPackVersion = () => true; }).toThrow();
    expect(QuorvanePackRelease.PACK_VERSION_PATTERN.source).toBe('^\\d+\\.\\d+\\.\\d+(?:-[0-9A-Za-z.-]+)?$');
    for (let i = 0; i < 3; i++) expect(QuorvanePackRelease.isValidPackVersion('1.2.3')).toBe(true);
  });
});

describe('comparePackVersions', () => {
  it('orders by precedence: numbers as numbers, a pre-release before its release', () => {
    const ascending = ['1.0.0-alpha', '1.0.0-alpha.1', '1.0.0-alpha.beta', '1.0.0-beta', '1.0.0-beta.2',
      '1.0.0-beta.11', '1.0.0-rc.1', '1.0.0', '1.0.1', '1.1.0', '1.10.0', '9.0.0', '10.0.0', '99999999999999999999.0.0'];
    for (let i = 1; i < ascending.length; i++) {
      expect(comparePackVersions(ascending[i - 1], ascending[i]), `${ascending[i - 1]} < ${ascending[i]}`).toBe(-1);
      expect(comparePackVersions(ascending[i], ascending[i - 1])).toBe(1);
    }
    expect(comparePackVersions(' 2.0.0 ', '2.0.0')).toBe(0);
  });

  it.each([['1.0', '1.0.0'], ['1.0.0', 'v1.0.0'], [null, '1.0.0'], ['1.0.0', 2]])('%j against %j is not comparable', (a, b) => {
    expect(comparePackVersions(a, b)).toBeNull();
  });
});

describe('question and round counts', () => {
  it.each([
    ['rounds 1, 2 and 5', [q(1), q(2), q(5), q(5)], 4, 3],
    ['no questions', [], 0, 1],
    ['zero, empty and non-numbers count as round 1', [q(0), q(''), q('x'), q(undefined), q(1)], 5, 1],
    ['numeric strings equal numbers', [q('2'), q(2), q(3)], 3, 2],
    ['rounds 1 and 3 only', [q(1), q(3)], 2, 2],
  ])('%s', (_name, questions, count, rounds) => {
    const pack = { questions } as unknown as QuizPack;
    expect(questionCount(pack)).toBe(count);
    expect(libraryRoundCount(pack)).toBe(rounds);
    expect(libraryRoundCount(questions)).toBe(rounds);
  });

  it('a pack without a question list has 0 questions and 1 round', () => {
    for (const pack of [{}, { questions: 'nope' }, null, undefined]) {
      expect(questionCount(pack as never)).toBe(0);
      expect(libraryRoundCount(pack as never)).toBe(1);
    }
  });
});

describe('mcAnswerText', () => {
  const options = { A: 'Emu', B: 'Kiwi', C: 'Ostrich', D: '' };
  it.each([
    ['mc with the option present', { type: 'mc', answer: 'C', options }, 'C — Ostrich'],
    ['mc naming an empty option', { type: 'mc', answer: 'D', options }, 'D'],
    ['mc naming a missing option', { type: 'mc', answer: 'E', options }, 'E'],
    ['mc without options', { type: 'mc', answer: 'B' }, 'B'],
    ['text question keeps the bare answer', { type: 'text', answer: 'C', options }, 'C'],
  ])('%s', (_name, question, expected) => {
    expect(mcAnswerText(question as QuizQuestion)).toBe(expected);
  });
});

describe('stored records', () => {
  it('drop runtime fields and keep unknown members', () => {
    const question = {
      round: 1, type: 'image', question: 'Q', answer: 'A', media: 'media/x.png', notes: 'from the sheet',
      resolvedMedia: 'asset://localhost/x', _tempObjectUrl: 'blob:x', _tempFile: { name: 'x.png', bytes: new Uint8Array(1) },
    } as QuizQuestion;
    expect(storedQuestion(question)).toEqual({ round: 1, type: 'image', question: 'Q', answer: 'A', media: 'media/x.png', notes: 'from the sheet' });
    const pack = { id: 'p', name: 'P', questions: [question], resolvedCoverImage: 'x', isFavorite: true, extra: 7 } as QuizPack;
    const stored = storedPack(pack);
    expect(stored).toEqual({ id: 'p', name: 'P', extra: 7, questions: [storedQuestion(question)] });
    expect(JSON.parse(JSON.stringify(stored)).questions[0].notes).toBe('from the sheet');
    expect(question.resolvedMedia).toBe('asset://localhost/x');
  });
});

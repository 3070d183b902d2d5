import { describe, expect, it } from 'vitest';
import { highestRoundOf, questionCountOf, roundCountOf } from '../../src/library/counts';
import { q } from './fixtures';

describe('pack counts', () => {
  it.each([
    ['rounds 1, 2 and 5', [q(1), q(2), q(5), q(5)], 4, 3, 5],
    ['no questions', [], 0, 1, 1],
    ['not a list', { length: 3 }, 0, 1, 1],
    ['zero, missing and text rounds count as round 1', [q(0), q(undefined), q('abc'), q(1)], 4, 1, 1],
    ['a round given as text', [q('2'), q(2), q(1)], 3, 2, 2],
  ])('%s', (_label, questions, count, rounds, highest) => {
    expect([questionCountOf(questions), roundCountOf(questions), highestRoundOf(questions)])
      .toEqual([count, rounds, highest]);
  });
});

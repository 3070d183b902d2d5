import { describe, expect, it } from 'vitest';
import { groupAnswers, proposeChoiceMark, proposeTextMark, type Mark } from '../../src/room/marking';

// [team's answer, pack's answer, proposed mark]
const PAIRS: [string, string, Mark][] = [
  ['paris', 'Paris', 'right'],
  ['  Paris!  ', 'Paris', 'right'],
  ['"Paris."', 'Paris', 'right'],
  ['Zürich', 'Zurich', 'right'],
  ['zurich', 'Zürich', 'right'],
  ['Beyonce', 'Beyoncé', 'right'],
  ['The Beatles', 'Beatles', 'right'],
  ['beatles', 'The Beatles', 'right'],
  ['a Hard Day’s Night', 'A hard day’s night', 'right'],
  ['An apple', 'apple', 'right'],
  ['7', 'seven', 'right'],
  ['Seven', '7', 'right'],
  ['twenty', '20', 'right'],
  ['Ocean’s eleven', 'Ocean’s 11', 'right'],
  ['007', '7', 'right'],
  ['new   york', 'New York', 'right'],
  ['Newyork', 'New York', 'right'],
  ['Shakespaere', 'Shakespeare', 'right'],
  ['Shakespere', 'Shakespeare', 'right'],
  ['Mississipi', 'Mississippi', 'right'],
  ['Londn', 'London', 'unsure'],
  ['Rome', 'Roma', 'unsure'],
  ['Shakspere', 'Shakespeare', 'unsure'],
  ['Paris', 'Paris, France', 'unsure'],
  ['Paris France', 'Paris', 'unsure'],
  ['anything', '', 'unsure'],
  ['Lyon', 'Paris', 'wrong'],
  ['', 'Paris', 'wrong'],
  ['   ', 'Paris', 'wrong'],
  ['21', 'twenty-one', 'wrong'],
  ['8', 'seven', 'wrong'],
  ['Cat', 'Car', 'wrong'],
  ['Them', 'The', 'wrong'],
  ['Beetles', 'Beatles', 'unsure'],
  ['Wellington', 'Washington', 'wrong'],
];

describe('proposed marks', () => {
  it.each(PAIRS)('%j against %j is %s', (given, expected, mark) => {
    expect(proposeTextMark(given, expected)).toBe(mark);
  });

  it('marks multiple choice by letter only', () => {
    expect(proposeChoiceMark('b', 'B')).toBe('right');
    expect(proposeChoiceMark('C', 'B')).toBe('wrong');
    expect(proposeChoiceMark('', 'B')).toBe('wrong');
    expect(proposeChoiceMark('B', 'Paris')).toBe('unsure');
  });
});

describe('grouping', () => {
  it('puts answers that compare the same into one group, in order of first appearance', () => {
    const groups = groupAnswers([
      { team: 'Owls', text: 'The Beatles' },
      { team: 'Cats', text: 'Stones' },
      { team: 'Dogs', text: 'beatles!' },
      { team: 'Bees', text: 'BEATLES' },
    ]);
    expect(groups.map((g) => [g.text, g.teams])).toEqual([
      ['The Beatles', ['Owls', 'Dogs', 'Bees']],
      ['Stones', ['Cats']],
    ]);
  });

  it('groups multiple-choice answers by letter', () => {
    const groups = groupAnswers([{ team: 'a', text: 'B' }, { team: 'b', text: 'b' }, { team: 'c', text: 'A' }], true);
    expect(groups.map((g) => g.teams)).toEqual([['a', 'b'], ['c']]);
  });
});

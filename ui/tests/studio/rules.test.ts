import { describe, expect, it } from 'vitest';
import { findIncompleteRow } from '../../src/studio/save';
import { blankRow, draftQuestions, normalizeMediaPath, slugify, type CreatorRow } from '../../src/studio/state';

describe('slugify and normalizeMediaPath', () => {
  it.each([
    ['  Summer Fun  ', 'summer-fun'],
    ['Café & Bar: 2024!', 'caf-bar-2024'],
    ['a   b\tc', 'a-b-c'],
    ['--Hyphens -- kept at the ends-', '-hyphens-kept-at-the-ends-'],
    ['under_score', 'under_score'],
    ['!!!', ''],
  ])('slugify(%j) is %j', (input, expected) => expect(slugify(input)).toBe(expected));

  it.each([
    ['', ''],
    ['  media/x/a.png ', 'media/x/a.png'],
    ['assets/packs/media/family-fun/c.png', 'media/family-fun/c.png'],
    ['http://example.com/a.png', 'http://example.com/a.png'],
  ])('normalizeMediaPath(%j) is %j', (input, expected) => expect(normalizeMediaPath(input)).toBe(expected));
});

const row = (fields: Partial<CreatorRow>): CreatorRow => ({ ...blankRow(1), question: 'Q', answer: 'A', ...fields });
const full = { A: 'a', B: 'b', C: 'c', D: 'd' };

describe('the question check', () => {
  const mc = 'is missing one or more MC option texts';
  const other = 'is missing a question or answer';
  it.each([
    ['all complete', [row({}), row({ type: 'mc', answer: 'C', options: full })], null],
    ['blank answer of spaces', [row({}), row({ answer: '  ' })], { position: 2, reason: other }],
    ['missing question text on an image row', [row({ type: 'image', question: undefined as unknown as string })],
      { position: 1, reason: other }],
    ['mc option C empty', [row({ type: 'mc', answer: 'A', options: { ...full, C: '' } })], { position: 1, reason: mc }],
    ['mc option of spaces counts as text', [row({ type: 'mc', answer: 'A', options: { ...full, C: ' ' } })], null],
    ['mc answer not a letter', [row({ type: 'mc', answer: 'Paris', options: full })], { position: 1, reason: mc }],
    ['mc with a blank question still names the options', [row({ type: 'mc', question: '', answer: 'A', options: full })],
      { position: 1, reason: mc }],
  ])('%s', (_what, rows, expected) => expect(findIncompleteRow(rows as CreatorRow[])).toEqual(expected));
});

describe('the draft rows', () => {
  it('keep no picked file or temporary address, only the name of a file that was not saved', () => {
    const picked = new File(['x'], 'pic.png');
    const rows = [row({ _tempFile: picked, _tempObjectUrl: 'blob:x', media: 'media/p/pic.png' }), row({})];
    const draft = JSON.parse(JSON.stringify(draftQuestions(rows)));
    expect(draft[0]).toEqual({ ...blankRow(1), question: 'Q', answer: 'A', media: 'media/p/pic.png', _unsavedFile: 'pic.png' });
    expect(draft[1]).not.toHaveProperty('_unsavedFile');
    expect(rows[0]!._tempFile).toBe(picked);
  });
});

import { describe, expect, it } from 'vitest';
import { checkFileContent, playableAudioCheck } from '../../src/studio/media-check';
import { findIncompleteRow, findRowProblem, rowsWithStrayMedia } from '../../src/studio/save';
import {
  blankRow, draftQuestions, draftStagedPaths, draftUnsavedFiles, normalizeMediaPath, slugify, type CreatorRow, type DraftRecord,
} from '../../src/studio/state';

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

describe('the save check of rounds and media', () => {
  const pic = new File(['x'], 'pic.png');
  const clip = new File(['x'], 'clip.mp3');
  it.each([
    ['rounds 1 and 20', [row({ round: 1 }), row({ round: 20 })], null],
    ['round 0 (an empty field)', [row({}), row({ round: 0 })], '⚠️ Question 2 has round 0: a round must be a whole number from 1 to 20.'],
    ['a negative round', [row({ round: -2 })], '⚠️ Question 1 has round -2: a round must be a whole number from 1 to 20.'],
    ['a fractional round', [row({ round: 1.5 })], '⚠️ Question 1 has round 1.5: a round must be a whole number from 1 to 20.'],
    ['round 1000', [row({ round: 1000 })], '⚠️ Question 1 has round 1000: a round must be a whole number from 1 to 20.'],
    ['an incomplete row before a bad round is named first', [row({ answer: '' }), row({ round: 0 })],
      '⚠️ Question 1 is missing a question or answer.'],
    ['a picture question without a file', [row({ type: 'image' })],
      '⚠️ Question 1 is a picture question without a file: pick a picture or type its path.'],
    ['an audio question without a file', [row({ type: 'music', media: '  ' })],
      '⚠️ Question 1 is an audio question without a file: pick an audio clip or type its path.'],
    ['a picture left on an audio question', [row({ type: 'music', media: 'media/p/pic.png', _tempFile: pic })],
      '⚠️ Question 1 is an audio question, but its file pic.png is not an audio clip.'],
    ['a typed clip path on a picture question', [row({ type: 'image', media: 'media/p/clip.wav' })],
      '⚠️ Question 1 is a picture question, but its file clip.wav is not a picture.'],
    ['matching files', [row({ type: 'image', media: 'media/p/pic.png', _tempFile: pic }), row({ type: 'music', media: 'x/clip.mp3', _tempFile: clip })], null],
    ['media on a text question is no refusal', [row({ media: 'media/p/pic.png', _tempFile: pic })], null],
  ])('%s', (_what, rows, expected) => expect(findRowProblem(rows as CreatorRow[])?.status ?? null).toBe(expected));

  it('names the text and multiple-choice rows whose media a save leaves out', () => {
    expect(rowsWithStrayMedia([row({ media: 'media/a.png' }), row({ type: 'image', media: 'media/b.png' }),
      row({ type: 'mc', _tempFile: clip }), row({})])).toEqual([1, 3]);
  });
});

describe('the content check of a picked file', () => {
  const bytes = (...parts: Array<number[] | string>) => new Uint8Array(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
  const png = bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], [0, 0, 0, 13]);
  const pdf = bytes('%PDF-1.7\n%', [0xe2, 0xe3]);
  it.each([
    ['a PNG named .png', 'pic.png', png, null],
    ['a PDF renamed .png', 'report.png', pdf, 'The file report.png is not a PNG picture: its content does not match its name.'],
    ['a PNG named .jpg', 'pic.JPG', png, 'The file pic.JPG is not a JPEG picture: its content does not match its name.'],
    ['a JPEG', 'a.jpeg', bytes([0xff, 0xd8, 0xff, 0xe0]), null],
    ['a GIF', 'a.gif', bytes('GIF89a'), null],
    ['a WEBP', 'a.webp', bytes('RIFF', [1, 2, 3, 4], 'WEBPVP8 '), null],
    ['a WAV named .webp', 'a.webp', bytes('RIFF', [1, 2, 3, 4], 'WAVEfmt '), 'The file a.webp is not a WEBP picture: its content does not match its name.'],
    ['a WAV', 'a.wav', bytes('RIFF', [1, 2, 3, 4], 'WAVEfmt '), null],
    ['an MP3 with a tag', 'a.mp3', bytes('ID3', [4, 0]), null],
    ['an MP3 frame', 'a.mp3', bytes([0xff, 0xfb, 0x90, 0x64]), null],
    ['text named .mp3', 'a.mp3', bytes('hello'), 'The file a.mp3 is not an MP3 clip: its content does not match its name.'],
    ['an empty file', 'a.png', bytes(), 'The file a.png is not a PNG picture: its content does not match its name.'],
    ['an Opus clip', 'a.opus', bytes('OggS', [0, 2]), null],
    ['an M4A clip', 'a.m4a', bytes([0, 0, 0, 32], 'ftypM4A '), null],
    ['an MP3 named .ogg', 'a.ogg', bytes('ID3', [4, 0]), 'The file a.ogg is not an Ogg clip: its content does not match its name.'],
  ])('%s', async (_what, name, content, expected) => {
    expect(await checkFileContent(new File([content], name))).toBe(expected);
  });
});

describe('clips beyond MP3 and WAV', () => {
  const clip = (name: string, size = 10) => Object.assign(new Blob([new Uint8Array(size)]), { name });
  const plays = (types: string[]) => (type: string) => (types.some((t) => type.startsWith(t)) ? 'maybe' : '');
  it.each([
    ['an Ogg clip the engine plays', clip('a.ogg'), plays(['audio/ogg']), null],
    ['an M4A clip it cannot play', clip('b.m4a'), plays(['audio/ogg']), 'This computer cannot play M4A clips: use an MP3 or WAV file instead.'],
    ['an Opus clip over 10 MB', clip('c.opus', 11 * 1024 * 1024), plays(['audio/ogg']),
      "Audio 'c.opus' exceeds maximum 10MB size limit (file is 11.0MB)."],
    ['an MP3 takes the usual check', clip('d.mp3'), plays([]), undefined],
  ])('%s', (_what, file, canPlay, expected) => expect(playableAudioCheck(file, canPlay)).toBe(expected));
});

describe('the draft rows', () => {
  it('keep no picked file or temporary address: a staged copy by its path, else the file name', () => {
    const picked = new File(['x'], 'pic.png', { type: 'image/png' });
    const staged = new File(['y'], 'clip.wav', { type: 'audio/wav' });
    const rows = [row({ _tempFile: picked, _tempObjectUrl: 'blob:x', media: 'media/p/pic.png' }), row({}),
      row({ _tempFile: staged })];
    const pathOf = (file: File) => (file === staged ? '/data/studio-staging/staged-1-1.bin' : undefined);
    const draft = JSON.parse(JSON.stringify(draftQuestions(rows, pathOf))) as CreatorRow[];
    expect(draft[0]).toEqual({ ...blankRow(1), question: 'Q', answer: 'A', media: 'media/p/pic.png', _unsavedFile: 'pic.png' });
    expect(draft[1]).not.toHaveProperty('_unsavedFile');
    expect(draft[2]!._stagedFile).toEqual({ path: '/data/studio-staging/staged-1-1.bin', name: 'clip.wav', type: 'audio/wav' });
    expect(rows[0]!._tempFile).toBe(picked);
    const record: DraftRecord = {
      editingId: null, name: '', packVersion: '1.0.0', theme: '', questions: draft,
      coverFile: { path: '/data/studio-staging/staged-1-2.bin', name: 'c.png', type: 'image/png' },
    };
    expect(draftStagedPaths(record)).toEqual(['/data/studio-staging/staged-1-1.bin', '/data/studio-staging/staged-1-2.bin']);
    expect(draftUnsavedFiles({ ...record, coverUnsavedFile: 'c.png' })).toBe(2);
  });
});

import { afterEach, describe, expect, it } from 'vitest';
import { setLibraryAppDataPath } from '../../src/library/media-url';
import { getCoverArtUrl } from '../../src/library/cover-art';
import { escapeHtml } from '../../src/model/escape';
import { countLine, isStudioEditable, packKind } from '../../src/views/pack-info';

const q = (round: unknown) => ({ round, type: 'text', question: 'Q', answer: 'A' }) as never;

describe('count line', () => {
  it.each([
    ['12 questions in 3 rounds', { questionCount: 12, roundCount: 3 }, '❓ 12 Questions (3 Rounds)'],
    ['one question, one round', { questionCount: 1, roundCount: 1 }, '❓ 1 Question (1 Round)'],
    ['no questions listed, one round', { questionCount: 0, roundCount: 1 }, '❓ 0 Questions (1 Round)'],
    ['count without rounds', { questionCount: 7 }, '❓ 7 Questions'],
    ['count unknown', { questionCount: null, roundCount: 2 }, '❓ N/A Questions'],
    ['nothing at all', {}, '❓ N/A Questions'],
    ['the question list wins over the stored counts',
      { questions: [q(1), q(2), q('2'), q(3)], questionCount: 99, roundCount: 9 }, '❓ 4 Questions (3 Rounds)'],
    ['round 0 and non-numbers count as round 1', { questions: [q(0), q('x'), q(1)] }, '❓ 3 Questions (1 Round)'],
    ['an empty list still has one round', { questions: [] }, '❓ 0 Questions (1 Round)'],
  ])('%s', (_label, fields, expected) => {
    expect(countLine({ id: 'p', ...(fields as object) })).toBe(expected);
  });
});

describe('pack kinds', () => {
  it.each([
    [{ source: 'local' }, 'custom', true],
    [{ source: 'local', isReadonly: true }, 'custom', false],
    [{ source: 'bundled', isReadonly: true }, 'builtin', false],
    [{ source: 'official', isReadonly: true }, 'official', false],
    [{}, 'official', false],
  ] as const)('%o is %s', (fields, kind, editable) => {
    expect(packKind({ id: 'p', ...fields })).toBe(kind);
    expect(isStudioEditable({ id: 'p', ...fields })).toBe(editable);
  });
});

describe('cover art', () => {
  afterEach(() => {
    delete (window as unknown as Record<string, unknown>).resolveLibraryMediaUrl;
  });

  it.each([
    ['science in the name', { id: 'custom-1', name: 'Science Night' }, 'assets/cover_science_nature.png'],
    ['nature in the name', { id: 'custom-1', name: 'Into the NATURE' }, 'assets/cover_science_nature.png'],
    ['pub and pop culture: the first rule wins', { id: 'custom-1', name: 'Pub Pop Culture Quiz' }, 'assets/cover_pop_culture.png'],
    ['pop in the id', { id: 'pop-hits', name: 'Hits' }, 'assets/cover_pop_culture.png'],
    ['music in the name', { id: 'x', name: 'Music Rewind' }, 'assets/cover_music_rewind.png'],
    ['trivia in the name', { id: 'x', name: 'Big trivia' }, 'assets/cover_pub_trivia.png'],
    ['general in the id', { id: 'general-mix', name: 'Mix' }, 'assets/cover_pub_trivia.png'],
    ['no match', { id: 'custom-9', name: 'Dogs' }, undefined],
    ['a full address is used unchanged', { id: 'p', name: 'Music', coverImage: 'asset://localhost/%2Fdata%2Fc.png' },
      'asset://localhost/%2Fdata%2Fc.png'],
    ['the resolved cover comes first', { id: 'p', coverImage: 'x.png', resolvedCoverImage: 'data:image/png;base64,AA' },
      'data:image/png;base64,AA'],
    ['a library path nobody could resolve has no picture', { id: 'p', coverImage: 'media/cover.png' }, undefined],
    ['a web address is never loaded: the stock art or none', { id: 'p', name: 'Music', coverImage: 'https://x.test/c.png' },
      'assets/cover_music_rewind.png'],
    ['a web address as the resolved cover', { id: 'p', coverImage: 'media/c.png', resolvedCoverImage: 'http://127.0.0.1:9/c.png' },
      undefined],
  ])('%s', (_label, entry, expected) => {
    expect(getCoverArtUrl(entry)).toBe(expected);
  });

  it('resolves a library path in the pack folder through the media rule', () => {
    window.QuorvaneHost = { invoke: async () => null, convertFileSrc: (p: string) => `asset://localhost/${encodeURIComponent(p)}` } as never;
    setLibraryAppDataPath('/data');
    try {
      expect(getCoverArtUrl({ id: 'custom-5', coverImage: 'media/c.png' }))
        .toBe(`asset://localhost/${encodeURIComponent('/data/quizzes/custom-5/media/c.png')}`);
      expect(getCoverArtUrl({ id: 'custom-5', coverImage: 'https://x/media/c.png' })).toBeUndefined();
    } finally {
      setLibraryAppDataPath(undefined);
      delete window.QuorvaneHost;
    }
  });
});

it('escapes the five markup characters', () => {
  expect(escapeHtml(`<img src=x onerror="alert('1')">&`)).toBe('&lt;img src=x onerror=&quot;alert(&#39;1&#39;)&quot;&gt;&amp;');
  expect(escapeHtml(undefined)).toBe('');
});

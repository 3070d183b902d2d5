import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LibraryEntry, QuizPack } from '../../src/model/types';
import type { StorageDriver } from '../../src/library/driver';
import {
  NATIVE_MIGRATED_KEY, NativeFsStorageDriver, dataUriToWireFile, type Invoke,
} from '../../src/library/native-fs-driver';
import type { QuorvaneHostApi } from '../../src/host/bridge';
import {
  buildLibraryMediaUrl, exportFileName, resolveLibraryMediaUrl, sanitizeRelativeMediaPath, setLibraryAppDataPath,
} from '../../src/library/media-url';

type Call = { name: string; args: Record<string, unknown> };
type Answer = (args: Record<string, unknown>) => unknown;

/** A stand-in for window.QuorvaneHost: answers from a table, rejects with a sentence like the bridge. */
function fakeHost(answers: Record<string, Answer>) {
  const calls: Call[] = [];
  const host = {
    async invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
      calls.push({ name, args });
      const answer = answers[name];
      if (!answer) throw `Unknown command ${name}.`;
      return answer(args);
    },
    convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
  };
  const invoke = ((name: string, args: Record<string, unknown>) => host.invoke(name, args)) as Invoke;
  return { host, invoke, calls, names: () => calls.map((c) => c.name) };
}

function entry(id: string, source: LibraryEntry['source'] = 'local'): LibraryEntry {
  return { id, name: id, questionCount: 1, roundCount: 1, source };
}

function browserStore(packs: Record<string, QuizPack>, entries?: Record<string, LibraryEntry>): StorageDriver {
  return {
    init: vi.fn(async () => undefined),
    listQuizzes: async () => entries ?? Object.fromEntries(Object.keys(packs).map((id) => [id, entry(id)])),
    getQuiz: async (id) => packs[id] ?? null,
    saveQuiz: async () => undefined,
    deleteQuiz: async () => undefined,
    markOfficialPack: async () => false,
  };
}

const baseAnswers: Record<string, Answer> = {
  get_app_local_data_dir: () => '/home/q/.local/share/com.quorvane.host',
  'library.init': () => null,
  'library.list': () => ({}),
  'library.save': () => null,
};

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  setLibraryAppDataPath(undefined);
});

describe('media references', () => {
  it.each([
    ['', ''],
    ['photo.png', 'media/photo.png'],
    ['media/photo.png', 'media/photo.png'],
    ['https://cdn.example/media/x.png?v=2', 'media/x.png'],
    ['asset://localhost/%2Fdata%2Fquizzes%2Fp%2Fmedia%2Fx.png#t', 'media/x.png'],
    ['assets/packs/media/family-fun/cover-family-fun.png', 'media/family-fun/cover-family-fun.png'],
    ['C:\\Users\\q\\photo.png', 'C:\\Users\\q\\photo.png'],
    ['https://example.com/photo.png', 'https://example.com/photo.png'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['100%.png', 'media/100%.png'],
  ])('sanitizes %j to %j', (input, expected) => {
    expect(sanitizeRelativeMediaPath(input)).toBe(expected);
  });

  it('builds display addresses with the separator of the data folder', () => {
    const convert = (p: string) => `asset://localhost/${encodeURIComponent(p)}`;
    expect(buildLibraryMediaUrl('C:\\Data\\com.quorvane.host', convert, 'pub', 'media/sub/x.png'))
      .toBe(convert('C:\\Data\\com.quorvane.host\\quizzes\\pub\\media\\sub\\x.png'));
    expect(buildLibraryMediaUrl('/data/', convert, 'pub', 'media/x.png')).toBe(convert('/data/quizzes/pub/media/x.png'));
    expect(buildLibraryMediaUrl(undefined, convert, 'pub', 'media/x.png')).toBeNull();
    expect(buildLibraryMediaUrl('/data', undefined, 'pub', 'media/x.png')).toBeNull();
    // Without a known folder the rule answers the reference unchanged.
    expect(resolveLibraryMediaUrl('pub', 'media/x.png')).toBe('media/x.png');
  });

  it('names exported files from the pack name', () => {
    expect(exportFileName('Family Fun (Copy 01)', 'x')).toBe('family-fun-copy-01.qvquiz');
    expect(exportFileName('', 'custom-5')).toBe('custom-5.qvquiz');
  });

  it('turns data URIs into files for the bridge', () => {
    expect(dataUriToWireFile('data:image/png;base64,iVBO RA==', 'cover')).toEqual({ name: 'cover.png', data: 'iVBORA==' });
    expect(dataUriToWireFile('data:audio/mpeg;base64,SUQz', 'question-2')).toEqual({ name: 'question-2.mp3', data: 'SUQz' });
    expect(dataUriToWireFile('data:,hi%20there', 'q')).toEqual({ name: 'q.bin', data: btoa('hi there') });
    expect(dataUriToWireFile('media/x.png', 'q')).toBeNull();
  });
});

describe('NativeFsStorageDriver', () => {
  it('keeps the data folder from the host and resolves library media through it', async () => {
    const { host, invoke } = fakeHost(baseAnswers);
    window.QuorvaneHost = host as unknown as QuorvaneHostApi;
    try {
      localStorage.setItem(NATIVE_MIGRATED_KEY, 'v1');
      const driver = new NativeFsStorageDriver(invoke, () => browserStore({}));
      await driver.init();
      expect(driver.appDataPath).toBe('/home/q/.local/share/com.quorvane.host');
      expect(resolveLibraryMediaUrl('pub', 'media/a b.png'))
        .toBe(`asset://localhost/${encodeURIComponent('/home/q/.local/share/com.quorvane.host/quizzes/pub/media/a b.png')}`);
      expect(resolveLibraryMediaUrl('pub', 'https://x/y.png')).toBe('https://x/y.png');
    } finally {
      delete window.QuorvaneHost;
    }
  });

  it('works on without the data folder when the host cannot tell', async () => {
    const { invoke } = fakeHost({ ...baseAnswers, get_app_local_data_dir: () => { throw 'No folder.'; } });
    localStorage.setItem(NATIVE_MIGRATED_KEY, 'v1');
    const driver = new NativeFsStorageDriver(invoke, () => browserStore({}));
    await driver.init();
    expect(driver.appDataPath).toBeUndefined();
    expect(console.error).toHaveBeenCalledWith('Could not get absolute appLocalDataDir', expect.anything());
  });

  it('migrates local browser packs once, never over a stored pack, with data: media as files', async () => {
    const saved: Call[] = [];
    const { invoke } = fakeHost({
      ...baseAnswers,
      'library.list': () => ({ kept: entry('kept') }),
      'library.save': (args) => { saved.push({ name: 'save', args }); return null; },
    });
    const packs: Record<string, QuizPack> = {
      moved: {
        id: 'moved', name: 'Moved', coverImage: 'data:image/jpeg;base64,/9j/', resolvedCoverImage: 'x',
        questions: [{ round: 1, type: 'image', question: 'q', answer: 'a', media: 'data:image/png;base64,iVBO' },
          { round: 1, type: 'text', question: 't', answer: 'b', media: '' }],
      },
      kept: { id: 'kept', name: 'Changed in browser', questions: [] },
      official: { id: 'official', name: 'Official', questions: [] },
    };
    const browser = browserStore(packs, {
      moved: entry('moved'), kept: entry('kept'), official: entry('official', 'official'),
    });
    const driver = new NativeFsStorageDriver(invoke, () => browser);
    await driver.init();
    expect(saved.map((c) => c.args.id)).toEqual(['moved']);
    const pack = saved[0]!.args.pack as Record<string, Record<string, unknown>[] & Record<string, unknown>>;
    expect(pack.id).toBeUndefined();
    expect(pack._tempCoverFile).toEqual({ name: 'cover.jpg', data: '/9j/' });
    expect(pack.coverImage).toBe('');
    expect(pack.resolvedCoverImage).toBeUndefined();
    expect(pack.questions[0]._tempFile).toEqual({ name: 'question-1.png', data: 'iVBO' });
    expect(pack.questions[0].media).toBe('');
    expect(localStorage.getItem(NATIVE_MIGRATED_KEY)).toBe('v1');
    expect(console.log).toHaveBeenCalledWith('Migration successful.');

    await new NativeFsStorageDriver(invoke, () => browser).init();
    expect(saved).toHaveLength(1);
  });

  it('starts a fresh library without writing a registry when the browser store has nothing to move', async () => {
    const { invoke, names } = fakeHost(baseAnswers);
    await new NativeFsStorageDriver(invoke, () => browserStore({})).init();
    expect(names()).toEqual(['get_app_local_data_dir', 'library.init']);
    expect(localStorage.getItem(NATIVE_MIGRATED_KEY)).toBe('v1');
  });

  it('leaves the migration to run again when it fails', async () => {
    const { invoke } = fakeHost({ ...baseAnswers, 'library.save': () => { throw 'Referenced media file is missing: media/x.png'; } });
    const browser = browserStore({ p: { id: 'p', name: 'P', questions: [{ round: 1, type: 'image', question: 'q', answer: 'a', media: 'media/x.png' }] } });
    await new NativeFsStorageDriver(invoke, () => browser).init();
    expect(localStorage.getItem(NATIVE_MIGRATED_KEY)).toBeNull();
    expect(console.error).toHaveBeenCalledWith('Migration failed:', expect.any(Error));
  });

  it('sends picked files as Base64 and drops preview addresses', async () => {
    const { invoke, calls } = fakeHost(baseAnswers);
    const driver = new NativeFsStorageDriver(invoke, () => browserStore({}));
    await driver.saveQuiz('custom-1', {
      name: 'P', _tempCoverFile: { name: 'c.png', bytes: new Uint8Array([1, 2, 3]) },
      questions: [{ round: 1, type: 'music', question: 'q', answer: 'a', resolvedMedia: 'asset://x',
        _tempObjectUrl: 'blob:y', _tempFile: { name: 'clip.mp3', bytes: new Uint8Array([255]) } }],
    });
    const pack = calls[0]!.args.pack as Record<string, Record<string, unknown>[] & Record<string, unknown>>;
    expect(calls[0]!.name).toBe('library.save');
    expect(pack._tempCoverFile).toEqual({ name: 'c.png', data: 'AQID' });
    expect(pack.questions[0]).toEqual({ round: 1, type: 'music', question: 'q', answer: 'a',
      _tempFile: { name: 'clip.mp3', data: '/w==' } });
  });

  it('raises the host sentence as the error message', async () => {
    const { invoke } = fakeHost({ 'library.delete': () => { throw 'This pack id cannot be used as a folder name.'; } });
    const driver = new NativeFsStorageDriver(invoke, () => browserStore({}));
    await expect(driver.deleteQuiz('..')).rejects.toThrow('This pack id cannot be used as a folder name.');
  });

  it('exports through the save dialog, and a cancelled dialog writes nothing', async () => {
    let picked: string | null = null;
    const { invoke, calls, names } = fakeHost({
      'library.get': (args) => (args.id === 'pub' ? { id: 'pub', name: 'Pub Quiz (Copy 01)', questions: [] } : null),
      'dialog.save': () => picked,
      'library.export': () => true,
    });
    const driver = new NativeFsStorageDriver(invoke, () => browserStore({}));
    expect(await driver.exportQVQuiz('pub')).toBe(false);
    expect(names()).not.toContain('library.export');
    expect(calls[1]!.args).toEqual({
      title: 'Export Quorvane Pack', filters: [{ name: 'Quorvane Pack', extensions: ['qvquiz'] }],
      defaultPath: 'pub-quiz-copy-01.qvquiz',
    });
    picked = '/home/q/pub.qvquiz';
    expect(await driver.exportQVQuiz('pub')).toBe(true);
    expect(calls.at(-1)).toEqual({ name: 'library.export', args: { id: 'pub', path: '/home/q/pub.qvquiz' } });
    await expect(driver.exportQVQuiz('gone')).rejects.toThrow('Quiz not found');
  });

  it('installs from a native handle, and opens packages by path only', async () => {
    const { invoke, calls } = fakeHost({
      'package.open': () => ({ handle: 'pkg-7', name: 'P', id: 'p' }),
      'package.install': (args) => (args.id ?? 'p'),
      'package.discard': () => true,
    });
    const driver = new NativeFsStorageDriver(invoke, () => browserStore({}));
    expect(await driver.saveQVQuizFromFiles(null, { handle: 'pkg-1' }, null, { official: true })).toBe('p');
    expect(calls[0]).toEqual({ name: 'package.install', args: { handle: 'pkg-1', official: true } });


    expect(await driver.openQVQuizPackage({ path: '/tmp/p.qvquiz' })).toEqual({ handle: 'pkg-7', name: 'P', id: 'p' });
  });
});

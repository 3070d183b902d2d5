import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  MSG_DELETE_BUNDLED, MSG_EXPORT_DESKTOP_ONLY, MSG_IMPORT_DESKTOP_ONLY, MSG_READONLY, StorageManager,
} from '../../src/library/storage-manager';
import { BUNDLED, FakeDriver, localPack } from './fixtures';

let driver: FakeDriver;
let storage: StorageManager;

beforeEach(() => {
  localStorage.clear();
  driver = new FakeDriver();
  storage = new StorageManager(() => driver, structuredClone(BUNDLED));
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('listing', () => {
  it('lists built-in packs first with their defaults, then stored packs in driver order', async () => {
    driver.packs.set('zeta', localPack('zeta'));
    driver.packs.set('alpha', localPack('alpha'));
    const table = await storage.listQuizzes();
    expect(Object.keys(table)).toEqual(['default', 'music', 'abc', 'zeta', 'alpha']);
    expect(table.music).toEqual({
      id: 'music', name: 'Pub Trivia', description: 'Pub night', author: '', category: '', difficulty: 'Mixed',
      audience: 'All Ages', tags: [], coverImage: '', questionCount: 3, roundCount: 2, source: 'bundled',
      isReadonly: true, isFavorite: false,
    });
    expect(table.abc).toMatchObject({ difficulty: 'Easy', audience: 'Kids', tags: ['family'], questionCount: 0,
      roundCount: 1 });
    expect('theme' in table.abc).toBe(false);
    expect(table.default.theme).toBe('quorvane-classic');
    expect(table.zeta).toMatchObject({ source: 'local', isFavorite: false });
  });

  it('lets a stored entry with a built-in id take that pack\'s place', async () => {
    driver.packs.set('extra', localPack('extra'));
    driver.packs.set('music', localPack('music', { name: 'Replaced' }));
    const table = await storage.listQuizzes();
    expect(Object.keys(table)).toEqual(['default', 'music', 'abc', 'extra']);
    expect(table.music).toMatchObject({ name: 'Replaced', source: 'local' });
  });

  it('still lists the built-in packs when the driver listing fails, and logs it', async () => {
    driver.failListing = true;
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const table = await storage.listQuizzes();
    expect(Object.keys(table)).toEqual(['default', 'music', 'abc']);
    expect(log).toHaveBeenCalledWith('StorageManager: Failed to list driver quizzes', expect.any(Error));
  });

  it('lists no built-in packs when the table is absent', async () => {
    storage = new StorageManager(() => driver, {});
    driver.packs.set('mine', localPack('mine'));
    expect(Object.keys(await storage.listQuizzes())).toEqual(['mine']);
  });
});

describe('favourites', () => {
  it.each([
    ['missing', null],
    ['not JSON', '{oops'],
    ['not a list', '{"a":1}'],
  ])('treats a %s value as an empty list, and the next toggle overwrites it', async (_label, raw) => {
    if (raw !== null) localStorage.setItem('qv_favorites', raw);
    expect(Object.values(await storage.listQuizzes()).some((e) => e.isFavorite)).toBe(false);
    await storage.toggleFavorite('abc');
    expect(localStorage.getItem('qv_favorites')).toBe('["abc"]');
  });

  it('marks built-in and stored packs, removes every occurrence, and keeps ids of gone packs', async () => {
    driver.packs.set('mine', localPack('mine'));
    localStorage.setItem('qv_favorites', '["gone","music","mine","music"]');
    let table = await storage.listQuizzes();
    expect([table.music.isFavorite, table.mine.isFavorite, table.default.isFavorite]).toEqual([true, true, false]);
    await storage.toggleFavorite('music');
    expect(JSON.parse(localStorage.getItem('qv_favorites')!)).toEqual(['gone', 'mine']);
    await storage.toggleFavorite('music');
    expect(JSON.parse(localStorage.getItem('qv_favorites')!)).toEqual(['gone', 'mine', 'music']);
    await storage.deleteQuiz('mine');
    table = await storage.listQuizzes();
    expect(JSON.parse(localStorage.getItem('qv_favorites')!)).toContain('mine');
    expect(table.mine).toBeUndefined();
  });
});

describe('read-only rules', () => {
  it.each([
    ['a built-in pack', 'default', undefined],
    ['an official pack', 'off', localPack('off', { source: 'official' })],
    ['a read-only local pack', 'ro', localPack('ro', { isReadonly: true })],
    ['a stored entry claiming to be built in', 'fake', localPack('fake', { source: 'bundled' })],
  ])('refuses to save over %s and changes nothing', async (_label, id, stored) => {
    if (stored) driver.packs.set(id, stored);
    await expect(storage.saveQuiz(id, { name: 'X', questions: [] })).rejects.toThrow(MSG_READONLY);
    expect(driver.calls.filter((c) => c.startsWith('save'))).toEqual([]);
  });

  it('passes a save of a new or editable pack to the driver unchanged', async () => {
    driver.packs.set('mine', localPack('mine'));
    const request = { name: 'Mine', questions: [], _copyMediaFromQuizId: 'other' };
    await storage.saveQuiz('mine', request);
    await storage.saveQuiz('fresh', request);
    expect(driver.calls).toEqual(['save:mine', 'save:fresh']);
    expect(driver.packs.get('fresh')).toMatchObject(request);
  });

  it('refuses to delete a built-in pack but deletes an official one', async () => {
    driver.packs.set('off', localPack('off', { source: 'official', isReadonly: true }));
    await expect(storage.deleteQuiz('abc')).rejects.toThrow(MSG_DELETE_BUNDLED);
    await storage.deleteQuiz('off');
    await storage.deleteQuiz('never-stored');
    expect(driver.calls).toEqual(['delete:off', 'delete:never-stored']);
  });

  it('does not take inherited object members for built-in ids', async () => {
    await expect(storage.getQuiz('constructor')).resolves.toBeNull();
    await storage.deleteQuiz('toString');
    expect(driver.calls).toEqual(['delete:toString']);
  });
});

describe('reads and desktop-only operations', () => {
  it('answers a built-in id from the table with its source and read-only flag', async () => {
    const pack = await storage.getQuiz('music');
    expect(pack).toMatchObject({ id: 'music', name: 'Pub Trivia', source: 'bundled', isReadonly: true });
    expect(pack!.questions).toHaveLength(3);
    driver.packs.set('mine', localPack('mine'));
    expect(await storage.getQuiz('mine')).toMatchObject({ id: 'mine' });
    expect(await storage.getQuiz('nope')).toBeNull();
  });

  it('answers export and installation with their desktop-only messages', async () => {
    const alert = vi.fn();
    vi.stubGlobal('alert', alert);
    expect(await storage.exportQVQuiz('mine')).toBeUndefined();
    expect(alert).toHaveBeenCalledWith(MSG_EXPORT_DESKTOP_ONLY);
    await expect(storage.saveQVQuizFromFiles(null, { handle: 'h0' }, null, {}))
      .rejects.toThrow(MSG_IMPORT_DESKTOP_ONLY);
  });

  it('hands export, installation and marking to a driver that has them', async () => {
    const full = Object.assign(driver, {
      exportQVQuiz: vi.fn(async () => false),
      saveQVQuizFromFiles: vi.fn(async () => 'stored-id'),
    });
    driver.packs.set('mine', localPack('mine'));
    expect(await storage.exportQVQuiz('mine')).toBe(false);
    expect(await storage.saveQVQuizFromFiles('x', { handle: 'h1' }, 'Name', { official: true })).toBe('stored-id');
    expect(full.saveQVQuizFromFiles).toHaveBeenCalledWith('x', { handle: 'h1' }, 'Name', { official: true });
    expect(await storage.markOfficialPack('mine')).toBe(true);
    expect(driver.packs.get('mine')).toMatchObject({ source: 'official', packVersion: null });
    expect(await storage.markOfficialPack('missing', '1.0.0')).toBe(false);
  });

  it('gives false for marking when the driver cannot mark', async () => {
    const bare = new StorageManager(() => ({ ...driver, markOfficialPack: undefined } as unknown as FakeDriver));
    expect(await bare.markOfficialPack('mine', '1.0.0')).toBe(false);
  });

  it('lets reads and changes that arrive while the store opens wait for it', async () => {
    let open!: () => void;
    let isOpen = false;
    driver.init = () => new Promise<void>((resolve) => {
      open = () => {
        isOpen = true;
        resolve();
      };
    });
    const listQuizzes = driver.listQuizzes.bind(driver);
    driver.listQuizzes = async () => {
      if (!isOpen) throw new Error('not open');
      return listQuizzes();
    };
    driver.packs.set('mine', localPack('mine'));
    const starting = storage.init();
    const listing = storage.listQuizzes();
    open();
    await starting;
    expect(Object.keys(await listing)).toContain('mine');
  });

  it('initialises the driver once, and again after a failed start', async () => {
    let fail = true;
    const flaky = new FakeDriver();
    flaky.init = async () => {
      flaky.calls.push('init');
      if (fail) throw new Error('locked');
    };
    const manager = new StorageManager(() => flaky);
    await expect(manager.init()).rejects.toThrow('locked');
    fail = false;
    await Promise.all([manager.init(), manager.init()]);
    expect(flaky.calls).toEqual(['init', 'init']);
  });
});

describe('change notices', () => {
  it('announces every completed change once, and nothing for a refused one', async () => {
    const seen: string[] = [];
    const stop = storage.onChanged((change) => seen.push(`${change.kind}:${change.id}`));
    await storage.saveQuiz('mine', localPack('mine'));
    await storage.toggleFavorite('mine');
    await storage.deleteQuiz('mine');
    await expect(storage.deleteQuiz('music')).rejects.toThrow(MSG_DELETE_BUNDLED);
    await expect(storage.saveQuiz('music', localPack('music'))).rejects.toThrow(MSG_READONLY);
    stop();
    await storage.saveQuiz('later', localPack('later'));
    expect(seen).toEqual(['saved:mine', 'favourite:mine', 'deleted:mine']);
  });
});

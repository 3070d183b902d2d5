import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BUNDLED, FakeDriver, localPack, q } from './fixtures';

const driver = new FakeDriver();
let calls: string[] = [];

vi.mock('../../src/library/storage', async () => {
  const { StorageManager } = await import('../../src/library/storage-manager');
  return { quizStorage: new StorageManager(() => driver) };
});

// The built-in table is read once, as the generated script leaves it before the bundle runs.
window.QuorvaneGeneratedPacks = structuredClone(BUNDLED);
const { activePackFollowers, loadActivePack, loadQuizPackById, summaryLine, ActivePack } =
  await import('../../src/library/active-pack');

const SETUP = `
  <span id="currentQuizName"></span>
  <img id="setupCoverImg" hidden><div id="setupCoverPlaceholder"></div>
  <h1 id="setupQuizTitle">Old</h1><p id="setupQuizDesc">Old desc</p>
  <span id="setupBadgeCategory"></span><span id="setupBadgeDifficulty"></span>
  <span id="setupBadgeAudience"></span><span id="setupBadgeQuestions"></span>
  <p id="questionSource"></p>
  <select id="themeSelect"><option value="auto">Auto</option><option value="disco">Disco</option></select>`;

const text = (id: string): string | null => document.getElementById(id)!.textContent;
let followers: Array<{ dispose(): void }> = [];
beforeEach(() => {
  document.body.innerHTML = SETUP;
  localStorage.clear();
  driver.packs.clear();
  calls = [];
  followers = [
    activePackFollowers.handedOver.on(({ questions, name }) => calls.push(`pack:${name}:${questions.length}`)),
    activePackFollowers.theme.on(async () => {
      await Promise.resolve();
      calls.push(`theme:${(document.getElementById('themeSelect') as HTMLSelectElement).value}`);
    }),
    activePackFollowers.roundOverview.on(() => calls.push('overview')),
  ];
});

afterEach(() => {
  for (const follower of followers) follower.dispose();
  vi.restoreAllMocks();
});

describe('summary line', () => {
  it.each([
    [[q(1)], 'P loaded — 1 question across 1 round'],
    [[], 'P loaded — 0 questions across 1 round'],
    ['not a list', 'P loaded — 0 questions across 1 round'],
    [[q(1), q(3)], 'P loaded — 2 questions across 3 rounds'],
    [[q('2'), q('x')], 'P loaded — 2 questions across 2 rounds'],
  ])('%j reads %s', (questions, expected) => {
    expect(summaryLine('P', questions)).toBe(expected);
  });
});

describe('loadQuizPackById', () => {
  it('fills the setup screen, remembers the id, and rebuilds the overview after the theme', async () => {
    driver.packs.set('mine', localPack('mine', {
      name: 'Spider-Man Quiz', description: 'Webs', category: 'Film', difficulty: 'Hard', audience: 'Adults',
      questions: [q(1), q(2), q(2)],
    }));
    (document.getElementById('themeSelect') as HTMLSelectElement).value = 'disco';
    expect(await loadQuizPackById('mine')).toBe(true);
    expect(localStorage.getItem('triviaNight.activePackId')).toBe('mine');
    expect(['currentQuizName', 'setupQuizTitle', 'setupQuizDesc', 'setupBadgeCategory', 'setupBadgeDifficulty',
      'setupBadgeAudience', 'setupBadgeQuestions', 'questionSource'].map(text)).toEqual([
      'Spider-Man Quiz', 'Spider-Man Quiz', 'Webs', '🌐 Film', '📶 Hard', '👥 Adults', '❓ 3 Qs',
      'Spider-Man Quiz loaded — 3 questions across 2 rounds',
    ]);
    expect(calls).toEqual(['pack:Spider-Man Quiz:3', 'theme:auto', 'overview']);
    expect(ActivePack.name).toBe('Spider-Man Quiz');
  });

  it('uses the display fallbacks for empty fields and a pack without a question list', async () => {
    driver.packs.set('bare', { id: 'bare', name: '', questions: 'broken' as never, source: 'local' });
    await loadQuizPackById('bare');
    expect(['setupQuizTitle', 'setupQuizDesc', 'setupBadgeCategory', 'setupBadgeDifficulty', 'setupBadgeAudience',
      'setupBadgeQuestions', 'questionSource'].map(text)).toEqual([
      'Quiz', '', '🌐 General', '📶 Medium', '👥 General', '❓ 0 Qs', 'Quiz loaded — 0 questions across 1 round',
    ]);
  });

  it.each([[''], ['unknown']])('with id %j changes nothing and resolves false', async (id) => {
    localStorage.setItem('triviaNight.activePackId', 'music');
    expect(await loadQuizPackById(id)).toBe(false);
    expect(localStorage.getItem('triviaNight.activePackId')).toBe('music');
    expect(text('setupQuizTitle')).toBe('Old');
    expect(calls).toEqual([]);
  });

  it('shows the cover the cover-art rule picks, else the placeholder', async () => {
    const img = document.getElementById('setupCoverImg') as HTMLImageElement;
    const placeholder = document.getElementById('setupCoverPlaceholder')!;
    driver.packs.set('pic', localPack('pic', { coverImage: 'data:image/png;base64,AA==' }));
    driver.packs.set('plain', localPack('plain'));
    await loadQuizPackById('pic');
    expect([img.getAttribute('src'), img.hidden, placeholder.hidden]).toEqual(['data:image/png;base64,AA==', false,
      true]);
    await loadQuizPackById('plain');
    expect([img.hasAttribute('src'), img.hidden, placeholder.hidden]).toEqual([false, true, false]);
  });

  it('puts pack text in as plain text, never as markup', async () => {
    driver.packs.set('x', localPack('x', { name: '<img src=x onerror=alert(1)>', description: '<b>bold</b>' }));
    await loadQuizPackById('x');
    expect(document.querySelectorAll('#setupQuizTitle img, #setupQuizDesc b')).toHaveLength(0);
    expect(text('setupQuizDesc')).toBe('<b>bold</b>');
  });
});

describe('loadActivePack', () => {
  it.each([
    ['a fresh installation', null, 'Showcase'],
    ['a remembered built-in pack', 'music', 'Pub Trivia'],
    ['a remembered pack that is gone', 'deleted-pack', 'Showcase'],
  ])('restores %s', async (_label, stored, name) => {
    if (stored) localStorage.setItem('triviaNight.activePackId', stored);
    await loadActivePack();
    expect(ActivePack.name).toBe(name);
    expect(localStorage.getItem('triviaNight.activePackId')).toBe(stored);
    expect(calls.at(-1)).toBe('overview');
    expect(text('questionSource')).toBe('');
  });

  it('shows a local pack with its name formatted, its summary and its theme', async () => {
    driver.packs.set('mine', localPack('mine', { name: 'Spider-Man Quiz', questions: [q(1)] }));
    localStorage.setItem('triviaNight.activePackId', 'mine');
    await loadActivePack();
    expect(ActivePack.name).toBe('Spider Man Quiz');
    expect(text('currentQuizName')).toBe('Spider Man Quiz');
    expect(text('questionSource')).toBe('Spider Man Quiz loaded — 1 question across 1 round');
    expect(calls).toEqual(['pack:Spider Man Quiz:1', 'theme:auto', 'overview']);
  });

  it('falls back to the default pack when the library cannot read the remembered one', async () => {
    localStorage.setItem('triviaNight.activePackId', 'mine');
    vi.spyOn(driver, 'getQuiz').mockRejectedValue(new Error('unreadable'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await loadActivePack();
    expect(ActivePack.name).toBe('Showcase');
  });

  it('treats a storage failure as no remembered pack', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    await loadActivePack();
    expect(ActivePack.name).toBe('Showcase');
  });
});

// The discover screen against the page's own markup: cards, states, filters and the install.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { pageParts } from '../page';

const BASE = 'https://packs.example.com';
const host = vi.hoisted(() => ({
  download: vi.fn<(id: string) => Promise<string>>(),
  progress: null as null | ((p: { packId: string; receivedBytes: number; totalBytes: number | null }) => void),
  remove: vi.fn<(path: string) => Promise<null>>(),
  importPack: vi.fn<(path: string, options: { packId: string; replace?: boolean }) => Promise<void>>(),
  listing: {} as Record<string, { id: string; source: string; packVersion?: string | null }>,
  markOfficial: vi.fn<(id: string, version: string | null) => Promise<boolean>>(),
  navigate: vi.fn(),
}));

vi.mock('../../src/host/packs', () => ({
  downloadOwnedPack: (id: string) => host.download(id),
  onPackDownloadProgress: (fn: typeof host.progress) => {
    host.progress = fn;
    return () => { host.progress = null; };
  },
}));
vi.mock('../../src/host/bridge', () => ({ hostFs: { remove: (p: string) => host.remove(p) } }));
vi.mock('../../src/import/flow', () => ({
  installOfficialPackage: (p: string, o: { packId: string; replace?: boolean }) => host.importPack(p, o),
}));
vi.mock('../../src/library/storage', () => ({
  quizStorage: {
    listQuizzes: async () => structuredClone(host.listing),
    markOfficialPack: (id: string, v: string | null) => host.markOfficial(id, v),
  },
}));
vi.mock('../../src/shell/router', () => ({ AppRouter: { navigate: (n: string) => host.navigate(n) }, routerHooks: { views: {} } }));

const { CatalogueService, resetCatalogueService } = await import('../../src/catalogue/service');
const { CACHE_KEY } = await import('../../src/catalogue/catalogue');

function entry(packId: string, over: Record<string, unknown> = {}) {
  return {
    packId, packVersion: '2.0.1', name: `Pack ${packId}`, description: `About ${packId}`, author: 'Quorvane',
    category: 'General', difficulty: 'Medium', audience: ['Adults'], tags: [], questionCount: 24, roundCount: 3,
    coverUrl: `${BASE}/covers/${packId}.png`, etsyUrl: 'https://www.etsy.com/listing/1', isFeatured: false,
    featuredRank: null, publishedAt: '2026-01-01T00:00:00Z', ...over,
  };
}

let answer: () => Promise<Response>;
const serve = (...packs: unknown[]) => {
  answer = async () => new Response(JSON.stringify({ schemaVersion: 1, packs }), { status: 200, headers: { ETag: '"a"' } });
};
const $ = (sel: string) => document.querySelector<HTMLElement>(sel)!;
const card = (id: string) => $(`.catalogue-card[data-pack-id="${id}"]`);
const action = (id: string) => card(id).querySelector<HTMLButtonElement>('.catalogue-action-btn')!;
const until = (check: () => boolean) => vi.waitFor(() => { if (!check()) throw new Error('not yet'); });

beforeEach(() => {
  document.body.innerHTML = pageParts('discoverScreen');
  localStorage.clear();
  window.QV_SERVER_URL = BASE;
  vi.stubGlobal('fetch', () => answer());
  host.listing = { default: { id: 'default', source: 'bundled' } };
  host.download.mockReset();
  host.remove.mockReset().mockResolvedValue(null);
  host.importPack.mockReset();
  host.markOfficial.mockReset().mockResolvedValue(true);
  host.navigate.mockReset();
  resetCatalogueService();
  CatalogueService.init();
});

describe('discover screen', () => {
  it('shows one card per entry with its texts, badges, meta bar and action', async () => {
    serve(entry('quiz-one', { isFeatured: true, featuredRank: 1, name: '<b>Quiz</b> One' }), entry('mine'));
    host.listing.mine = { id: 'mine', source: 'local' };
    await CatalogueService.show();

    expect($('#catalogueResultCount').textContent).toBe('2 packs');
    expect($('#catalogueStatus').textContent).toBe('');
    const first = card('quiz-one');
    expect(first.querySelector('.pack-card-title')!.textContent).toBe('<b>Quiz</b> One');
    expect(first.querySelector('b')).toBeNull();
    expect(first.querySelector('img.pack-card-cover-img')!.getAttribute('alt')).toBe('<b>Quiz</b> One cover');
    expect([...first.querySelectorAll('.pack-badge')].map((b) => b.textContent)).toEqual(['🌐 General', '📶 Medium']);
    expect(first.querySelector('.pack-card-meta')!.textContent).toBe('❓ 24 Questions (3 Rounds)⭐ Featured');
    expect(card('mine').querySelector('.pack-card-kind')!.textContent).toBe('Official');
    // A custom pack with the same id counts as in the library.
    expect(action('mine').textContent).toBe('✓ In Your Library');
    expect(action('mine').getAttribute('aria-label')).toBe('Open Pack mine in your library');
    action('mine').click();
    expect(host.navigate).toHaveBeenCalledWith('library');
    expect(action('quiz-one').classList.contains('catalogue-action-btn--install')).toBe(true);
  });

  it('fetches only on the first visit and on Refresh, re-reading the library every visit', async () => {
    const fetchSpy = vi.fn(() => answer());
    vi.stubGlobal('fetch', fetchSpy);
    serve(entry('one'));
    await CatalogueService.show();
    host.listing.one = { id: 'one', source: 'official' };
    await CatalogueService.show();
    expect(fetchSpy).toHaveBeenCalledTimes(1);
    expect(action('one').textContent).toBe('✓ In Your Library');
    await CatalogueService.refresh();
    expect(fetchSpy).toHaveBeenCalledTimes(2);
  });

  it('shows the cached catalogue offline, and the unavailable line without a cache', async () => {
    answer = () => Promise.reject(new TypeError('Failed to fetch'));
    await CatalogueService.show();
    expect($('#catalogueStatus').textContent).toBe('The quiz catalogue is temporarily unavailable.');
    expect($('#catalogueGrid').textContent).toContain('No quiz packs match');
    expect($('#catalogueResultCount').textContent).toBe('0 packs');

    localStorage.setItem(CACHE_KEY, JSON.stringify({ etag: '"a"', fetchedAt: '2026-01-01T00:00:00Z',
      payload: { schemaVersion: 1, packs: [entry('cached')] } }));
    await CatalogueService.refresh();
    expect($('#catalogueStatus').textContent).toBe('Showing the last available catalogue while you are offline.');
    expect($('#catalogueResultCount').textContent).toBe('1 pack');
  });

  it('fills the filter choices, filters on change and clears back to the defaults', async () => {
    serve(entry('a', { category: 'Science', audience: ['Teens', 'Adults'] }), entry('b', { category: 'Art', difficulty: 'Easy' }));
    await CatalogueService.show();
    const options = (id: string) => [...document.querySelectorAll(`#${id} option`)].map((o) => o.textContent);
    expect(options('catalogueCategory')).toEqual(['All categories', 'Art', 'Science']);
    expect(options('catalogueDifficulty')).toEqual(['All difficulties', 'Easy', 'Medium']);
    expect(options('catalogueAudience')).toEqual(['All audiences', 'Adults', 'Teens']);

    const select = $('#catalogueAudience') as HTMLSelectElement;
    select.value = 'Teens';
    select.dispatchEvent(new Event('change'));
    expect($('#catalogueResultCount').textContent).toBe('1 pack');
    const search = $('#catalogueSearch') as HTMLInputElement;
    search.value = 'nothing like this';
    search.dispatchEvent(new Event('input'));
    expect($('#catalogueGrid').textContent).toContain('Try clearing a filter or using a broader search.');
    ($('#catalogueGrid button') as HTMLButtonElement).click();
    expect(search.value).toBe('');
    expect(select.value).toBe('');
    expect(($('#catalogueSort') as HTMLSelectElement).value).toBe('featured');
    expect($('#catalogueResultCount').textContent).toBe('2 packs');
  });

  it('replaces a cover that fails to load by the dark gradient, once', async () => {
    serve(entry('a'));
    await CatalogueService.show();
    const img = card('a').querySelector('img.pack-card-cover-img') as HTMLImageElement;
    img.dispatchEvent(new Event('error'));
    expect(img.hidden).toBe(true);
    expect(card('a').querySelector('.catalogue-cover--fallback')).not.toBeNull();
  });
});

describe('install', () => {
  beforeEach(async () => {
    serve(entry('space-night', { name: 'Space Night' }));
    await CatalogueService.show();
  });

  it('downloads, imports as official, marks the version, switches the card and removes the file', async () => {
    let finishDownload!: (path: string) => void;
    host.download.mockImplementation(() => new Promise((resolve) => { finishDownload = resolve; }));
    host.importPack.mockImplementation(async () => { host.listing['space-night'] = { id: 'space-night', source: 'official' }; });
    action('space-night').click();

    await until(() => host.progress !== null);
    expect($('#catalogueStatus').textContent).toBe('Downloading and verifying Space Night…');
    expect(action('space-night').disabled).toBe(true);
    expect(action('space-night').textContent).toBe('⏳ Installing…');
    host.progress!({ packId: 'space-night', receivedBytes: 1572864, totalBytes: 3145728 });
    expect(action('space-night').textContent).toBe('⏳ 1.5 MB of 3.0 MB');
    expect(action('space-night').style.getPropertyValue('--progress')).toBe('50.0%');
    expect(action('space-night').getAttribute('aria-valuenow')).toBe('50');
    // Another pack's progress is not this card's.
    host.progress!({ packId: 'other-pack', receivedBytes: 9, totalBytes: 10 });
    expect(action('space-night').textContent).toBe('⏳ 1.5 MB of 3.0 MB');
    host.progress!({ packId: 'space-night', receivedBytes: 2048, totalBytes: null });
    expect(action('space-night').textContent).toBe('⏳ 2 KB received');
    expect(action('space-night').classList.contains('is-indeterminate')).toBe(true);

    finishDownload('/data/pack-downloads/space-night-2.0.1.qvquiz');
    await until(() => $('#catalogueStatus').textContent === 'Space Night is now installed in My Library.');
    expect(host.download).toHaveBeenCalledWith('space-night');
    expect(host.importPack).toHaveBeenCalledWith('/data/pack-downloads/space-night-2.0.1.qvquiz', { packId: 'space-night', replace: false });
    expect(host.markOfficial).toHaveBeenCalledWith('space-night', '2.0.1');
    expect(action('space-night').textContent).toBe('✓ In Your Library');
    expect(host.remove).toHaveBeenCalledWith('/data/pack-downloads/space-night-2.0.1.qvquiz');
    expect(host.progress).toBeNull();
  });

  it.each<[string, () => void, string, boolean]>([
    ['the host refuses the download', () => host.download.mockRejectedValue('The downloaded quiz pack failed its integrity check.'),
      'The downloaded quiz pack failed its integrity check.', false],
    ['the host gives no sentence', () => host.download.mockRejectedValue(undefined), 'The quiz pack could not be installed.', false],
    ['the package is refused', () => {
      host.download.mockResolvedValue('/d/p.qvquiz');
      host.importPack.mockRejectedValue(new Error('Package too large: over 100 entries.'));
    }, 'Package too large: over 100 entries.', true],
    ['the import leaves the pack out of the library', () => {
      host.download.mockResolvedValue('/d/p.qvquiz');
      host.importPack.mockResolvedValue(undefined);
    }, 'The downloaded pack could not be installed.', true],
  ])('when %s, says why on the card and the status line until pressed again', async (_, arrange, status, removed) => {
    arrange();
    host.remove.mockRejectedValue('The file could not be removed.');
    action('space-night').click();
    await until(() => $('#catalogueStatus').textContent === status);
    await until(() => !action('space-night').disabled);
    expect(action('space-night').textContent).toBe('⚠️ Install failed · Try again');
    expect(card('space-night').querySelector('.catalogue-action-error')!.textContent).toBe(status);
    expect(host.remove).toHaveBeenCalledTimes(removed ? 1 : 0);
    // A filter change re-renders the grid; the card still says why.
    ($('#catalogueSearch') as HTMLInputElement).dispatchEvent(new Event('input'));
    expect(card('space-night').querySelector('.catalogue-action-error')!.textContent).toBe(status);

    host.download.mockImplementation(() => new Promise(() => {}));
    action('space-night').click();
    expect(action('space-night').textContent).toBe('⏳ Installing…');
    expect(card('space-night').querySelector('.catalogue-action-error')).toBeNull();
  });
});

describe('updates of installed official packs', () => {
  it.each<[string, { source: string; packVersion: string | null }, string]>([
    ['an older official version', { source: 'official', packVersion: '1.0.0' }, '⬆️ Update to 1.1.0'],
    ['a pre-release of the same version', { source: 'official', packVersion: '1.1.0-beta.2' }, '⬆️ Update to 1.1.0'],
    ['the same version', { source: 'official', packVersion: '1.1.0' }, '✓ In Your Library'],
    ['a newer version', { source: 'official', packVersion: '1.2.0' }, '✓ In Your Library'],
    ['no recorded version', { source: 'official', packVersion: null }, '✓ In Your Library'],
    ['the host\'s own pack of that id', { source: 'local', packVersion: '0.1.0' }, '✓ In Your Library'],
  ])('%s in the library shows %s', async (_, installed, label) => {
    serve(entry('space-night', { name: 'Space Night', packVersion: '1.1.0' }));
    host.listing['space-night'] = { id: 'space-night', ...installed };
    await CatalogueService.show();
    expect(action('space-night').textContent).toBe(label);
  });

  it('installs the newer version over the old one and then shows it in the library', async () => {
    serve(entry('space-night', { name: 'Space Night', packVersion: '1.1.0' }));
    host.listing['space-night'] = { id: 'space-night', source: 'official', packVersion: '1.0.0' };
    await CatalogueService.show();
    expect(action('space-night').getAttribute('aria-label')).toBe('Update Space Night to 1.1.0');
    host.download.mockResolvedValue('/d/space-night-1.1.0.qvquiz');
    host.importPack.mockImplementation(async () => { host.listing['space-night'].packVersion = '1.1.0'; });
    action('space-night').click();
    await until(() => $('#catalogueStatus').textContent === 'Space Night is now updated to 1.1.0.');
    expect(host.importPack).toHaveBeenCalledWith('/d/space-night-1.1.0.qvquiz', { packId: 'space-night', replace: true });
    expect(host.markOfficial).toHaveBeenCalledWith('space-night', '1.1.0');
    expect(action('space-night').textContent).toBe('✓ In Your Library');
  });
});

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeDriver } from './fixtures';

// The start-up order is what is under test: every area it calls is a recorder here.
const page = vi.hoisted(() => ({ calls: [] as string[], initThemeSelectors: (): void => undefined, storage: null as unknown }));
const driver = new FakeDriver();

vi.mock('../../src/library/storage', async () => {
  const { StorageManager } = await import('../../src/library/storage-manager');
  const { BUNDLED: table } = await import('./fixtures');
  // A fresh service per page, as a page load gives.
  return {
    get quizStorage() {
      page.storage ??= new StorageManager(() => driver, structuredClone(table));
      return page.storage;
    },
  };
});
// Each area is its index.ts here: its init records the call. The first screen's areas start on
// document ready; the rest once the document has loaded, and home is shown only after them.
const AREAS = ['shell', 'appearance', 'import'];
const LATER = ['presentation', 'presenter', 'room', 'sheets', 'about', 'catalogue', 'studio', 'views'];
const area = (name: string, more: Record<string, unknown> = {}) => ({ init: () => page.calls.push(`${name}.init`), ...more });
vi.mock('../../src/shell/index', () => ({
  ...area('shell'), AppRouter: { navigate: (name: string) => page.calls.push(`navigate:${name}`) },
}));
vi.mock('../../src/appearance/index', () => area('appearance', {
  applySavedAppearance: () => page.calls.push('applySavedAppearance'),
  initThemeSelectors: () => page.initThemeSelectors(),
  updateTheme: async () => {
    page.calls.push(`theme:${document.getElementById('currentQuizName')!.textContent}`);
  },
}));
vi.mock('../../src/presentation/index', async (importOriginal) => {
  const { activePackFollowers } = await import('../../src/library/active-pack');
  return {
    // The names the page publishes stay the real ones.
    ...await importOriginal<Record<string, unknown>>(),
    init: () => {
      page.calls.push('presentation.init');
      activePackFollowers.handedOver.on(({ name }) => page.calls.push(`pack:${name}`));
    },
    restoreTeams: () => page.calls.push('restoreTeams'),
    offerNightResume: () => Promise.resolve(),
  };
});
vi.mock('../../src/presenter/index', () => area('presenter'));
vi.mock('../../src/room/index', () => area('room'));
vi.mock('../../src/sheets/index', () => area('sheets'));
vi.mock('../../src/about/index', () => area('about'));
vi.mock('../../src/import/index', () => area('import', { listenForOpenedFiles: () => page.calls.push('listenForOpenedFiles') }));
vi.mock('../../src/catalogue/index', () => area('catalogue'));
vi.mock('../../src/studio/index', () => area('studio'));
vi.mock('../../src/views/index', () => area('views'));
vi.mock('../../src/library/cover-art', () => ({ getCoverArtUrl: () => undefined }));

let calls: string[];

// A fresh page each time: the library opens once per page.
async function startApplication(): Promise<void> {
  vi.resetModules();
  const { startApplication: start } = await import('../../src/startup');
  await start();
}

beforeEach(() => {
  document.body.innerHTML = '<span id="currentQuizName"></span>';
  delete document.documentElement.dataset.startup;
  localStorage.clear();
  page.calls.length = 0;
  page.storage = null;
  calls = page.calls;
  page.initThemeSelectors = () => calls.push('initThemeSelectors');
  driver.init = async () => {
    calls.push('init');
  };
});

describe('start-up', () => {
  it('starts the areas in their order while the library opens, then restores teams, selectors, the pack and the theme, and goes home', async () => {
    await startApplication();
    expect(calls).toEqual(['applySavedAppearance', 'listenForOpenedFiles', 'init', ...AREAS.map((a) => `${a}.init`),
      ...LATER.map((a) => `${a}.init`), 'restoreTeams', 'initThemeSelectors', 'pack:Showcase', 'theme:Showcase',
      'navigate:home']);
    expect(document.documentElement.dataset.startup).toBe('ready');
  });

  it('stops at the first failing step and shows the error banner as plain text', async () => {
    page.initThemeSelectors = () => {
      throw new TypeError('<b>selector</b> missing');
    };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await startApplication();
    expect(calls.slice(-2)).toEqual(['views.init', 'restoreTeams']);
    const banner = document.getElementById('initializationError')!;
    expect(document.body.firstElementChild).toBe(banner);
    expect(banner.querySelector('b')).toBeNull();
    const lines = banner.textContent!.split('\n');
    expect(lines.slice(0, 3)).toEqual(['Initialization Error:', '{}', 'Message: <b>selector</b> missing']);
    expect(lines[3]).toMatch(/^Stack: TypeError: <b>selector<\/b> missing/);
    expect(document.documentElement.dataset.startup).toBe('failed');
  });

  it('shows the banner when the library cannot open, before anything reads packs', async () => {
    driver.init = async () => {
      throw Object.assign(new Error('blocked'), { code: 7 });
    };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await startApplication();
    expect(calls.filter((c) => !c.endsWith('.init'))).toEqual(['applySavedAppearance', 'listenForOpenedFiles']);
    expect(document.getElementById('initializationError')!.textContent).toContain('{"code":7}\nMessage: blocked');
  });
});

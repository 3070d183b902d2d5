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
vi.mock('../../src/shell/router', () => ({
  AppRouter: { init: () => page.calls.push('router.init'), navigate: (name: string) => page.calls.push(`navigate:${name}`) },
}));
vi.mock('../../src/presentation/results/teams', () => ({ restoreTeams: () => page.calls.push('restoreTeams') }));
vi.mock('../../src/appearance/themes', () => ({
  initThemeSelectors: () => page.initThemeSelectors(),
  updateTheme: async () => {
    page.calls.push(`theme:${document.getElementById('currentQuizName')!.textContent}`);
  },
}));
vi.mock('../../src/appearance/appearance', () => ({ AppearanceService: { bindSelector: () => undefined } }));
vi.mock('../../src/views/services', () => {
  const view = { init: () => undefined };
  return { HomeService: view, LibraryService: view, StudioLibraryService: view };
});
vi.mock('../../src/presentation/flow/state', () => ({
  setPresentationPack: (_q: unknown, name: string) => page.calls.push(`pack:${name}`),
}));
vi.mock('../../src/library/cover-art', () => ({ getCoverArtUrl: () => undefined }));
vi.mock('../../src/catalogue/service', () => ({ CatalogueService: { init: () => undefined } }));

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
  it('opens the library, restores teams, selectors and the pack, applies the theme, then goes home', async () => {
    await startApplication();
    expect(calls).toEqual(['init', 'router.init', 'restoreTeams', 'initThemeSelectors', 'pack:Showcase',
      'theme:Showcase', 'navigate:home']);
    expect(document.documentElement.dataset.startup).toBe('ready');
  });

  it('stops at the first failing step and shows the error banner as plain text', async () => {
    page.initThemeSelectors = () => {
      throw new TypeError('<b>selector</b> missing');
    };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await startApplication();
    expect(calls).toEqual(['init', 'router.init', 'restoreTeams']);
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
    expect(calls).toEqual(['router.init']);
    expect(document.getElementById('initializationError')!.textContent).toContain('{"code":7}\nMessage: blocked');
  });
});

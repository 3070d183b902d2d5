import { beforeEach, describe, expect, it, vi } from 'vitest';
import { BUNDLED, FakeDriver } from './fixtures';

const w = window as unknown as Record<string, unknown>;
const driver = new FakeDriver();
w.QuorvaneHost = {};
w.NativeFsStorageDriver = function FakeNative() {
  return driver;
};
w.BUNDLED_PACKS = structuredClone(BUNDLED);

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
  calls = [];
  driver.init = async () => {
    calls.push('init');
  };
  w.AppRouter = { init: () => calls.push('router.init'), navigate: (name: string) => calls.push(`navigate:${name}`) };
  w.restoreTeams = () => calls.push('restoreTeams');
  w.initThemeSelectors = () => calls.push('initThemeSelectors');
  w.setPresentationPack = (_q: unknown, name: string) => calls.push(`pack:${name}`);
  w.updateTheme = async () => {
    calls.push(`theme:${document.getElementById('currentQuizName')!.textContent}`);
  };
  delete w.updateQuizMetadataUI;
});

describe('start-up', () => {
  it('opens the library, restores teams, selectors and the pack, applies the theme, then goes home', async () => {
    await startApplication();
    expect(calls).toEqual(['init', 'router.init', 'restoreTeams', 'initThemeSelectors', 'pack:Showcase',
      'theme:Showcase', 'navigate:home']);
    expect(document.documentElement.dataset.startup).toBe('ready');
  });

  it('stops at the first failing step and shows the error banner as plain text', async () => {
    w.initThemeSelectors = () => {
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

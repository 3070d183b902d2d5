import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_THEME_ID, THEME_REGISTRY, applyTheme, initThemeSelectors, resolveTheme, updateTheme } from '../../src/appearance/themes';
import { quizStorage } from '../../src/library/storage';
import { AppRouter, routerHooks } from '../../src/shell/router';

// The presentation answers the router's preview question; here the test does.
let previewShown = false;
routerHooks.previewActive.on(() => previewShown);

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => { resolve = r; });
  return { promise, resolve };
}

describe('resolveTheme', () => {
  it.each([
    ['neon-stage', 'neon-stage'],
    ['corporate', 'corporate'],
    ['auto', DEFAULT_THEME_ID],
    ['', DEFAULT_THEME_ID],
    [undefined, DEFAULT_THEME_ID],
    ['toString', DEFAULT_THEME_ID],
    ['__proto__', DEFAULT_THEME_ID],
    ['Neon-Stage', DEFAULT_THEME_ID],
    [42, DEFAULT_THEME_ID],
  ])('%s gives %s', (input, expected) => {
    expect(resolveTheme(input)).toBe(expected);
  });
});

describe('theme selectors and updateTheme', () => {
  let packs: Record<string, { theme?: string } | null>;
  let getQuiz: (id: string) => Promise<{ theme?: string } | null>;

  beforeEach(() => {
    document.body.innerHTML = '<select id="themeSelect"></select><select id="creatorThemeSelect"></select>';
    delete document.body.dataset.theme;
    localStorage.clear();
    packs = { default: { theme: 'quorvane-classic' }, neon: { theme: 'neon-stage' } };
    getQuiz = async (id) => packs[id] ?? null;
    vi.spyOn(quizStorage, 'getQuiz').mockImplementation((id: string) => getQuiz(id) as never);
    AppRouter.activeScreen = 'setup';
    previewShown = false;
    initThemeSelectors();
  });

  const select = () => document.getElementById('themeSelect') as HTMLSelectElement;

  it('fills the setup selector with Auto first and the studio selector with the registry alone', () => {
    expect([...select().options].map((o) => [o.value, o.text])).toEqual([
      ['auto', '🎨 Auto (Match Pack Theme)'], ...THEME_REGISTRY.map((t) => [t.id, t.label])]);
    const studio = document.getElementById('creatorThemeSelect') as HTMLSelectElement;
    expect([...studio.options].map((o) => o.value)).toEqual(THEME_REGISTRY.map((t) => t.id));
    expect(select().value).toBe('auto');
  });

  it.each([
    ['a registry id', 'neon-stage', 'neon-stage'],
    ['no theme', undefined, DEFAULT_THEME_ID],
    ['auto', 'auto', DEFAULT_THEME_ID],
    ['an unknown value', 'glitter', DEFAULT_THEME_ID],
  ])('Auto with %s on the active pack', async (_label, theme, expected) => {
    packs.mine = { theme };
    localStorage.setItem('triviaNight.activePackId', 'mine');
    await updateTheme();
    expect(document.body.dataset.theme).toBe(expected);
    expect(packs.mine).toEqual({ theme });
  });

  it('uses the "default" pack when none is remembered', async () => {
    packs.default = { theme: 'disco' };
    await updateTheme();
    expect(document.body.dataset.theme).toBe('disco');
  });

  it('a manual choice wins over the pack and Auto brings the pack back', async () => {
    localStorage.setItem('triviaNight.activePackId', 'neon');
    select().value = 'corporate';
    await updateTheme();
    expect(document.body.dataset.theme).toBe('corporate');
    select().value = 'auto';
    await updateTheme();
    expect(document.body.dataset.theme).toBe('neon-stage');
  });

  it('shell screens always wear the default theme', async () => {
    localStorage.setItem('triviaNight.activePackId', 'neon');
    select().value = 'disco';
    for (const screen of ['home', 'library', 'studioLibrary', 'discover', 'settings', 'help', 'creator']) {
      document.body.dataset.theme = 'kids-party';
      AppRouter.activeScreen = screen;
      await updateTheme();
      expect(document.body.dataset.theme, screen).toBe(DEFAULT_THEME_ID);
    }
  });

  it('before the first navigation the pack decides', async () => {
    localStorage.setItem('triviaNight.activePackId', 'neon');
    AppRouter.activeScreen = '';
    await updateTheme();
    expect(document.body.dataset.theme).toBe('neon-stage');
  });

  it('a studio preview shows the studio choice, on any screen', async () => {
    previewShown = true;
    AppRouter.activeScreen = 'question';
    (document.getElementById('creatorThemeSelect') as HTMLSelectElement).value = 'classroom';
    await updateTheme();
    expect(document.body.dataset.theme).toBe('classroom');
  });

  it('drops an answer that arrives after a newer request', async () => {
    const slow = deferred<{ theme: string }>();
    getQuiz = (id) => (id === 'slow' ? slow.promise : Promise.resolve(packs[id] ?? null));
    localStorage.setItem('triviaNight.activePackId', 'slow');
    const first = updateTheme();
    localStorage.setItem('triviaNight.activePackId', 'neon');
    await updateTheme();
    expect(document.body.dataset.theme).toBe('neon-stage');
    slow.resolve({ theme: 'disco' });
    await first;
    expect(document.body.dataset.theme).toBe('neon-stage');
  });

  it('drops an Auto answer when a manual choice was made meanwhile', async () => {
    const slow = deferred<{ theme: string }>();
    getQuiz = () => slow.promise;
    const pending = updateTheme();
    select().value = 'classroom';
    applyTheme('classroom');
    slow.resolve({ theme: 'disco' });
    await pending;
    expect(document.body.dataset.theme).toBe('classroom');
  });

  it('a library failure is logged and falls back to the default theme', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    getQuiz = async () => { throw new Error('disk gone'); };
    document.body.dataset.theme = 'disco';
    await updateTheme();
    expect(document.body.dataset.theme).toBe(DEFAULT_THEME_ID);
    expect(log).toHaveBeenCalledWith('Storage failure during theme resolution:', expect.any(Error));
    log.mockRestore();
  });

  it('applyTheme never puts an unknown id on the body', () => {
    applyTheme('<script>');
    expect(document.body.dataset.theme).toBe(DEFAULT_THEME_ID);
  });
});

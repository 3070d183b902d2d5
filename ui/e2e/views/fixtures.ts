// Shared set-up for the views tests: an in-memory library installed before the bundle runs (the
// real one cannot replace it), and the page opened on a given screen.
import type { Page } from '@playwright/test';

export interface FakeEntry {
  id: string;
  name?: string;
  description?: string;
  category?: string;
  difficulty?: string;
  coverImage?: string;
  resolvedCoverImage?: string;
  theme?: string;
  source?: 'bundled' | 'official' | 'local';
  isReadonly?: boolean;
  questionCount?: number | null;
  roundCount?: number | null;
  questions?: Array<{ round: unknown; type: string; question: string; answer: string }>;
}

export interface FakeLibraryOptions {
  entries: FakeEntry[];
  favourites?: string[];
  /** Listing fails with this message. */
  listError?: string;
  /** getQuiz answers after this many milliseconds for the given ids. */
  getQuizDelays?: Record<string, number>;
  activePackId?: string;
}

export const BUILT_IN: FakeEntry[] = [
  { id: 'default', name: 'Quorvane Showcase', description: 'Built-in showcase.', category: 'General Knowledge',
    difficulty: 'Mixed', source: 'bundled', isReadonly: true, questionCount: 50, roundCount: 5,
    coverImage: 'assets/cover_pub_trivia.png', theme: 'quorvane-classic' },
  { id: 'abc', name: 'Family Fun', description: 'Family quiz.', category: 'Family', difficulty: 'Mixed',
    source: 'bundled', isReadonly: true, questionCount: 50, roundCount: 5, theme: 'neon-stage' },
];

/** Installs the fake library; call before page.goto. */
export async function installFakeLibrary(page: Page, options: FakeLibraryOptions): Promise<void> {
  await page.addInitScript((opts: FakeLibraryOptions) => {
    const packs = new Map(opts.entries.map((e) => [e.id, e]));
    const favourites = [...(opts.favourites ?? [])];
    const log: string[] = [];
    if (opts.activePackId) localStorage.setItem('triviaNight.activePackId', opts.activePackId);
    const fake = {
      log,
      async init() {},
      async listQuizzes() {
        log.push('list');
        if (opts.listError) throw new Error(opts.listError);
        const table: Record<string, unknown> = {};
        for (const e of packs.values()) table[e.id] = { ...e, isFavorite: favourites.includes(e.id) };
        return table;
      },
      async toggleFavorite(id: string) {
        log.push(`favourite:${id}`);
        const i = favourites.indexOf(id);
        if (i >= 0) favourites.splice(i, 1);
        else favourites.push(id);
      },
      async deleteQuiz(id: string) {
        log.push(`delete:${id}`);
        if (packs.get(id)?.source === 'bundled') throw new Error('Cannot delete a bundled quiz pack.');
        packs.delete(id);
      },
      async getQuiz(id: string) {
        log.push(`get:${id}`);
        const delay = opts.getQuizDelays?.[id];
        if (delay) await new Promise((r) => setTimeout(r, delay));
        const e = packs.get(id);
        return e ? { questions: [], ...e } : null;
      },
      async saveQuiz() {},
      async markOfficialPack() { return false; },
    };
    Object.defineProperty(window, 'quizStorage', { configurable: false, get: () => fake, set: () => {} });
  }, options);
}

const SCREENS = ['home', 'library', 'studioLibrary', 'discover', 'settings', 'help', 'setup', 'welcome',
  'splash', 'question', 'break', 'answers', 'final', 'scoreEntry', 'creator'];

/** Opens the app and navigates to a screen through the router. */
export async function openApp(page: Page, screen = 'home'): Promise<void> {
  await page.goto('quorvane-trivia.html');
  await page.waitForFunction(() => document.readyState === 'complete');
  await page.evaluate((screens) => {
    const w = window as unknown as Record<string, any>;
    if (w.AppRouter) return new Promise<void>((done) => {
      // Start-up ends on its own navigation; wait for it so it cannot overtake the test's.
      const started = Date.now();
      const check = () => (w.AppRouter.activeScreen || Date.now() - started > 10_000 ? done() : setTimeout(check, 20));
      check();
    });
    // Stand-in for the router in builds without the shell: switches screens and calls the hooks.
    w.AppRouter = {
      activeScreen: '',
      navigate(name: string) {
        for (const s of screens) {
          const el = document.getElementById(`${s}Screen`);
          if (el) el.hidden = s !== name;
        }
        this.activeScreen = name;
        document.body.dataset.activeScreen = name;
        void w.updateTheme?.();
        if (name === 'home') void w.HomeService.renderHomeLibrary();
        if (name === 'library') void w.LibraryService.renderLibrary();
        if (name === 'studioLibrary') void w.StudioLibraryService.renderStudioLibrary();
        if (name === 'settings') w.AppearanceService.bindSelector();
        return true;
      },
    };
    return undefined;
  }, SCREENS);
  await navigate(page, screen);
}

export async function navigate(page: Page, screen: string): Promise<void> {
  await page.evaluate((name) => (window as unknown as { AppRouter: { navigate(n: string): unknown } }).AppRouter.navigate(name), screen);
  // Some screens are empty in builds without their owners, so wait on the attribute, not the box.
  await page.waitForFunction((name) => document.getElementById(`${name}Screen`)?.hidden === false, screen);
}

/** Operations the library has been asked for, in order. */
export async function libraryLog(page: Page): Promise<string[]> {
  return page.evaluate(() => [...(window as unknown as { quizStorage: { log: string[] } }).quizStorage.log]);
}

/** Replaces the named globals with recorders (the real ones cannot overwrite them); call before goto. */
export async function spyGlobals(page: Page, names: string[]): Promise<void> {
  await page.addInitScript((list: string[]) => {
    const calls: Array<[string, ...unknown[]]> = [];
    Object.defineProperty(window, '__calls', { value: calls });
    for (const name of list) {
      const spy = (...args: unknown[]) => { calls.push([name, ...args]); return Promise.resolve(); };
      Object.defineProperty(window, name, { configurable: false, get: () => spy, set: () => {} });
    }
  }, names);
}

export async function spyCalls(page: Page): Promise<unknown[][]> {
  return page.evaluate(() => (window as unknown as { __calls: unknown[][] }).__calls.map((c) => [...c]));
}

/** Titles of the cards in a grid, in order. */
export async function cardTitles(page: Page, gridId: string): Promise<string[]> {
  return page.locator(`#${gridId} .pack-card .pack-card-title`).allTextContents();
}

// Shared set-up for the views tests: an in-memory library put in place of the library service's
// operations the moment the page publishes the service (before start-up reads anything), and the
// page opened on a given screen.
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
    // The library service announces each change; the views re-render on it.
    let announce: (kind: string, id: string) => void = () => undefined;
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
        announce('favourite', id);
      },
      async deleteQuiz(id: string) {
        log.push(`delete:${id}`);
        if (packs.get(id)?.source === 'bundled') throw new Error('Cannot delete a bundled quiz pack.');
        packs.delete(id);
        announce('deleted', id);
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
    let service: unknown;
    Object.defineProperty(window, 'quizStorage', {
      configurable: true,
      get: () => service,
      set: (real: Record<string, unknown> & { changed(kind: string, id: string): void }) => {
        service = real;
        announce = (kind, id) => real.changed(kind, id);
        Object.assign(real, fake);
      },
    });
  }, options);
}

/** Opens the app and navigates to a screen through the router. */
export async function openApp(page: Page, screen = 'home'): Promise<void> {
  await page.goto('quorvane-trivia.html');
  await page.waitForFunction(() => document.readyState === 'complete');
  // Start-up ends on its own navigation; wait for it so it cannot overtake the test's.
  await page.waitForFunction(() => window.AppRouter.activeScreen !== '');
  await navigate(page, screen);
}

export async function navigate(page: Page, screen: string): Promise<void> {
  await page.evaluate((name) => window.AppRouter.navigate(name), screen);
  await page.waitForFunction((name) => document.getElementById(`${name}Screen`)?.hidden === false, screen);
}

/** Operations the library has been asked for, in order. */
export async function libraryLog(page: Page): Promise<string[]> {
  return page.evaluate(() => [...(window.quizStorage as unknown as { log: string[] }).log]);
}

/** The pack the app has made active (remembered), or null. */
export function activePackId(page: Page): Promise<string | null> {
  return page.evaluate(() => localStorage.getItem('triviaNight.activePackId'));
}

/** Titles of the cards in a grid, in order. */
export async function cardTitles(page: Page, gridId: string): Promise<string[]> {
  return page.locator(`#${gridId} .pack-card .pack-card-title`).allTextContents();
}

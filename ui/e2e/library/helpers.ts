// Shared set-up for the library's browser tests: a small generated built-in table injected before
// the bundle runs (the build's real one replaces it when present), and start-up waits.
import type { Page } from '@playwright/test';

export const FAKE_BUNDLED = {
  default: { name: 'Fake Showcase', theme: 'quorvane-classic',
    questions: [{ round: 1, type: 'text', question: 'Q1', answer: 'A1', media: '' }] },
  music: { name: 'Fake Pub Trivia', theme: 'quorvane-classic',
    questions: [{ round: 1, type: 'text', question: 'Q1', answer: 'A1', media: '' }] },
  abc: { name: 'Fake Family Fun', theme: 'neon-stage',
    questions: [{ round: 1, type: 'text', question: 'Q1', answer: 'A1', media: '' }] },
};

export async function injectBundled(page: Page): Promise<void> {
  await page.addInitScript((table) => {
    // The generated table's global, unless the build's own script sets it first.
    (window as unknown as Record<string, unknown>).QuorvaneGeneratedPacks ??= table;
  }, FAKE_BUNDLED);
}

/** Opens the app (or reloads it) and waits until start-up has finished. */
export async function openApp(page: Page, reload = false): Promise<void> {
  if (reload) await page.reload();
  else await page.goto('/quorvane-trivia.html');
  await page.waitForSelector('html[data-startup]', { state: 'attached' });
}

/** Reads raw records from the browser store, outside the app's own code. */
export async function rawRecords(page: Page, store: string): Promise<Array<Record<string, unknown>>> {
  return page.evaluate((name) => new Promise<Array<Record<string, unknown>>>((resolve, reject) => {
    const open = indexedDB.open('QuorvaneDB');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const req = db.transaction(name, 'readonly').objectStore(name).getAll();
      req.onsuccess = () => {
        db.close();
        resolve(req.result);
      };
      req.onerror = () => reject(req.error);
    };
  }), store);
}

import type { Page } from '@playwright/test';

export interface Q {
  round: number;
  type: string;
  question: string;
  answer: string;
  options?: Record<string, string>;
}

/** A pack with the given number of questions in each round (index 0 is round 1). */
export function pack(perRound: number[]): Q[] {
  const out: Q[] = [];
  perRound.forEach((count, r) => {
    for (let i = 0; i < count; i += 1) {
      out.push({ round: r + 1, type: 'text', question: `R${r + 1} question ${i + 1}`, answer: `R${r + 1} answer ${i + 1}` });
    }
  });
  return out;
}

/** Records every message the toast shows (each one replaces the toast's text). */
async function spyOnToasts(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const w = window as unknown as { __toasts: string[] };
    w.__toasts = [];
    document.addEventListener('DOMContentLoaded', () => {
      const toast = document.getElementById('toast');
      if (!toast) return;
      new MutationObserver((records) => {
        for (const record of records) {
          for (const node of record.addedNodes) w.__toasts.push(node.textContent ?? '');
        }
      }).observe(toast, { childList: true });
    });
  });
}

export async function toasts(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __toasts: string[] }).__toasts);
}

/** Start-up loads the remembered pack and ends on the home screen; tests begin after it. */
export async function waitForStartup(page: Page): Promise<void> {
  await page.waitForFunction(() => ['ready', 'failed'].includes(document.documentElement.dataset.startup ?? ''));
}

/** Opens the app with the given questions and teams (teams via the stored list, read at start-up). */
export async function openWith(page: Page, questions: Q[], teams: string[] = []): Promise<void> {
  await spyOnToasts(page);
  await page.addInitScript((names) => {
    if (!sessionStorage.getItem('qvTeamsSeeded')) {
      sessionStorage.setItem('qvTeamsSeeded', '1');
      localStorage.setItem('triviaNight.teams', JSON.stringify(names));
    }
  }, teams);
  await page.goto('quorvane-trivia.html');
  await waitForStartup(page);
  await page.evaluate((qs) => {
    window.PresentationState.questions = qs as typeof window.PresentationState.questions;
    window.PresentationState.currentQuizName = 'Test Pack';
    window.updateQuizMetadataUI();
  }, questions);
}

/** Sets round scores directly: one list per team, `null` for a skipped round. */
export async function setScores(page: Page, table: Record<string, (number | null)[]>): Promise<void> {
  await page.evaluate((t) => {
    const scores = window.PresentationState.roundScores;
    for (const key of Object.keys(scores)) delete scores[key];
    for (const [name, list] of Object.entries(t)) {
      const row: (number | undefined)[] = [];
      list.forEach((v, i) => { if (v !== null) row[i] = v; });
      scores[name] = row;
    }
  }, table);
}

/** Runs one of the page's published operations (see ui/src/globals.ts). */
export async function call(page: Page, name: 'showAnswers' | 'revealNextAnswer' | 'revealAllAnswers' | 'showScoreEntry',
  ...args: number[]): Promise<void> {
  await page.evaluate(([n, a]) => {
    (window[n] as (...x: number[]) => unknown)(...a);
  }, [name, args] as const);
}

export async function go(page: Page, screen: string): Promise<void> {
  await page.evaluate((s) => window.showScreen(s), screen);
}

// Counting rules shared by every listing and store write.
import type { QuizQuestion } from '../model/types';

/** Number of questions; 0 when the value is not a list. */
export function questionCountOf(questions: unknown): number {
  return Array.isArray(questions) ? questions.length : 0;
}

/**
 * Distinct rounds in use: a round that is zero or not a number counts as round 1, and even an
 * empty pack has one round.
 */
export function roundCountOf(questions: unknown): number {
  if (!Array.isArray(questions)) return 1;
  const rounds = new Set<number>();
  for (const q of questions as Array<Partial<QuizQuestion> | null>) {
    const n = Number(q?.round);
    rounds.add(!Number.isFinite(n) || n === 0 ? 1 : n);
  }
  return Math.max(1, rounds.size);
}

/** Highest round number, as the presentation counts rounds; 1 for a pack without questions. */
export function highestRoundOf(questions: unknown): number {
  let highest = 0;
  if (Array.isArray(questions)) {
    for (const q of questions as Array<Partial<QuizQuestion> | null>) {
      const n = Number(q?.round);
      if (Number.isFinite(n) && n > highest) highest = n;
    }
  }
  return highest > 0 ? highest : 1;
}

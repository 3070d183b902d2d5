// Counting rules shared by every listing and store write.
import { libraryRoundCount, questionCount } from '../model/index';
import type { QuizQuestion } from '../model/index';

/** Number of questions; 0 when the value is not a list. */
export function questionCountOf(questions: unknown): number {
  return Array.isArray(questions) ? questionCount(questions) : 0;
}

/** Distinct rounds in use, as every listing counts them; 1 when the value is not a list. */
export function roundCountOf(questions: unknown): number {
  return Array.isArray(questions) ? libraryRoundCount(questions) : 1;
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

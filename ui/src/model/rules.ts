// Derived pack facts every store and view computes the same way.
import type { QuizPack, QuizQuestion } from './types';

type QuestionsOrPack = readonly unknown[] | { questions?: unknown } | null | undefined;

function questionsOf(source: QuestionsOrPack): unknown[] | null {
  if (Array.isArray(source)) return source as unknown[];
  const list = (source as { questions?: unknown } | null | undefined)?.questions;
  return Array.isArray(list) ? list : null;
}

/** Number of questions; 0 when the pack has no question list. */
export function questionCount(source: QuestionsOrPack): number {
  return questionsOf(source)?.length ?? 0;
}

/**
 * Rounds in use, as listings show them: distinct round numbers, with a round that is zero or
 * not a finite number counted as round 1. At least 1, also for an empty pack. (The presentation
 * numbers rounds up to the highest instead, so gaps show there as empty rounds.)
 */
export function libraryRoundCount(source: QuestionsOrPack): number {
  const rounds = new Set<number>();
  for (const question of questionsOf(source) ?? []) {
    const raw = question !== null && typeof question === 'object' ? (question as { round?: unknown }).round : undefined;
    const round = Number(raw);
    rounds.add(round === 0 || !Number.isFinite(round) ? 1 : round);
  }
  return Math.max(1, rounds.size);
}

/**
 * The answer as revealed: for multiple choice the letter and its option's text ("C — Ostrich")
 * when that option has text, else the bare answer.
 */
export function mcAnswerText(question: Pick<QuizQuestion, 'type' | 'answer' | 'options'> | null | undefined): string {
  if (!question) return '';
  const answer = question.answer === undefined || question.answer === null ? '' : String(question.answer);
  if (question.type !== 'mc' || !question.options || typeof question.options !== 'object') return answer;
  const letter = answer.trim();
  const options = question.options as unknown as Record<string, unknown>;
  const key = Object.prototype.hasOwnProperty.call(options, letter) ? letter : letter.toUpperCase();
  const text = Object.prototype.hasOwnProperty.call(options, key) ? options[key] : undefined;
  if (typeof text !== 'string' || text.trim() === '') return answer;
  return `${key} — ${text}`;
}

const RUNTIME_QUESTION_FIELDS = ['resolvedMedia', '_tempFile', '_tempObjectUrl'] as const;
const RUNTIME_PACK_FIELDS = ['resolvedCoverImage', 'isFavorite', '_tempCoverFile', '_copyMediaFromQuizId'] as const;

/** A copy of a question as it is written to a store or package: runtime fields gone, every other member kept. */
export function storedQuestion(question: QuizQuestion): QuizQuestion {
  const copy: Record<string, unknown> = { ...question };
  for (const field of RUNTIME_QUESTION_FIELDS) delete copy[field];
  return copy as QuizQuestion;
}

/** A copy of a pack as it is written: runtime and save-request fields gone, questions stripped too. */
export function storedPack(pack: QuizPack): QuizPack {
  const copy: Record<string, unknown> = { ...pack };
  for (const field of RUNTIME_PACK_FIELDS) delete copy[field];
  if (Array.isArray(pack.questions)) copy.questions = pack.questions.map(storedQuestion);
  return copy as QuizPack;
}

const RESERVED_NAMES = new Set(['CON', 'PRN', 'AUX', 'NUL',
  ...Array.from({ length: 10 }, (_, d) => `COM${d}`), ...Array.from({ length: 10 }, (_, d) => `LPT${d}`)]);

/**
 * What is wrong with a Pack ID of a pack being saved, in one sentence (the host's store applies
 * the same rule); null when it may be used.
 */
export function packIdProblem(id: string): string | null {
  if (id === '') return 'A Pack ID must not be empty.';
  if ([...id].length > 64) return 'A Pack ID must be at most 64 characters long.';
  if (/[/\\:]|\.\./.test(id)) return 'A Pack ID must not contain "/", "\\", ":" or "..".';
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f]/.test(id)) return 'A Pack ID must not contain control characters.';
  if (id.startsWith('.')) return 'A Pack ID must not start with a dot.';
  if (id.endsWith('.') || id.endsWith(' ')) return 'A Pack ID must not end with a dot or a blank.';
  if (RESERVED_NAMES.has(id.split('.')[0]!.toUpperCase())) return `The Pack ID "${id}" is a name the file system reserves.`;
  return null;
}

// What a card says about a pack: its kind and its count line.
import { libraryRoundCount } from '../model/index';
import type { LibraryEntry, QuizQuestion } from '../model/index';

export type CardEntry = Partial<LibraryEntry> & { id: string; questions?: QuizQuestion[] };

type PackKind = 'custom' | 'builtin' | 'official';

export const KIND_LABELS: Record<PackKind, string> = {
  custom: 'Custom',
  builtin: 'Built-in',
  official: 'Official',
};

export const DELETE_TOOLTIPS: Record<PackKind, string | null> = {
  custom: 'Delete Pack',
  builtin: null,
  official: 'Remove from Library',
};

export function displayName(entry: CardEntry): string {
  return typeof entry.name === 'string' && entry.name ? entry.name : 'Untitled Quiz';
}

export function packKind(entry: CardEntry): PackKind {
  if (entry.source === 'local') return 'custom';
  if (entry.source === 'bundled') return 'builtin';
  return 'official';
}

/** In the studio only the user's own packs that are not read-only count as custom. */
export function isStudioEditable(entry: CardEntry): boolean {
  return entry.source === 'local' && !entry.isReadonly;
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

export function countLine(entry: CardEntry): string {
  let questions: number | null = null;
  let rounds: number | null = null;
  if (Array.isArray(entry.questions)) {
    questions = entry.questions.length;
    rounds = libraryRoundCount(entry.questions);
  } else {
    if (typeof entry.questionCount === 'number' && Number.isFinite(entry.questionCount)) {
      questions = entry.questionCount;
    }
    if (typeof entry.roundCount === 'number' && Number.isFinite(entry.roundCount)) {
      rounds = entry.roundCount;
    }
  }
  if (questions === null) return '❓ N/A Questions';
  let line = `❓ ${plural(questions, 'Question')}`;
  if (rounds !== null) line += ` (${plural(rounds, 'Round')})`;
  return line;
}

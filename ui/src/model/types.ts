// The records every part of the UI exchanges. Member names are part of the stored formats.

type QuestionType = 'text' | 'mc' | 'image' | 'music';
type PackSource = 'bundled' | 'official' | 'local';

export interface QuizOptions {
  A: string;
  B: string;
  C: string;
  D: string;
}

export interface TempFile {
  name: string;
  bytes: Uint8Array;
}

export interface QuizQuestion {
  round: number;
  type: QuestionType | string;
  category?: string;
  question: string;
  answer: string;
  media?: string;
  options?: QuizOptions;
  // Runtime only: never written to a store or a package.
  resolvedMedia?: string;
  _tempFile?: TempFile | File;
  _tempObjectUrl?: string;
  // Other members (extra CSV columns, future fields) travel along unchanged.
  [extra: string]: unknown;
}

export interface QuizPack {
  id: string;
  name: string;
  description?: string;
  author?: string;
  category?: string;
  difficulty?: string;
  audience?: string;
  tags?: string[];
  coverImage?: string;
  theme?: string;
  packVersion?: string | null;
  questions: QuizQuestion[];
  questionCount?: number;
  roundCount?: number;
  source?: PackSource;
  isReadonly?: boolean;
  isFavorite?: boolean;
  resolvedCoverImage?: string;
  // Save-request only.
  _tempCoverFile?: TempFile | File | null;
  _copyMediaFromQuizId?: string;
  [extra: string]: unknown;
}

/** A pack summary as listings return it: every pack field but the questions. */
export type LibraryEntry = Omit<QuizPack, 'questions'> & {
  questionCount: number;
  roundCount: number;
  source: PackSource;
};

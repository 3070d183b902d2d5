// The interface both library stores implement (the file-system store inside the host, the
// browser-storage store in a plain browser). StorageManager is the only caller.
import type { LibraryEntry, QuizPack } from '../model/index';

/** Package entries as installation receives them: a pending native handle, or unpacked bytes. */
/** A package the host has opened natively (package.open), by its handle. */
export type PackageSource = { handle: string };

export interface InstallOptions {
  official?: boolean;
}

export interface StorageDriver {
  init(): Promise<void>;
  /** Stored packs only, in registry order. */
  listQuizzes(): Promise<Record<string, LibraryEntry>>;
  getQuiz(id: string): Promise<QuizPack | null>;
  saveQuiz(id: string, packData: Omit<QuizPack, 'id'>): Promise<void>;
  deleteQuiz(id: string): Promise<void>;
  markOfficialPack(id: string, packVersion: string | null): Promise<boolean>;
  /** File-system store only: true when written, false when the user cancelled. */
  exportQVQuiz?(id: string): Promise<boolean>;
  /** File-system store only: installs a package and answers the id it was stored under. */
  saveQVQuizFromFiles?(id: string | null, files: PackageSource, name: string | null,
    options: InstallOptions): Promise<string>;
}

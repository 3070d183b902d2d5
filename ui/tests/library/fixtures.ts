// Small fakes shared by the library unit tests.
import type { StorageDriver } from '../../src/library/driver';
import type { LibraryEntry, QuizPack, QuizQuestion } from '../../src/model/types';

export function q(round: unknown, extra: Partial<QuizQuestion> = {}): QuizQuestion {
  return { round: round as number, type: 'text', question: 'Q?', answer: 'A', media: '', ...extra };
}

export const BUNDLED = {
  default: { name: 'Showcase', theme: 'quorvane-classic', questions: [q(1), q(2)] },
  music: { name: 'Pub Trivia', description: 'Pub night', difficulty: 'Mixed', questions: [q(1), q(3), q(3)] },
  abc: { name: 'Family Fun', audience: 'Kids', tags: ['family'], questions: [] },
};

/** An in-memory driver that records every change it is asked for. */
export class FakeDriver implements StorageDriver {
  packs = new Map<string, QuizPack>();
  calls: string[] = [];
  failListing = false;

  async init(): Promise<void> {
    this.calls.push('init');
  }

  async listQuizzes(): Promise<Record<string, LibraryEntry>> {
    if (this.failListing) throw new Error('disk on fire');
    const out: Record<string, LibraryEntry> = {};
    for (const [id, pack] of this.packs) {
      const { questions, ...entry } = pack;
      out[id] = { ...entry, questionCount: questions.length, roundCount: 1, source: pack.source ?? 'local' };
    }
    return out;
  }

  async getQuiz(id: string): Promise<QuizPack | null> {
    return this.packs.get(id) ?? null;
  }

  async saveQuiz(id: string, data: Omit<QuizPack, 'id'>): Promise<void> {
    this.calls.push(`save:${id}`);
    this.packs.set(id, { ...(data as QuizPack), id });
  }

  async deleteQuiz(id: string): Promise<void> {
    this.calls.push(`delete:${id}`);
    this.packs.delete(id);
  }

  async markOfficialPack(id: string, version: string | null): Promise<boolean> {
    const pack = this.packs.get(id);
    if (!pack) return false;
    Object.assign(pack, { source: 'official', isReadonly: true, packVersion: version });
    return true;
  }
}

export function localPack(id: string, extra: Partial<QuizPack> = {}): QuizPack {
  return { id, name: `Pack ${id}`, questions: [q(1)], source: 'local', ...extra };
}

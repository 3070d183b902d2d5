// Search and sort of a pack grid, done in memory over the listing the grid already has.
import type { CardEntry } from './pack-info';

export type PackSort = 'library' | 'name' | 'name-desc' | 'questions';

function lower(value: unknown): string {
  return typeof value === 'string' ? value.toLocaleLowerCase() : '';
}

/** Every word of the query must appear in the pack's name, description, category, author, tags or id. */
function matchesQuery(entry: CardEntry, query: string): boolean {
  const words = query.toLocaleLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return true;
  const tags = Array.isArray(entry.tags) ? entry.tags.map(lower).join(' ') : lower(entry.tags);
  const haystack = [entry.name, entry.description, entry.category, entry.author, entry.id].map(lower).join(' ') + ` ${tags}`;
  return words.every((word) => haystack.includes(word));
}

function countOf(entry: CardEntry): number {
  if (Array.isArray(entry.questions)) return entry.questions.length;
  return typeof entry.questionCount === 'number' ? entry.questionCount : 0;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

/** The entries that match, in the chosen order; ties keep the library's order. */
export function searchAndSort(entries: readonly CardEntry[], query: string, sort: PackSort): CardEntry[] {
  const found = entries.filter((e) => matchesQuery(e, query));
  const name = (e: CardEntry) => (typeof e.name === 'string' ? e.name.trim() : '');
  if (sort === 'name') return found.sort((a, b) => collator.compare(name(a), name(b)));
  if (sort === 'name-desc') return found.sort((a, b) => collator.compare(name(b), name(a)));
  if (sort === 'questions') return found.sort((a, b) => countOf(b) - countOf(a));
  return found;
}

/** Ids of packs whose names another pack of the list shares: their cards show the id to tell them apart. */
export function sharedNameIds(entries: readonly CardEntry[]): Set<string> {
  const byName = new Map<string, string[]>();
  for (const e of entries) {
    const key = (typeof e.name === 'string' ? e.name.trim() : '').toLocaleLowerCase();
    byName.set(key, [...(byName.get(key) ?? []), e.id]);
  }
  return new Set([...byName.values()].filter((ids) => ids.length > 1).flat());
}

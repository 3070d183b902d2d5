// The built-in pack table. It is filled in two steps as the document loads: this module declares
// the three keys with placeholders, then the table generated at build time from the built-in
// archives (a script loaded just before the UI bundle) replaces each of them whole. Only the
// generated packs are ever meant to be seen; the placeholders keep the keys valid if it is absent.
import type { QuizPack } from '../model/index';

/** A built-in pack as the table holds it: a pack record without its id and source. */
type BundledPack = Omit<QuizPack, 'id' | 'source'>;
type BundledPackTable = Record<string, BundledPack>;

export const BUILT_IN_PACK_IDS = ['default', 'music', 'abc'] as const;

function placeholder(name: string, theme: string): BundledPack {
  return { name, description: '', author: 'Quorvane', category: '', difficulty: 'Mixed', audience: 'All Ages',
    tags: [], coverImage: '', theme, questions: [] };
}

export function placeholderTable(): BundledPackTable {
  return {
    default: placeholder('Quorvane Showcase', 'quorvane-classic'),
    music: placeholder('Classic Pub Trivia', 'quorvane-classic'),
    abc: placeholder('Family Fun', 'neon-stage'),
  };
}

function isPack(value: unknown): value is BundledPack {
  if (typeof value !== 'object' || value === null) return false;
  const pack = value as Record<string, unknown>;
  return typeof pack.name === 'string' && pack.name.trim() !== '' && Array.isArray(pack.questions);
}

/**
 * Replaces the placeholders of `table` whole with the generated packs of the same keys. Keys the
 * table does not declare are ignored, and so is an entry that is not a pack, so a damaged table
 * can never take away a built-in key.
 */
export function assignGeneratedPacks(table: BundledPackTable, generated: unknown): BundledPackTable {
  if (typeof generated !== 'object' || generated === null) return table;
  for (const id of Object.keys(table)) {
    const pack = (generated as Record<string, unknown>)[id];
    if (Object.prototype.hasOwnProperty.call(generated, id) && isPack(pack)) table[id] = pack;
    else console.error(`Built-in pack "${id}" is missing from the generated table.`);
  }
  return table;
}

export const BUNDLED_PACKS: BundledPackTable = assignGeneratedPacks(placeholderTable(),
  typeof window !== 'undefined' ? window.QuorvaneGeneratedPacks : undefined);

// Which picture a pack's card (and the setup screen) shows.
import { packMediaUrl, resolveLibraryMediaUrl } from './media-url';

interface CoverSource {
  id?: unknown;
  name?: unknown;
  coverImage?: unknown;
  resolvedCoverImage?: unknown;
}

const STOCK_COVERS: Array<{ names: string[]; ids: string[]; picture: string }> = [
  { names: ['pop culture'], ids: ['pop'], picture: 'assets/cover_pop_culture.png' },
  { names: ['music'], ids: ['music'], picture: 'assets/cover_music_rewind.png' },
  { names: ['science', 'nature'], ids: ['science'], picture: 'assets/cover_science_nature.png' },
  { names: ['pub', 'trivia'], ids: ['pub', 'general'], picture: 'assets/cover_pub_trivia.png' },
];

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function getCoverArtUrl(entry: CoverSource | null | undefined): string | undefined {
  if (!entry) return undefined;
  const cover = text(entry.resolvedCoverImage) || text(entry.coverImage);
  const id = text(entry.id);
  if (cover) {
    let url: string = cover;
    if (cover.startsWith('media/')) {
      // The rule itself answers the reference unchanged when the host's file access is absent.
      try {
        url = resolveLibraryMediaUrl(id, cover) || cover;
      } catch (error) {
        console.error('Cover address could not be resolved:', error);
      }
    }
    // A cover that is not the pack's own file (a web address, say) shows the fallback, unloaded.
    const safe = packMediaUrl(url, 'picture');
    if (safe) return safe;
  }
  const name = text(entry.name).toLowerCase();
  const lowerId = id.toLowerCase();
  for (const rule of STOCK_COVERS) {
    if (rule.names.some((w) => name.includes(w)) || rule.ids.some((w) => lowerId.includes(w))) {
      return rule.picture;
    }
  }
  return undefined;
}

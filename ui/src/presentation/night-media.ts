// Pictures and clips of the night as the room asks for them: by an opaque id, never by address.
// A media file's name can carry its answer (a built-in picture is named after what it shows), so
// the record the room and the phones get names a picture by an id that only the main window can
// turn back into its address, and the bytes travel instead.

const byId = new Map<string, string>();
const bySource = new Map<string, string>();
let counter = 0;

/** The id the room knows a media address by (the same id for the same address all night). */
export function nightMediaId(source: string): string {
  let id = bySource.get(source);
  if (id === undefined) {
    counter += 1;
    id = `m${counter}`;
    bySource.set(source, id);
    byId.set(id, source);
  }
  return id;
}

/** The address behind an id handed out here, or null for an id this window never gave. */
function nightMediaSource(id: string): string | null {
  return byId.get(id) ?? null;
}

/**
 * The bytes behind an id, for a view that must not learn the address: the room window now, and
 * the phones' room service when pictures go to phones. Null when the id is unknown or the file
 * cannot be read.
 */
export async function fetchNightMedia(id: string): Promise<Blob | null> {
  const source = nightMediaSource(id);
  if (source === null) return null;
  try {
    const response = await fetch(source);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return await response.blob();
  } catch (error) {
    console.warn('A picture or clip of the night could not be read', error);
    return null;
  }
}

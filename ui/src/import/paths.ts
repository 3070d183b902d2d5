// Name and path rules of the import flow: file names, the extensions the opened-file handling
// accepts, file:// addresses, and the " (Copy NN)" names of "Keep Both".

/** The path after its last "/" or "\". */
export function fileNameOf(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

/** Opened and listed files are taken only with these exact, lower-case endings. */
export function hasImportableEnding(address: string): boolean {
  return address.endsWith('.qvquiz') || address.endsWith('.csv');
}

/**
 * The local path an opened address names. A "file://" address is decoded whole: the host escapes
 * "#", "?" and other reserved characters of real file names too, and they must come back as they
 * are on disk. Answers null for an address whose escapes are malformed.
 */
export function pathFromOpenedAddress(address: string): string | null {
  if (!address.startsWith('file://')) return address;
  try {
    return decodeURIComponent(address.slice('file://'.length));
  } catch {
    return null;
  }
}

/** The first address of a batch with an importable ending, or undefined. */
export function firstImportable(list: unknown): string | undefined {
  if (!Array.isArray(list)) return undefined;
  return list.find((item): item is string => typeof item === 'string' && hasImportableEnding(item));
}

/** "Name (Copy 01)", then 02, 03 ... : the first one no pack in `names` carries, letter case ignored. */
export function keepBothName(importName: string, names: Iterable<string>): string {
  const taken = new Set<string>();
  for (const name of names) if (typeof name === 'string') taken.add(name.toLowerCase());
  let count = 1;
  let candidate = `${importName} (Copy 01)`;
  while (taken.has(candidate.toLowerCase())) {
    count += 1;
    candidate = `${importName} (Copy ${String(count).padStart(2, '0')})`;
  }
  return candidate;
}

/** A sentence from whatever a failure carries (the host rejects with plain strings). */
export function messageOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

// Media references of stored packs: the stored form of a reference, and the display address of a
// library file inside the desktop host (its local-file address under the data folder).
import { hostApi } from '../host/bridge';

let libraryAppDataPath: string | undefined;

/** Set by the file-system store once the host has named the local data folder. */
export function setLibraryAppDataPath(path: string | undefined): void {
  libraryAppDataPath = path || undefined;
}

export function libraryAppDataPathInUse(): string | undefined {
  return libraryAppDataPath;
}

/** The stored, library-relative form ("media/...") of a reference, or the reference unchanged. */
export function sanitizeRelativeMediaPath(reference: unknown): string {
  if (typeof reference !== 'string' || reference === '') return '';
  if (reference.startsWith('data:') || reference.startsWith('blob:')) return reference;
  let decoded = reference;
  try {
    decoded = decodeURIComponent(reference);
  } catch {
    decoded = reference;
  }
  const last = decoded.lastIndexOf('media/');
  if (last >= 0) return decoded.slice(last).split('?')[0]!.split('#')[0]!;
  if (!/[/\\:]/.test(decoded)) return `media/${decoded}`;
  return reference;
}

/**
 * The display address of `reference` of pack `packId` built from the absolute data folder, or
 * null when none can be made (no folder, no conversion, or not a library reference).
 */
export function buildLibraryMediaUrl(appDataPath: string | undefined, convertFileSrc: ((path: string) => string) | undefined,
  packId: string, reference: string): string | null {
  if (!appDataPath || typeof convertFileSrc !== 'function') return null;
  if (typeof reference !== 'string' || !reference.startsWith('media/')) return null;
  const separator = appDataPath.includes('\\') ? '\\' : '/';
  const relative = `quizzes/${packId}/${reference}`.split('/').join(separator);
  const base = appDataPath.endsWith(separator) ? appDataPath : appDataPath + separator;
  return convertFileSrc(base + relative);
}

/** The library media URL rule: the display address, or the reference unchanged when none can be made. */
export function resolveLibraryMediaUrl(packId: string, reference: string): string {
  const host = hostApi();
  const url = buildLibraryMediaUrl(libraryAppDataPath, host && ((path: string) => host.convertFileSrc(path)), packId, reference);
  return url ?? reference;
}

/** The default file name of an exported package. */
export function exportFileName(name: string | undefined, id: string): string {
  const base = (name || id || '').toLowerCase().replace(/[^a-z0-9\s-]/g, '').replace(/\s+/g, '-');
  return `${base}.qvquiz`;
}

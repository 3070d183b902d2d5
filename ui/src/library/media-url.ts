// Media references of stored packs: the stored form of a reference, and the display address of a
// library file inside the desktop host (its local-file address under the data folder).
import { hostApi } from '../host/index';

let libraryAppDataPath: string | undefined;

/** Set by the file-system store once the host has named the local data folder. */
export function setLibraryAppDataPath(path: string | undefined): void {
  libraryAppDataPath = path || undefined;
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

type MediaKind = 'picture' | 'audio';

const DATA_TYPES: Record<MediaKind, RegExp> = {
  picture: /^data:(?:image\/[a-z0-9.+-]+|application\/octet-stream)[;,]/i,
  audio: /^data:(?:audio\/[a-z0-9.+-]+|application\/octet-stream)[;,]/i,
};

/** True for a path whose decoded segments are all plain names (no empty, "." or ".." segment). */
function plainSegments(path: string): boolean {
  let decoded: string;
  try {
    decoded = decodeURIComponent(path);
  } catch {
    return false;
  }
  // eslint-disable-next-line no-control-regex
  if (/[\\\u0000-\u001f\u007f?#]/.test(decoded)) return false;
  return decoded.split('/').every((segment) => segment !== '' && segment !== '.' && segment !== '..');
}

function sameOriginBlob(address: string): boolean {
  try {
    return new URL(address).origin === window.location.origin;
  } catch {
    return false;
  }
}

/** An asset-scheme address of a file in the local data folder (when the folder is known). */
function libraryAsset(address: string): boolean {
  const prefix = 'asset://localhost/';
  if (!address.startsWith(prefix)) return false;
  const encoded = address.slice(prefix.length);
  if (encoded === '' || /[?#]/.test(encoded)) return false;
  let path: string;
  try {
    path = decodeURIComponent(encoded);
  } catch {
    return false;
  }
  if (!path.startsWith('/')) return false;
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f]/.test(path) || path.slice(1).split('/').some((p) => p === '' || p === '.' || p === '..')) return false;
  if (!libraryAppDataPath) return true;
  const base = libraryAppDataPath.endsWith('/') ? libraryAppDataPath : `${libraryAppDataPath}/`;
  return path.startsWith(base);
}

/**
 * The one rule for what a pack's picture or clip may load: a file of the pack itself (its library
 * address in the data folder, or a resource of the app under "assets/"), a data: URI of the right
 * kind, or the studio's own in-memory preview. Anything else (web and file addresses, scripts,
 * addresses of another host) answers null, so the caller shows its fallback and no request is made.
 */
export function packMediaUrl(address: unknown, kind: MediaKind): string | null {
  if (typeof address !== 'string' || address === '') return null;
  // Refuse anything a URL parser would read differently from how it looks (blanks, controls).
  // eslint-disable-next-line no-control-regex
  if (/^[\s\u0000-\u001f]|[\s\u0000-\u001f]$|[\t\n\r]/.test(address)) return null;
  if (address.startsWith('data:')) return DATA_TYPES[kind].test(address) ? address : null;
  if (address.startsWith('blob:')) return sameOriginBlob(address) ? address : null;
  if (address.startsWith('asset:')) return libraryAsset(address) ? address : null;
  if (address.startsWith('assets/') && plainSegments(address)) return address;
  return null;
}

/** The default file name of an exported package. */
export function exportFileName(name: string | undefined, id: string): string {
  const base = (name || id || '').toLowerCase().replace(/[^a-z0-9\s-]/g, '').replace(/\s+/g, '-');
  return `${base}.qvquiz`;
}

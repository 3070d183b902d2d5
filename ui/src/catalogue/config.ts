// The pack service base URL as a page setting. Something that ran before the UI logic (the host,
// a test, a page that embeds the UI) may have set `QV_SERVER_URL`; otherwise it is the vendor's.
const VENDOR_SERVER_URL = 'https://packs.quorvane.com';

if (typeof window !== 'undefined' && typeof window.QV_SERVER_URL !== 'string') {
  window.QV_SERVER_URL = VENDOR_SERVER_URL;
}

/**
 * Every trailing "/" removed, as the host does with the same setting: with only one removed, a
 * base ending in "//" would ask for "//api/..." while the host's downloads still worked.
 */
export function trimBaseUrl(value: string): string {
  return value.replace(/\/+$/, '');
}

/** The setting, read anew on every call. */
export function serverBaseUrl(): string {
  return trimBaseUrl(typeof window !== 'undefined' && typeof window.QV_SERVER_URL === 'string'
    ? window.QV_SERVER_URL : VENDOR_SERVER_URL);
}

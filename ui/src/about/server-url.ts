// The pack service base address: the page setting QV_SERVER_URL when something set it before the
// UI loaded, otherwise the vendor's service; one trailing "/" is dropped.
const DEFAULT_SERVER_URL = 'https://packs.quorvane.com';

export function packServiceUrl(): string {
  const configured = window.QV_SERVER_URL;
  const base = typeof configured === 'string' && configured.trim() !== '' ? configured.trim() : DEFAULT_SERVER_URL;
  return base.endsWith('/') ? base.slice(0, -1) : base;
}

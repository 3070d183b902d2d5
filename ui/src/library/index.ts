// The library area: the built-in table, the stores, the one library service, pack media
// addresses, cover pictures and the active pack.
export { quizStorage } from './storage';
export { BrowserStorageDriver } from './browser-driver';
export { MSG_EXPORT_DESKTOP_ONLY, MSG_READONLY, isBundledId } from './storage-manager';
export { packMediaUrl, resolveLibraryMediaUrl, sanitizeRelativeMediaPath } from './media-url';
export { getCoverArtUrl } from './cover-art';
export { ActivePack, activePackFollowers, activePackId, loadActivePack, loadQuizPackById } from './active-pack';
export type { HandedOverPack } from './active-pack';

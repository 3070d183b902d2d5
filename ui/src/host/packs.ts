// Official pack downloads through the host: the verified download and its progress event.
import { hostListen } from './bridge';
import { invokeCommand } from './commands';

const PACK_DOWNLOAD_PROGRESS = 'pack-download-progress';

/** Sent at most ten times a second while a download runs, and once at its end. */
export interface PackDownloadProgress {
  packId: string;
  receivedBytes: number;
  totalBytes: number | null;
}

/** Downloads and verifies a pack's package; answers the absolute path of the verified file. */
export function downloadOwnedPack(packId: string): Promise<string> {
  return invokeCommand('download_owned_pack', { packId });
}

export function onPackDownloadProgress(handler: (progress: PackDownloadProgress) => void): () => void {
  return hostListen<PackDownloadProgress>(PACK_DOWNLOAD_PROGRESS, (payload) => {
    if (payload && typeof payload === 'object' && typeof payload.packId === 'string') handler(payload);
  });
}

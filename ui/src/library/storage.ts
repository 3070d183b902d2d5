// The single library service of the page, over the driver chosen once: the file-system store when
// the desktop host is present, the browser store otherwise.
import { isHostPresent } from '../host/index';
import { BrowserStorageDriver } from './browser-driver';
import type { StorageDriver } from './driver';
import { NativeFsStorageDriver } from './native-fs-driver';
import { StorageManager } from './storage-manager';

export function chooseDriver(): StorageDriver {
  return isHostPresent() ? new NativeFsStorageDriver() : new BrowserStorageDriver();
}

export const quizStorage = new StorageManager(chooseDriver);

// The single library service of the page, over the driver chosen once: the file-system store when
// the desktop host's services are present, the browser store otherwise.
import { provider, publish } from '../globals';
import { BrowserStorageDriver } from './browser-driver';
import type { StorageDriver } from './driver';
import { StorageManager } from './storage-manager';

type DriverClass = new () => StorageDriver;

export function chooseDriver(): StorageDriver {
  if (provider<unknown>('QuorvaneHost')) {
    const Native = provider<DriverClass>('NativeFsStorageDriver');
    if (typeof Native === 'function') return new Native();
    console.error('NativeFsStorageDriver is missing from this build; packs are kept in browser storage instead.');
  }
  return new BrowserStorageDriver();
}

export const quizStorage = new StorageManager(chooseDriver);

declare global {
  interface Window {
    quizStorage: StorageManager;
    StorageManager: typeof StorageManager;
    BrowserStorageDriver: typeof BrowserStorageDriver;
  }
}

publish({ quizStorage, StorageManager, BrowserStorageDriver });

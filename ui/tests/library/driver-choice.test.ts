import { afterEach, describe, expect, it } from 'vitest';
import type { QuorvaneHostApi } from '../../src/host/bridge';
import { BrowserStorageDriver } from '../../src/library/browser-driver';
import { NativeFsStorageDriver } from '../../src/library/native-fs-driver';
import { chooseDriver } from '../../src/library/storage';

afterEach(() => {
  delete window.QuorvaneHost;
});

describe('driver choice', () => {
  it('uses the browser store without the desktop host', () => {
    expect(chooseDriver()).toBeInstanceOf(BrowserStorageDriver);
  });

  it('uses the file-system store inside the desktop host', () => {
    window.QuorvaneHost = { invoke: async () => null } as unknown as QuorvaneHostApi;
    expect(chooseDriver()).toBeInstanceOf(NativeFsStorageDriver);
  });
});

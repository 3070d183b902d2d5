import { afterEach, describe, expect, it, vi } from 'vitest';
import { BrowserStorageDriver } from '../../src/library/browser-driver';
import { chooseDriver } from '../../src/library/storage';
import { FakeDriver } from './fixtures';

const w = window as unknown as Record<string, unknown>;

afterEach(() => {
  delete w.QuorvaneHost;
  delete w.NativeFsStorageDriver;
  vi.restoreAllMocks();
});

describe('driver choice', () => {
  it('uses the browser store without the desktop host, even when the native class is present', () => {
    w.NativeFsStorageDriver = FakeDriver;
    expect(chooseDriver()).toBeInstanceOf(BrowserStorageDriver);
  });

  it('uses the file-system store inside the desktop host', () => {
    w.QuorvaneHost = {};
    w.NativeFsStorageDriver = FakeDriver;
    expect(chooseDriver()).toBeInstanceOf(FakeDriver);
  });

  it('falls back to the browser store, loudly, when the host is present but its driver is not', () => {
    w.QuorvaneHost = {};
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(chooseDriver()).toBeInstanceOf(BrowserStorageDriver);
    expect(log).toHaveBeenCalledOnce();
  });
});

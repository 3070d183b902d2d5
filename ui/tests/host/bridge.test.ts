import { afterEach, describe, expect, it, vi } from 'vitest';
import { HOST_ABSENT, convertFileSrc, hostFs, hostListen, invokeCommand, isHostPresent } from '../../src/host/bridge';
import type { QuorvaneHostApi } from '../../src/host/bridge';

function installFakeHost() {
  const handlers = new Map<string, Set<(e: unknown) => void>>();
  const invoke = vi.fn(async (name: string) => {
    if (name === 'get_cli_args') throw 'The command get_cli_args does not exist.';
    if (name === 'fs.readTextFile') return 'text';
    if (name === 'fs.readFile') return 'AAEC';
    return ['file:///a%20b.qvquiz'];
  });
  const host = {
    invoke,
    listen: (event: string, h: (e: unknown) => void) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(h);
      return () => handlers.get(event)!.delete(h);
    },
    convertFileSrc: (p: string) => 'asset://localhost/' + encodeURIComponent(p),
    window: { label: 'main' },
  };
  window.QuorvaneHost = host as unknown as QuorvaneHostApi;
  const emit = (event: string, payload: unknown) =>
    handlers.get(event)?.forEach((h) => h({ event, payload, windowLabel: 'main' }));
  return { invoke, emit, host };
}

afterEach(() => {
  delete window.QuorvaneHost;
});

describe('host bridge wrapper', () => {
  it('reports the host absent in a plain browser and rejects with one sentence', async () => {
    expect(isHostPresent()).toBe(false);
    await expect(invokeCommand('get_opened_urls', {})).rejects.toBe(HOST_ABSENT);
    await expect(hostFs.readTextFile('/x')).rejects.toBe(HOST_ABSENT);
    expect(hostListen('drop', () => {})).toBeTypeOf('function');
    expect(convertFileSrc('/d/a b.png')).toBe('asset://localhost/%2Fd%2Fa%20b.png');
  });

  it('passes commands through and keeps the host sentence as the rejection value', async () => {
    const { invoke } = installFakeHost();
    expect(isHostPresent()).toBe(true);
    await expect(invokeCommand('get_opened_urls', {})).resolves.toEqual(['file:///a%20b.qvquiz']);
    expect(invoke).toHaveBeenCalledWith('get_opened_urls', {});
    await expect(invokeCommand('get_cli_args', {})).rejects.toBe('The command get_cli_args does not exist.');
    await expect(hostFs.readTextFile('/x')).resolves.toBe('text');
    // Optional arguments left out are not sent; bytes come back decoded.
    expect(invoke).toHaveBeenLastCalledWith('fs.readTextFile', { path: '/x' });
    await expect(hostFs.readFile('/b', { baseDir: 'appLocalData' })).resolves.toEqual(new Uint8Array([0, 1, 2]));
    expect(invoke).toHaveBeenLastCalledWith('fs.readFile', { path: '/b', baseDir: 'appLocalData' });
  });

  it('hands listeners the payload until they unlisten', () => {
    const { emit } = installFakeHost();
    const seen: unknown[] = [];
    const off = hostListen<string[]>('open-file-deep-link', (urls) => seen.push(urls));
    emit('open-file-deep-link', ['file:///a']);
    off();
    emit('open-file-deep-link', ['file:///b']);
    expect(seen).toEqual([['file:///a']]);
  });
});

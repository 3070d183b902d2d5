// Web Storage and IndexedDB of the app survive a restart.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { Display, launchApp, startDisplay, tempDir } from './harness';

let display: Display;

beforeAll(async () => {
  display = await startDisplay();
});

afterAll(async () => {
  await display?.stop();
});

const idb = `
  const [write] = arguments;
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open('QvRestartCheck', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('kv');
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  const tx = db.transaction('kv', write ? 'readwrite' : 'readonly');
  const store = tx.objectStore('kv');
  const result = await new Promise((resolve, reject) => {
    const req = write ? store.put('kept', 'pack') : store.get('pack');
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  await new Promise((resolve) => { tx.oncomplete = resolve; });
  db.close();
  return result === undefined ? null : result;`;

it('keeps Web Storage and IndexedDB across a restart', async () => {
  const dataHome = tempDir('qv-data-');
  const home = tempDir('qv-home-');
  const first = await launchApp({ display: display.display, dataHome, home });
  try {
    await first.session.execute(`localStorage.setItem('triviaNight.activePackId', 'music')`);
    await first.session.run(idb, [true]);
  } finally {
    await first.close();
  }
  const second = await launchApp({ display: display.display, dataHome, home });
  try {
    expect(await second.session.execute(`return localStorage.getItem('triviaNight.activePackId')`)).toBe('music');
    expect(await second.session.run(idb, [false])).toBe('kept');
  } finally {
    await second.close();
  }
});

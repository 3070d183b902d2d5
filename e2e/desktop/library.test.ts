// The file-system library inside the real app: saves land on disk in the library layout, stored
// media load through the asset scheme, packages export and install natively, and the packs of the
// browser store move over once at start-up.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { Display, launchApp, startDisplay, tempDir, waitFor } from './harness';

let display: Display;

beforeAll(async () => {
  display = await startDisplay();
});

afterAll(async () => {
  await display?.stop();
});

const libraryReady = `return !!(window.quizStorage && await window.quizStorage.listQuizzes())`;

it('saves, shows, exports and installs packs through the host', async () => {
  const dataHome = tempDir('qv-data-');
  const app = await launchApp({ display: display.display, dataHome, home: tempDir('qv-home-') });
  try {
    const s = app.session;
    await waitFor('the library', () => s.run<boolean>(libraryReady));
    await s.run(`
      await window.quizStorage.saveQuiz('custom-1', { name: 'Desk Pack', questions: [
        { round: 1, type: 'image', question: 'Which?', answer: 'This', media: '',
          _tempFile: { name: 'My Pic (1).png', bytes: new Uint8Array([137, 80, 78, 71]) } }] });`);
    const folder = path.join(dataHome, 'com.quorvane.host', 'quizzes', 'custom-1');
    expect(fs.readFileSync(path.join(folder, 'media', 'My_Pic__1_.png'))).toEqual(Buffer.from([137, 80, 78, 71]));
    expect(JSON.parse(fs.readFileSync(path.join(folder, 'quiz.json'), 'utf8')).questions[0].media).toBe('media/My_Pic__1_.png');

    const shown = await s.run<{ url: string; bytes: number[] }>(`
      const pack = await window.quizStorage.getQuiz('custom-1');
      const url = pack.questions[0].resolvedMedia;
      const bytes = Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer()));
      return { url, bytes };`);
    expect(shown.url.startsWith('asset://localhost/')).toBe(true);
    expect(shown.bytes).toEqual([137, 80, 78, 71]);

    const target = path.join(dataHome, 'com.quorvane.host', 'out.qvquiz');
    expect((await s.invoke('library.export', { id: 'custom-1', path: target })).ok).toBe(true);
    const opened = await s.invoke<{ handle: string; name: string; id: string }>('package.open', { path: target });
    expect(opened.value).toMatchObject({ name: 'Desk Pack', id: 'custom-1' });
    const id = await s.run<string>(`return window.quizStorage.saveQVQuizFromFiles(null, { handle: arguments[0] }, null, {})`,
      [opened.value!.handle]);
    expect(id.startsWith('custom-1-imported-')).toBe(true);
    const listed = await s.run<string[]>(`return Object.keys(await window.quizStorage.listQuizzes())`);
    expect(listed).toEqual(expect.arrayContaining(['custom-1', id]));
    const refused = await s.invoke('library.export', { id: 'custom-1', path: '/etc/out.qvquiz' });
    expect(refused.ok).toBe(false);
  } finally {
    await app.close();
  }
});

it('moves the packs of the browser store over once, media included', async () => {
  const dataHome = tempDir('qv-data-');
  const home = tempDir('qv-home-');
  const first = await launchApp({ display: display.display, dataHome, home });
  try {
    await waitFor('the library', () => first.session.run<boolean>(libraryReady));
    await first.session.run(`
      const browser = new window.BrowserStorageDriver();
      await browser.init();
      await browser.saveQuiz('custom-7', { name: 'From Browser', questions: [
        { round: 1, type: 'image', question: 'q', answer: 'a', media: '',
          _tempFile: { name: 'dot.png', bytes: new Uint8Array([1, 2, 3]) } }] });
      localStorage.removeItem('triviaNight.nativeMigrated');`);
  } finally {
    await first.close();
  }
  const second = await launchApp({ display: display.display, dataHome, home });
  try {
    await waitFor('the migrated pack', () =>
      second.session.run<boolean>(`return !!(await window.quizStorage.listQuizzes())['custom-7']`));
    const media = fs.readdirSync(path.join(dataHome, 'com.quorvane.host', 'quizzes', 'custom-7', 'media'));
    expect(media).toHaveLength(1);
    expect(fs.readFileSync(path.join(dataHome, 'com.quorvane.host', 'quizzes', 'custom-7', 'media', media[0]!)))
      .toEqual(Buffer.from([1, 2, 3]));
    expect(await second.session.execute(`return localStorage.getItem('triviaNight.nativeMigrated')`)).toBe('v1');
  } finally {
    await second.close();
  }
});

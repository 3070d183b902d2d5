import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../src/shell/toast', async () => (await import('./world')).toastModule);
vi.mock('../../src/library/storage', async () => (await import('./world')).storageModule);

import { answerDuplicate, pendingImport } from '../../src/import/flow';
import { bindOpenedFiles, coldStartOpen, handleOpenedBatch, onDrop, resetOpenedFiles } from '../../src/import/opened';
import { firstImportable, keepBothName, pathFromOpenedAddress } from '../../src/import/paths';
import { AppRouter } from '../../src/shell/router';
import { DIALOG_PAGE, SHEET, makeWorld, settle, type World } from './world';

let w: World;
const names = () => w.saves.map((s) => (s.data as { name: string }).name);

beforeEach(async () => {
  if (pendingImport()) await answerDuplicate('cancel');
  document.body.innerHTML = DIALOG_PAGE;
  w = makeWorld();
  resetOpenedFiles();
  w.files['/home/u/Pub Night.csv'] = SHEET;
  w.files['/home/u/Quiz #3?.csv'] = SHEET;
});

describe('addresses', () => {
  it.each([
    ['file:///home/u/Pub%20Night.csv', '/home/u/Pub Night.csv'],
    ['file:///home/u/Quiz%20%233%3F.csv', '/home/u/Quiz #3?.csv'],
    ['file:///home/u/caf%C3%A9.csv', '/home/u/café.csv'],
    ['/home/u/plain path.csv', '/home/u/plain path.csv'],
    ['file:///home/u/bad%E0%A4.csv', null],
  ])('%s names %s', (address, path) => {
    expect(pathFromOpenedAddress(address)).toBe(path);
  });

  it.each([
    [['file:///a.QVQUIZ', 'file:///b.txt', 'file:///c.csv', 'file:///d.qvquiz'], 'file:///c.csv'],
    [['file:///a.CSV', 'file:///b.Qvquiz'], undefined],
    [[], undefined],
    ['file:///a.csv', undefined],
  ])('the first importable of %j is %s', (list, first) => {
    expect(firstImportable(list)).toBe(first);
  });

  it.each([
    [[], 'Quiz (Copy 01)'],
    [['quiz (copy 01)'], 'Quiz (Copy 02)'],
    [['Quiz (Copy 01)', 'Quiz (Copy 02)', 'Quiz (Copy 03)', 'Quiz (Copy 04)', 'Quiz (Copy 05)', 'Quiz (Copy 06)',
      'Quiz (Copy 07)', 'Quiz (Copy 08)', 'Quiz (Copy 09)'], 'Quiz (Copy 10)'],
    [['Quiz (Copy 02)'], 'Quiz (Copy 01)'],
  ])('Keep Both beside %j is %s', (taken, name) => {
    expect(keepBothName('Quiz', taken)).toBe(name);
  });
});

describe('opened from the operating system', () => {
  it('imports the decoded path of the first importable address and ignores upper-case endings', async () => {
    await handleOpenedBatch(['file:///home/u/Other.CSV', 'file:///home/u/Pub%20Night.csv']);
    await handleOpenedBatch(['file:///home/u/Quiz.QVQUIZ']);
    await handleOpenedBatch([]);
    expect(names()).toEqual(['Pub Night']);
    expect(w.alerts).toEqual([]);
  });

  it('keeps reserved characters of a real file name', async () => {
    await handleOpenedBatch(['file:///home/u/Quiz%20%233%3F.csv']);
    expect(names()).toEqual(['Quiz #3?']);
  });

  it('a cold-start document brought by the event and then by the list is imported once', async () => {
    const url = 'file:///home/u/Pub%20Night.csv';
    w.invoke.mockImplementationOnce(async () => [url]);
    const byEvent = handleOpenedBatch([url]);
    await coldStartOpen();
    await byEvent;
    await settle();
    expect([names(), w.alerts, pendingImport()]).toEqual([['Pub Night'], [], null]);
    // Opened again later by the user: imported again, so the duplicate dialog asks.
    await handleOpenedBatch([url]);
    expect(pendingImport()?.name).toBe('Pub Night');
  });

  it('asks for get_opened_urls and get_cli_args once each and only logs the refusal', async () => {
    w.invoke.mockImplementationOnce(async () => ['file:///home/u/Pub%20Night.csv']);
    await bindOpenedFiles();
    await bindOpenedFiles();
    const asked = w.invoke.mock.calls.map(([name]) => name).filter((n) => n.startsWith('get_'));
    expect(asked).toEqual(['get_opened_urls', 'get_cli_args']);
    expect([names(), w.alerts]).toEqual([['Pub Night'], []]);
    expect(Object.keys(w.listeners).sort()).toEqual(['drag-enter', 'drag-leave', 'drop', 'open-file-deep-link']);
  });

  it('waits for the start-up to finish before importing a file opened meanwhile', async () => {
    delete document.documentElement.dataset.startup;
    const running = handleOpenedBatch(['file:///home/u/Pub%20Night.csv']);
    await settle();
    expect(w.toasts).toEqual([]);
    document.documentElement.dataset.startup = 'ready';
    await running;
    expect(names()).toEqual(['Pub Night']);
  });

  it('takes the first importable command-line argument unchanged when there is more than one', async () => {
    w.invoke.mockImplementationOnce(async () => []).mockImplementationOnce(async () => ['quorvane-trivia', '/home/u/Pub Night.csv']);
    await coldStartOpen();
    expect(names()).toEqual(['Pub Night']);
  });
});

describe('dropping files', () => {
  const overlay = () => document.getElementById('dropzoneOverlay')!;

  it.each([['setup', false], ['home', true], ['question', true]])('a drag over %s shows the overlay: %s', async (screen, hidden) => {
    AppRouter.activeScreen = screen;
    await bindOpenedFiles();
    w.listeners['drag-enter']({});
    expect(overlay().hidden).toBe(hidden);
    expect(overlay().textContent!.replace(/\s+/g, ' ').trim()).toBe('📦 Drop .qvquiz package here to import!');
    w.listeners['drag-leave']({});
    expect(overlay().hidden).toBe(true);
  });

  it('imports only the first of three dropped files on any screen and hides the overlay', async () => {
    w.files['/d/Two.csv'] = SHEET;
    overlay().hidden = false;
    await onDrop({ paths: ['/home/u/Pub Night.csv', '/d/Two.csv', '/d/Three.csv'] });
    await onDrop({ paths: [] });
    expect([names(), overlay().hidden]).toEqual([['Pub Night'], true]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../src/shell/toast', async () => (await import('./world')).toastModule);
vi.mock('../../src/library/storage', async () => (await import('./world')).storageModule);

import {
  answerDuplicate, bindImportDialog, importAndSelectPack, installOfficialPackage, pendingImport, triggerImportFlow,
} from '../../src/import/flow';
import { readSheetFile } from '../../src/model/csv';
import { DIALOG_PAGE, MEDIA_SHEET, SHEET, makeWorld, settle, type World } from './world';

let w: World;
const overlay = () => document.getElementById('duplicateModalOverlay')!;
const click = (id: string) => (document.getElementById(id) as HTMLButtonElement).click();

beforeEach(() => {
  document.body.innerHTML = DIALOG_PAGE;
  w = makeWorld();
  bindImportDialog();
});

afterEach(async () => {
  // No case leaves an import waiting for the next one.
  if (pendingImport()) await answerDuplicate('cancel');
  vi.useRealTimers();
});

describe('importing a sheet', () => {
  it('saves a new pack under a custom id with exactly name, questions and theme, loads it and says so', async () => {
    w.files['/home/q/My-Pub-Quiz.csv'] = SHEET;
    await importAndSelectPack('/home/q/My-Pub-Quiz.csv');
    expect(w.alerts).toEqual([]);
    expect(w.saves).toHaveLength(1);
    const [{ id, data }] = w.saves;
    expect(id).toMatch(/^custom-\d+$/);
    expect(data).toEqual({
      name: 'My Pub Quiz', theme: 'quorvane-classic',
      questions: [{ round: 1, type: 'text', question: 'Capital of France?', answer: 'Paris', media: '' }],
    });
    expect(w.changes).toEqual([`saved:${id}`]);
    expect(w.loaded).toEqual([id]);
    expect(w.toasts).toEqual(['Parsing My-Pub-Quiz.csv...', '"My Pub Quiz" imported successfully.']);
  });

  it('takes the file name after a Windows separator and drops any letter case of ".csv"', async () => {
    w.files['C:\\Quiz\\Night-Two.CSV'] = SHEET;
    await importAndSelectPack('C:\\Quiz\\Night-Two.CSV');
    expect(w.toasts[0]).toBe('Parsing Night-Two.CSV...');
    expect((w.saves[0].data as { name: string }).name).toBe('Night Two');
  });

  it('never reuses an id that is already in the library', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    w.entries['custom-1700000000000'] = { id: 'custom-1700000000000', name: 'Older', source: 'local' } as never;
    w.files['/a.csv'] = SHEET;
    w.files['/b.csv'] = SHEET;
    await importAndSelectPack('/a.csv');
    await importAndSelectPack('/b.csv');
    const ids = w.saves.map((s) => s.id);
    expect(new Set([...ids, 'custom-1700000000000']).size).toBe(3);
    vi.restoreAllMocks();
  });
});

describe('sheet encodings', () => {
  const CAFE = 'round,type,question,answer,media\n1,text,Where do you drink espresso?,Café,\n';
  const utf16 = (text: string, bigEndian: boolean) => {
    const out = new Uint8Array(2 + text.length * 2);
    out.set(bigEndian ? [0xfe, 0xff] : [0xff, 0xfe]);
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      out.set(bigEndian ? [c >> 8, c & 0xff] : [c & 0xff, c >> 8], 2 + i * 2);
    }
    return out;
  };
  const latin1 = Uint8Array.from(CAFE, (ch) => ch.charCodeAt(0));

  it.each([
    ['UTF-8', new TextEncoder().encode(CAFE)],
    ['UTF-8 with its byte order mark', new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode(CAFE)])],
    ['UTF-16 little endian with its mark', utf16(CAFE, false)],
    ['UTF-16 big endian with its mark', utf16(CAFE, true)],
  ])('reads %s', async (_, bytes) => {
    w.files['/s/Cafe.csv'] = bytes;
    await importAndSelectPack('/s/Cafe.csv');
    expect(w.alerts).toEqual([]);
    expect((w.saves[0].data as { questions: unknown[] }).questions).toEqual(
      [{ round: 1, type: 'text', question: 'Where do you drink espresso?', answer: 'Café', media: '' }]);
  });

  it.each([
    ['Latin-1', latin1],
    ['UTF-16 without its mark', utf16(CAFE, false).slice(2)],
    ['UTF-16 cut in the middle of a character', utf16(CAFE, false).slice(0, -1)],
  ])('refuses %s with one sentence and imports nothing', async (_, bytes) => {
    w.files['/s/Cafe.csv'] = bytes;
    await importAndSelectPack('/s/Cafe.csv');
    expect(w.alerts).toEqual(['Import failed: The CSV file is not UTF-8 text: save it as "CSV UTF-8" and import it again.']);
    expect(w.saves).toEqual([]);
  });

  it('reads a picked browser file by the same rule', async () => {
    expect(await readSheetFile(new Blob([utf16(CAFE, true)]))).toBe(CAFE);
    await expect(readSheetFile(new Blob([latin1]))).rejects.toThrow('not UTF-8 text');
  });
});

describe('refusals', () => {
  it.each([
    ['an unsupported extension', '/x/pack.zip', 'Import failed: Unsupported file type. Please use .qvquiz or .csv'],
    ['a file that cannot be read', '/x/gone.csv', 'Import failed: Could not read the file /x/gone.csv: no such file or directory.'],
    ['a sheet with a bad row', '/x/bad.csv', 'Import failed: Row 2: invalid type "essay".'],
    ['a built-in name in another letter case', '/x/family fun.csv', 'Import failed: Official Quorvane packs cannot be imported as editable copies or replaced.'],
    ['a package that is no archive', '/x/broken.qvquiz', 'Import failed: The file is not a valid ZIP archive.'],
    ['a package whose manifest id is a built-in id', '/x/mine.qvquiz', 'Import failed: Official Quorvane packs cannot be imported as editable copies or replaced.'],
    ['a package named like a built-in pack', '/x/showcase.QVQUIZ', 'Import failed: Official Quorvane packs cannot be imported as editable copies or replaced.'],
    ['a sheet naming media that is not there', '/x/media.csv', 'Save failed: Referenced media file is missing: media/owl.png'],
  ])('%s', async (_, path, message) => {
    w.files['/x/bad.csv'] = 'round,type,question,answer,media\n1,essay,Q,A,\n';
    w.files['/x/family fun.csv'] = SHEET;
    w.files['/x/media.csv'] = MEDIA_SHEET;
    w.packages['/x/mine.qvquiz'] = { name: 'Mine', id: 'default' };
    w.packages['/x/showcase.QVQUIZ'] = { name: 'quorvane-showcase', id: 'elsewhere' };
    await importAndSelectPack(path);
    await settle();
    expect(w.alerts).toEqual([message]);
    expect(w.saves).toEqual([]);
    expect(w.loaded).toEqual([]);
    expect(pendingImport()).toBeNull();
    // Every package that was opened is released again.
    const answers = await Promise.all(w.invoke.mock.results.map((r) => Promise.resolve(r.value).catch(() => null)));
    expect(w.discarded).toEqual(answers.filter((a) => a?.handle).map((a) => a.handle));
  });

  it('refuses an official download named like a built-in pack', async () => {
    w.packages['/dl/pack.qvquiz'] = { name: 'Classic-Pub-Trivia', id: 'classic-pub-trivia' };
    await importAndSelectPack('/dl/pack.qvquiz', { official: true });
    expect(w.alerts).toEqual(['Import failed: Official Quorvane packs cannot be imported as editable copies or replaced.']);
  });
});

describe('packages', () => {
  it('installs from the native handle under the manifest id with the shown name', async () => {
    w.packages['/p/spidey.qvquiz'] = { name: 'Spider-Man Quiz', id: 'spidey' };
    await importAndSelectPack('/p/spidey.qvquiz');
    expect(w.saves).toEqual([{ id: null, data: null, files: { handle: 'pkg-1' }, name: 'Spider Man Quiz', options: { official: false } }]);
    expect(w.loaded).toEqual(['spidey']);
    expect(w.toasts.at(-1)).toBe('"Spider Man Quiz" imported successfully.');
  });

  it('finds the duplicate of an official download by id, not by name, and replaces it as official', async () => {
    w.entries['night-pack'] = { id: 'night-pack', name: 'Old Title', source: 'official', isReadonly: true } as never;
    w.entries['custom-1'] = { id: 'custom-1', name: 'Night Pack', source: 'local' } as never;
    w.packages['/dl/night.qvquiz'] = { name: 'Night Pack', id: 'night-pack' };
    await importAndSelectPack('/dl/night.qvquiz', { official: true });
    expect(pendingImport()?.existingId).toBe('night-pack');
    click('duplicateReplaceBtn');
    await settle();
    expect(w.saves).toEqual([{ id: 'night-pack', data: null, files: { handle: 'pkg-1' }, name: 'Night Pack', options: { official: true } }]);
  });

  it('shows an installation failure after "Save failed: " and releases the package', async () => {
    w.installError = 'Missing required media file: media/a.png';
    w.packages['/p/a.qvquiz'] = { name: 'A', id: 'a' };
    await importAndSelectPack('/p/a.qvquiz');
    expect(w.alerts).toEqual(['Save failed: Missing required media file: media/a.png']);
    expect(w.discarded).toEqual(['pkg-1']);
  });
});

describe('the catalogue install', () => {
  const official = { id: 'night-pack', name: 'Night Pack', source: 'official', isReadonly: true, packVersion: '1.0.0' } as never;

  it.each<[string, () => void, { packId: string; replace?: boolean }, string]>([
    ['a package carrying another pack id', () => undefined, { packId: 'space-night' },
      'The downloaded package holds the pack "night-pack" instead of "space-night", so nothing was installed.'],
    ['an id already taken by the host\'s own pack', () => {
      w.entries['night-pack'] = { id: 'night-pack', name: 'Mine', source: 'local' } as never;
    }, { packId: 'night-pack', replace: true }, 'A pack with the id "night-pack" is already in your library.'],
    ['an official pack already there, when no update was asked for', () => {
      w.entries['night-pack'] = official;
    }, { packId: 'night-pack' }, 'A pack with the id "night-pack" is already in your library.'],
    ['a package the library refuses', () => { w.installError = 'Package too large: over 100 entries.'; },
      { packId: 'night-pack' }, 'Package too large: over 100 entries.'],
  ])('refuses %s with its own sentence, shows no alert and releases the package', async (_, arrange, install, sentence) => {
    w.packages['/dl/night.qvquiz'] = { name: 'Night Pack', id: 'night-pack' };
    arrange();
    await expect(installOfficialPackage('/dl/night.qvquiz', install)).rejects.toThrow(sentence);
    expect(w.alerts).toEqual([]);
    expect(pendingImport()).toBeNull();
    if (!w.installError) expect(w.saves).toEqual([]);
    expect(w.loaded).toEqual([]);
    expect(w.discarded).toEqual(['pkg-1']);
  });

  it('installs over the official pack of the same id for an update, with no dialog', async () => {
    w.entries['night-pack'] = official;
    w.packages['/dl/night.qvquiz'] = { name: 'Night Pack', id: 'night-pack' };
    await expect(installOfficialPackage('/dl/night.qvquiz', { packId: 'night-pack', replace: true })).resolves.toBe('night-pack');
    expect(pendingImport()).toBeNull();
    expect(w.alerts).toEqual([]);
    expect(w.saves).toEqual([{ id: 'night-pack', data: null, files: { handle: 'pkg-1' }, name: 'Night Pack', options: { official: true } }]);
    expect(w.loaded).toEqual(['night-pack']);
  });
});

describe('a large package', () => {
  it('keeps "Parsing …" shown while it is unpacked, and lets go of the toast once done', async () => {
    vi.useFakeTimers();
    let finish!: (v: unknown) => void;
    const open = w.invoke.getMockImplementation()!;
    w.invoke.mockImplementation((name: string, args?: Record<string, unknown>) =>
      name === 'package.open' ? new Promise((resolve) => { finish = resolve; }).then(() => open(name, args)) : open(name, args));
    w.packages['/p/Big.qvquiz'] = { name: 'Big', id: 'big' };
    const running = importAndSelectPack('/p/Big.qvquiz');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(document.getElementById('toast')!.textContent).toBe('Parsing Big.qvquiz...');
    expect(w.toasts.length).toBeGreaterThan(1);
    expect(new Set(w.toasts)).toEqual(new Set(['Parsing Big.qvquiz...']));
    finish(null);
    await running;
    const shown = w.toasts.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(w.toasts.length).toBe(shown);
    expect(w.toasts.at(-1)).toBe('"Big" imported successfully.');
  });
});

describe('the duplicate dialog', () => {
  const importAgain = async () => {
    w.files['/q/My-Pub-Quiz.csv'] = SHEET;
    await importAndSelectPack('/q/My-Pub-Quiz.csv');
  };

  it('opens naming the pack as plain text, focuses Cancel a moment later and ignores Escape and the backdrop', async () => {
    vi.useFakeTimers();
    w.entries['custom-9'] = { id: 'custom-9', name: '<b>x<b> & "y" Quiz', source: 'local' } as never;
    w.files['/q/<b>x<b> & "y"-Quiz.csv'] = SHEET;
    await importAndSelectPack('/q/<b>x<b> & "y"-Quiz.csv');
    expect(overlay().hidden).toBe(false);
    expect(document.getElementById('duplicatePackName')!.textContent).toBe('<b>x<b> & "y" Quiz');
    expect(overlay().querySelector('#duplicatePackName b')).toBeNull();
    expect(overlay().textContent!.replace(/\s+/g, ' ').trim()).toBe('Duplicate Pack Detected A quiz pack named <b>x<b> & "y" Quiz '
      + 'already exists in your library. How would you like to handle this? Replace Existing Keep Both Cancel');
    vi.advanceTimersByTime(10);
    expect(document.activeElement?.id).toBe('duplicateCancelBtn');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    overlay().click();
    expect(overlay().hidden).toBe(false);
    expect(w.toasts).toEqual(['Parsing <b>x<b> & "y"-Quiz.csv...']);
  });

  it('keeps keys to itself: nothing behind it hears them, and Tab cycles through its three buttons', async () => {
    vi.useFakeTimers();
    const behind: string[] = [];
    const listener = (e: KeyboardEvent) => behind.push(e.key);
    document.addEventListener('keydown', listener);
    await importAgain();
    await importAgain();
    vi.advanceTimersByTime(10);
    const key = (k: string, shiftKey = false) => document.activeElement!.dispatchEvent(
      new KeyboardEvent('keydown', { key: k, shiftKey, bubbles: true, cancelable: true }));
    const order: string[] = [];
    for (const [k, shift] of [['Tab', false], ['Tab', true], ['Tab', true], ['Tab', true]] as const) {
      key(k, shift);
      order.push(document.activeElement!.id);
    }
    key('ArrowRight');
    key(' ');
    key('Escape');
    document.removeEventListener('keydown', listener);
    expect(order).toEqual(['duplicateReplaceBtn', 'duplicateCancelBtn', 'duplicateKeepBothBtn', 'duplicateReplaceBtn']);
    expect([behind, overlay().hidden]).toEqual([[], false]);
  });

  it('Keep Both stores " (Copy 01)", then " (Copy 02)" against every name in any letter case', async () => {
    w.entries['custom-1'] = { id: 'custom-1', name: 'my pub quiz', source: 'local' } as never;
    await importAgain();
    click('duplicateKeepBothBtn');
    await settle();
    await importAgain();
    click('duplicateKeepBothBtn');
    await settle();
    expect(overlay().hidden).toBe(true);
    expect(w.saves.map((s) => (s.data as { name: string }).name)).toEqual(['My Pub Quiz (Copy 01)', 'My Pub Quiz (Copy 02)']);
    expect(w.saves.every((s) => /^custom-\d+$/.test(String(s.id)) && s.id !== 'custom-1')).toBe(true);
    expect(w.toasts.at(-1)).toBe('"My Pub Quiz (Copy 02)" imported successfully.');
  });

  it('Replace Existing saves the sheet over the duplicate with the import name', async () => {
    w.entries['custom-1'] = { id: 'custom-1', name: 'MY PUB QUIZ', source: 'local' } as never;
    await importAgain();
    click('duplicateReplaceBtn');
    await settle();
    expect(w.saves.map((s) => [s.id, (s.data as { name: string }).name])).toEqual([['custom-1', 'My Pub Quiz']]);
    expect(w.loaded).toEqual(['custom-1']);
  });

  it('Cancel leaves the library as it was, shows nothing and releases a package', async () => {
    w.entries['pkg'] = { id: 'pkg', name: 'Pack', source: 'local' } as never;
    w.packages['/p/pack.qvquiz'] = { name: 'Pack', id: 'pkg' };
    await importAndSelectPack('/p/pack.qvquiz');
    (document.getElementById('duplicateCancelBtn') as HTMLButtonElement).focus();
    click('duplicateCancelBtn');
    await settle();
    expect([w.saves, w.alerts, w.toasts.length, overlay().hidden, pendingImport()]).toEqual([[], [], 1, true, null]);
    expect(overlay().contains(document.activeElement)).toBe(false);
    expect(w.discarded).toEqual(['pkg-1']);
  });

  it('a second duplicate replaces the pending one and releases it; buttons do nothing with none pending', async () => {
    w.entries['pkg'] = { id: 'pkg', name: 'Pack', source: 'local' } as never;
    w.packages['/p/pack.qvquiz'] = { name: 'Pack', id: 'pkg' };
    await importAndSelectPack('/p/pack.qvquiz');
    await importAndSelectPack('/p/pack.qvquiz');
    expect(w.discarded).toEqual(['pkg-1']);
    expect(pendingImport()?.files).toEqual({ handle: 'pkg-2' });
    click('duplicateKeepBothBtn');
    click('duplicateKeepBothBtn');
    click('duplicateReplaceBtn');
    await settle();
    expect(w.saves).toHaveLength(1);
    expect(w.saves[0].name).toBe('Pack (Copy 01)');
  });
});

describe('the import buttons', () => {
  const labels = () => ['libraryImportPackBtn', 'studioImportPackBtn'].map((id) => document.getElementById(id)!.textContent);

  it('show the busy label while the dialog is open, import the chosen file and restore the label', async () => {
    let choose!: (path: string) => void;
    w.dialogAnswer = () => new Promise((resolve) => { choose = resolve; });
    w.files['/picked/Quiz-Night.CSV'] = SHEET;
    const running = triggerImportFlow();
    await settle();
    expect(labels()).toEqual(['⏳ Importing...', '⏳ Importing...']);
    expect(w.invoke).toHaveBeenCalledWith('dialog.open', {
      title: 'Import Quorvane Pack or CSV', filters: [{ name: 'Supported Files', extensions: ['qvquiz', 'csv'] }], multiple: false,
    });
    choose('/picked/Quiz-Night.CSV');
    await running;
    expect(labels()).toEqual(['📥 Import Pack', '📥 Import Pack']);
    expect(w.loaded).toHaveLength(1);
  });

  it.each([
    ['a cancelled dialog', async () => null, [] as string[]],
    ['a failing dialog', async () => { throw 'The dialog could not be shown.'; }, ['Import failed: The dialog could not be shown.']],
  ])('%s restores the labels', async (_, answer, toasts) => {
    w.dialogAnswer = answer as () => Promise<null>;
    await triggerImportFlow();
    expect(labels()).toEqual(['📥 Import Pack', '📥 Import Pack']);
    expect([w.toasts, w.alerts]).toEqual([toasts, []]);
  });

  it('only tell the user to use the desktop app in a plain browser', async () => {
    delete window.QuorvaneHost;
    await triggerImportFlow();
    expect(w.alerts).toEqual(['Importing requires the desktop app.']);
    expect(labels()).toEqual(['📥 Import Pack', '📥 Import Pack']);
  });
});

// Importing packs in the real app: a sheet opened at a cold start, documents handed over by a
// second launch to the running instance, the duplicate dialog's answers and the refusals.
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, DELIVERED, Display, appBinary, appEnv, launchApp, startDisplay, tempDir, waitFor } from './harness';

const SHEET = 'round,type,category,question,answer,media\n1,text,Geo,Capital of France?,Paris,\n2,text,Geo,Longest river?,Nile,\n';

let display: Display;
let app: App;
let home: string;
let dataHome: string;

function write(rel: string, text: string | Buffer): string {
  const file = path.join(home, rel);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  return file;
}

/** A package built by the pack tool from a manifest and a quiz document. */
function buildPackage(rel: string, manifest: object, quiz: object): string {
  const dir = tempDir('qv-pkg-');
  fs.writeFileSync(path.join(dir, 'manifest.json'), JSON.stringify(manifest));
  fs.writeFileSync(path.join(dir, 'quiz.json'), JSON.stringify(quiz));
  const out = path.join(home, rel);
  // zip, not the pack tool: the tool refuses to build some of the packages the app must refuse.
  execFileSync('zip', ['-q', '-j', out, path.join(dir, 'manifest.json'), path.join(dir, 'quiz.json')]);
  return out;
}

/** Opens documents the way a second launch from the file manager does: handed to the running app. */
async function openWithRunningApp(...files: string[]): Promise<void> {
  const second = spawn(appBinary, files, { env: appEnv(app.env), stdio: 'ignore' });
  const status = await new Promise<number | null>((resolve) => second.on('exit', (code) => resolve(code)));
  expect(status).toBe(0);
}

type Entry = { id: string; name: string; theme?: string; source: string };
const storedPacks = () => app.session.run<Entry[]>(`
  return Object.values(await quizStorage.listQuizzes()).filter((e) => e.source !== 'bundled')
    .map((e) => ({ id: e.id, name: e.name, theme: e.theme, source: e.source }));`);
const storedNames = async () => (await storedPacks()).map((e) => e.name);

/** The text of the blocking alert, once it shows; only the alert is asked meanwhile, so nothing dismisses it. */
async function acceptAlert(): Promise<string> {
  const text = await waitFor('the alert', () => app.session.command<string>('GET', '/alert/text'));
  await app.session.command('POST', '/alert/accept', {});
  return text;
}

const dialogName = () => app.session.execute<string | null>(`
  const o = document.getElementById('duplicateModalOverlay');
  return o.hidden ? null : document.getElementById('duplicatePackName').textContent;`);

async function press(id: string): Promise<void> {
  const el = await app.session.command<Record<string, string>>('POST', '/element', { using: 'css selector', value: `#${id}` });
  await app.session.command('POST', `/element/${Object.values(el)[0]}/click`, {});
}

beforeAll(async () => {
  display = await startDisplay();
  home = tempDir('qv-home-');
  write('packs/My-Pub-Quiz.csv', SHEET);
  // Named relative to the folder the app starts in, as a user would type it.
  dataHome = tempDir('qv-data-');
  app = await launchApp({ display: display.display, dataHome, home, cwd: home, files: ['packs/My-Pub-Quiz.csv'] });
});

afterAll(async () => {
  await app?.close();
  await display?.stop();
});

describe('importing into the real library', () => {
  it('imports a sheet opened at a cold start once, makes it active and says so', async () => {
    const s = app.session;
    await waitFor('the cold-start import', async () => (await storedNames()).includes('My Pub Quiz'));
    const [pack] = await storedPacks();
    expect(pack).toMatchObject({ name: 'My Pub Quiz', theme: 'quorvane-classic', source: 'local' });
    expect(pack.id).toMatch(/^custom-\d+$/);
    await waitFor('the active pack', async () => (await s.execute(`return localStorage.getItem('triviaNight.activePackId')`)) === pack.id);
    expect(await s.execute(`return document.getElementById('currentQuizName').textContent`)).toBe('My Pub Quiz');
    expect(await s.execute(`return document.getElementById('toast').textContent`)).toBe('"My Pub Quiz" imported successfully.');
    // Delivered by the host's list and again by the command line, whose relative path the host
    // made absolute: the page sees one file, so no duplicate dialog and one pack.
    expect((await s.invoke<string[]>('get_cli_args')).value!.at(-1)).toBe(path.join(home, 'packs/My-Pub-Quiz.csv'));
    expect([await dialogName(), await storedNames()]).toEqual([null, ['My Pub Quiz']]);
    expect(app.output()).not.toContain('CLI Args error');
  });

  it('asks about the same sheet handed over by a second launch: Keep Both twice, then Cancel', async () => {
    const sheet = path.join(home, 'packs/My-Pub-Quiz.csv');
    for (const expected of ['My Pub Quiz (Copy 01)', 'My Pub Quiz (Copy 02)']) {
      await openWithRunningApp(sheet);
      await waitFor('the duplicate dialog', async () => (await dialogName()) === 'My Pub Quiz');
      await waitFor('Cancel to take the focus', async () =>
        (await app.session.execute(`return document.activeElement && document.activeElement.id`)) === 'duplicateCancelBtn');
      await press('duplicateKeepBothBtn');
      await waitFor(expected, async () => (await storedNames()).includes(expected));
      expect(await dialogName()).toBeNull();
    }
    await openWithRunningApp(sheet);
    await waitFor('the duplicate dialog', async () => (await dialogName()) === 'My Pub Quiz');
    await press('duplicateCancelBtn');
    expect(await dialogName()).toBeNull();
    expect(await storedNames()).toEqual(['My Pub Quiz', 'My Pub Quiz (Copy 01)', 'My Pub Quiz (Copy 02)']);
  });

  it('installs a package under its manifest id and shows its name with blanks for hyphens', async () => {
    const pkg = buildPackage('Spidey.qvquiz', { formatVersion: 1, id: 'spidey', name: 'Spider-Man Quiz', type: 'qvquiz' },
      { name: 'Spider-Man Quiz', questions: [{ round: 1, type: 'text', question: 'Who is Peter Parker?', answer: 'Spider-Man', media: '' }] });
    await openWithRunningApp(pkg);
    await waitFor('the package', async () => (await storedPacks()).some((e) => e.id === 'spidey' && e.name === 'Spider Man Quiz'));
    await waitFor('the active pack', async () =>
      (await app.session.execute(`return localStorage.getItem('triviaNight.activePackId')`)) === 'spidey');
  });

  it.each([
    ['a package whose manifest id is "default"', () => buildPackage('Mine.qvquiz',
      { formatVersion: 1, id: 'default', name: 'Mine', type: 'qvquiz' }, { name: 'Mine', questions: [] }),
      'Import failed: Official Quorvane packs cannot be imported as editable copies or replaced.'],
    ['a sheet naming a media file', () => write('Owls.csv', 'round,type,question,answer,media\n1,image,What is this?,Owl,media/owl.png\n'),
      'Save failed: Referenced media file is missing: media/owl.png'],
    ['a Latin-1 sheet', () => write('Cafe.csv', Buffer.from('round,type,question,answer,media\n1,text,Drink?,Café,\n', 'latin1')),
      'Import failed: The CSV file is not UTF-8 text: save it as "CSV UTF-8" and import it again.'],
  ])('refuses %s with one alert and stores nothing', async (_, make, message) => {
    const before = await storedPacks();
    await openWithRunningApp(make());
    expect(await acceptAlert()).toBe(message);
    expect(await storedPacks()).toEqual(before);
  });

  it('reads a UTF-16 sheet with its byte order mark', async () => {
    const text = 'round,type,question,answer,media\n1,text,Where do you drink espresso?,Café,\n';
    await openWithRunningApp(write('Unicode-Night.csv', Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')])));
    await waitFor('the UTF-16 sheet', async () => (await storedNames()).includes('Unicode Night'));
    const answers = await app.session.run<string[]>(`
      const entry = Object.values(await quizStorage.listQuizzes()).find((e) => e.name === 'Unicode Night');
      return (await quizStorage.getQuiz(entry.id)).questions.map((q) => q.answer);`);
    expect(answers).toEqual(['Café']);
  });

  it('imports a path with a blank from the real path, and ignores an upper-case extension', async () => {
    const s = app.session;
    await s.execute(`window.__batches = []; QuorvaneHost.listen('open-file-deep-link', (e) => window.__batches.push(e.payload));`);
    const loud = write('LOUD.CSV', SHEET);
    const blank = write('My Packs/Night Two.csv', SHEET);
    await openWithRunningApp(loud);
    await openWithRunningApp(blank);
    await waitFor('Night Two', async () => (await storedNames()).includes('Night Two'));
    const batches = await s.execute<string[][]>('return window.__batches');
    expect(batches).toEqual([['file://' + loud], ['file://' + blank.replace('My Packs/Night Two', 'My%20Packs/Night%20Two')]]);
    // Handed over before the sheet that did import, yet never imported itself.
    expect(await storedNames()).not.toContain('LOUD');
  });

  it('unpacks a large official download off the window\'s thread: the window answers while the package opens', async () => {
    const dir = tempDir('qv-big-');
    fs.mkdirSync(path.join(dir, 'media'));
    fs.writeFileSync(path.join(dir, 'media', 'clip.wav'), crypto.randomBytes(40 * 1024 * 1024));
    fs.writeFileSync(path.join(dir, 'manifest.json'), JSON.stringify({ formatVersion: 1, id: 'big-night', name: 'Big Night', type: 'qvquiz' }));
    fs.writeFileSync(path.join(dir, 'quiz.json'), JSON.stringify({ name: 'Big Night',
      questions: [{ round: 1, type: 'music', question: 'Name the tune', answer: 'Noise', media: 'media/clip.wav' }] }));
    // Where the app keeps downloads, inside its own data folder.
    const pkg = path.join(dataHome, 'com.quorvane.host', 'pack-downloads', 'big.qvquiz');
    fs.mkdirSync(path.dirname(pkg), { recursive: true });
    execFileSync('zip', ['-q', '-r', pkg, 'manifest.json', 'quiz.json', 'media'], { cwd: dir });
    // The window answers a command of its own while the package is still being unpacked.
    const result = await app.session.run<{ settledFirst: boolean; toast: string }>(`
      let settled = false;
      const importing = importAndSelectPack(arguments[0], { official: true }).then(() => { settled = true; });
      await QuorvaneHost.invoke('window.list', {});
      const settledFirst = settled;
      const toast = document.getElementById('toast').textContent;
      await importing;
      return { settledFirst, toast };`, [pkg]);
    expect(result.toast).toBe('Parsing big.qvquiz...');
    expect(result.settledFirst).toBe(false);
    expect(await storedPacks()).toContainEqual(expect.objectContaining({ id: 'big-night', name: 'Big Night', source: 'official' }));
  });

  it('shows the drop overlay only over the setup screen and imports only the first of three dropped files', async () => {
    const s = app.session;
    const overlayShown = () => s.execute<boolean>(`return !document.getElementById('dropzoneOverlay').hidden`);
    const emit = (event: string, payload: unknown) => s.run(`${DELIVERED}
      await QuorvaneHost.event.emit(arguments[0], arguments[1]);
      await delivered();`, [event, payload]);
    await s.execute(`AppRouter.navigate('setup')`);
    await emit('drag-enter', {});
    expect(await overlayShown()).toBe(true);
    await emit('drag-leave', {});
    expect(await overlayShown()).toBe(false);
    await s.execute(`AppRouter.navigate('home')`);
    await emit('drag-enter', {});
    expect(await overlayShown()).toBe(false);
    const before = await storedNames();
    // Files the host already let the page read (handed over earlier); the first is a duplicate.
    await emit('drop', { paths: [path.join(home, 'My Packs/Night Two.csv'), path.join(home, 'LOUD.CSV'),
      path.join(home, 'packs/My-Pub-Quiz.csv')], position: { x: 10, y: 10 } });
    await waitFor('the duplicate dialog', async () => (await dialogName()) === 'Night Two');
    await press('duplicateCancelBtn');
    expect([await overlayShown(), await dialogName(), await storedNames()]).toEqual([false, null, before]);
    expect(await s.execute(`return AppRouter.activeScreen`)).toBe('home');
  });
});

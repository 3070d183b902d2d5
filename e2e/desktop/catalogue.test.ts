// An official pack installed from the Discover screen of the real app, from the reference pack
// service on 127.0.0.1 named by QV_SERVER_URL: verified download, official import, version mark,
// the card's switch to "✓ In Your Library" and the pack on the library screen.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startPackService, type PackService } from '../../ui/e2e/catalogue/pack-service';
import { type App, type Display, buildDir, launchApp, startDisplay, tempDir, waitFor } from './harness';

let display: Display;
let service: PackService;
let app: App;
let dataHome: string;
let published: string;

interface Catalogue { schemaVersion: number; packs: Array<Record<string, unknown> & { packId: string }> }

function editCatalogue(change: (c: Catalogue) => void): void {
  const file = path.join(published, 'catalogue.json');
  const catalogue = JSON.parse(fs.readFileSync(file, 'utf8')) as Catalogue;
  change(catalogue);
  fs.writeFileSync(`${file}.tmp`, JSON.stringify(catalogue));
  fs.renameSync(`${file}.tmp`, file);
}

beforeAll(async () => {
  display = await startDisplay();
  // A copy of the sample folder, so the tests can publish new versions and a lying entry.
  published = tempDir('qv-published-');
  fs.cpSync(path.join(buildDir, 'pack-service-sample'), published, { recursive: true });
  fs.copyFileSync(path.join(published, 'packs', 'history-headlines.qvquiz'), path.join(published, 'packs', 'impostor-pack.qvquiz'));
  editCatalogue((c) => {
    const science = c.packs.find((p) => p.packId === 'science-lab-night')!;
    c.packs.push({ ...science, packId: 'impostor-pack', name: 'Impostor Pack', isFeatured: false, featuredRank: null });
  });
  service = await startPackService(['--root', published]);
  dataHome = tempDir('qv-data-');
  app = await launchApp({ display: display.display, dataHome, home: tempDir('qv-home-'), extraEnv: { QV_SERVER_URL: service.url } });
});

afterAll(async () => {
  await app?.close();
  await service?.stop();
  await display?.stop();
});

async function click(css: string): Promise<void> {
  const found = await app.session.command<Record<string, string> | null>('POST', '/element', { using: 'css selector', value: css });
  const id = found?.['element-6066-11e4-a52e-4f735466cecf'];
  if (!id) throw new Error(`No element ${css}`);
  await app.session.command('POST', `/element/${id}/click`, {});
}

const text = (css: string) => app.session.execute<string>(`return document.querySelector(arguments[0])?.textContent ?? ''`, [css]);

it('installs an official pack from the catalogue into the library', async () => {
  const s = app.session;
  await waitFor('start-up', async () => (await s.execute<string>('return document.documentElement.dataset.startup')) === 'ready');
  // The host hands its pack service to the page.
  expect(await s.execute<string>('return window.QV_SERVER_URL')).toBe(service.url);

  await click('.nav-item[data-route="discover"]');
  await waitFor('the catalogue', async () => (await text('#catalogueResultCount')) === '7 packs', 30_000);
  const card = '#catalogueGrid .catalogue-card[data-pack-id="science-lab-night"]';
  expect(await text(`${card} .catalogue-action-btn`)).toBe('⬇️ Install Pack');

  await s.execute(`window.__progress = [];
    window.QuorvaneHost.listen('pack-download-progress', (e) => window.__progress.push(e.payload));`);
  await click(`${card} .catalogue-action-btn`);
  await waitFor('the install', async () =>
    (await text('#catalogueStatus')) === 'Science Lab Night is now installed in My Library.', 45_000);
  expect(await text(`${card} .catalogue-action-btn`)).toBe('✓ In Your Library');
  expect(await s.execute<string>(`return document.querySelector(arguments[0]).getAttribute('aria-label')`,
    [`${card} .catalogue-action-btn`])).toBe('Open Science Lab Night in your library');

  // Progress arrived for this pack and ended on the whole package.
  const size = fs.statSync(path.join(published, 'packs', 'science-lab-night.qvquiz')).size;
  const progress = await s.execute<Array<{ packId: string; receivedBytes: number; totalBytes: number | null }>>('return window.__progress');
  expect(progress.length).toBeGreaterThan(0);
  expect(progress.every((p) => p.packId === 'science-lab-night')).toBe(true);
  expect(progress.at(-1)!.receivedBytes).toBe(size);

  // Stored read-only as official with the catalogue's version; the downloaded file is gone.
  const local = path.join(dataHome, 'com.quorvane.host');
  const registry = JSON.parse(fs.readFileSync(path.join(local, 'library.json'), 'utf8'));
  const record = JSON.stringify(registry);
  expect(record).toContain('science-lab-night');
  const listed = await s.run<Record<string, { source: string; isReadonly: boolean; packVersion: string | null }>>(
    'return await window.quizStorage.listQuizzes()');
  expect(listed['science-lab-night']).toMatchObject({ source: 'official', isReadonly: true, packVersion: '1.0.0' });
  const downloads = path.join(local, 'pack-downloads');
  expect(fs.existsSync(downloads) ? fs.readdirSync(downloads) : []).toEqual([]);
  // It became the active pack.
  expect(await s.execute<string>(`return localStorage.getItem('triviaNight.activePackId')`)).toBe('science-lab-night');

  // The card leads to the library, where the pack shows as Official with its remove button.
  await click(`${card} .catalogue-action-btn`);
  await waitFor('the library screen', async () =>
    (await s.execute<string>('return document.body.dataset.activeScreen')) === 'library');
  const libraryCard = '#libraryGridArea .pack-card[data-pack-id="science-lab-night"]';
  await waitFor('the library card', async () => (await text(`${libraryCard} .pack-card-title`)) === 'Science Lab Night');
  expect(await text(`${libraryCard} .pack-card-kind`)).toContain('Official');
  expect(await s.execute<string>(`return document.querySelector(arguments[0])?.title ?? ''`,
    [`${libraryCard} .pack-delete-btn`])).toBe('Remove from Library');
});

it('updates the installed pack from its card when the catalogue offers a newer version, keeping it a favourite', async () => {
  const s = app.session;
  await s.run(`await window.quizStorage.toggleFavorite('science-lab-night')`);
  editCatalogue((c) => { c.packs.find((p) => p.packId === 'science-lab-night')!.packVersion = '1.1.0'; });
  await click('.nav-item[data-route="discover"]');
  await click('#catalogueRetry');
  const card = '#catalogueGrid .catalogue-card[data-pack-id="science-lab-night"]';
  await waitFor('the update offer', async () => (await text(`${card} .catalogue-action-btn`)) === '⬆️ Update to 1.1.0');

  // The library marks the pack too.
  await click('.nav-item[data-route="library"]');
  const libraryCard = '#libraryGridArea .pack-card[data-pack-id="science-lab-night"]';
  await waitFor('the update mark', async () => (await text(`${libraryCard} .pack-badge-update`)) === '⬆️ Update to 1.1.0');
  await click(`${libraryCard} .pack-badge-update`);
  await waitFor('the discover screen', async () =>
    (await s.execute<string>('return document.body.dataset.activeScreen')) === 'discover');

  await click(`${card} .catalogue-action-btn`);
  await waitFor('the update', async () => (await text('#catalogueStatus')) === 'Science Lab Night is now updated to 1.1.0.', 45_000);
  expect(await text(`${card} .catalogue-action-btn`)).toBe('✓ In Your Library');
  const listed = await s.run<Record<string, { source: string; packVersion: string | null; isFavorite: boolean }>>(
    'return await window.quizStorage.listQuizzes()');
  expect(listed['science-lab-night']).toMatchObject({ source: 'official', packVersion: '1.1.0', isFavorite: true });
  const downloads = path.join(dataHome, 'com.quorvane.host', 'pack-downloads');
  expect(fs.readdirSync(downloads)).toEqual([]);
});

it('refuses a package that holds another pack than its entry, installing nothing, and says so on the card', async () => {
  const s = app.session;
  const before = Object.keys(await s.run<Record<string, unknown>>('return await window.quizStorage.listQuizzes()')).sort();
  const active = await s.execute<string>(`return localStorage.getItem('triviaNight.activePackId')`);
  const card = '#catalogueGrid .catalogue-card[data-pack-id="impostor-pack"]';
  await click(`${card} .catalogue-action-btn`);
  const sentence = 'The downloaded package holds the pack "history-headlines" instead of "impostor-pack", so nothing was installed.';
  await waitFor('the refusal', async () => (await text('#catalogueStatus')) === sentence, 45_000);
  expect(await text(`${card} .catalogue-action-error`)).toBe(sentence);
  expect(await text(`${card} .catalogue-action-btn`)).toBe('⚠️ Install failed · Try again');
  expect(Object.keys(await s.run<Record<string, unknown>>('return await window.quizStorage.listQuizzes()')).sort()).toEqual(before);
  expect(await s.execute<string>(`return localStorage.getItem('triviaNight.activePackId')`)).toBe(active);
  expect(fs.existsSync(path.join(dataHome, 'com.quorvane.host', 'quizzes', 'history-headlines'))).toBe(false);
  await waitFor('the downloaded file to go', async () =>
    fs.readdirSync(path.join(dataHome, 'com.quorvane.host', 'pack-downloads')).length === 0);
});

// The discover screen: the official catalogue as cards, searched, filtered and sorted in memory,
// and the install of one pack (verified download by the host, official import, version mark,
// removal of the downloaded file). Pack texts are only ever set as plain text.
import { hostFs } from '../host/index';
import { downloadOwnedPack, onPackDownloadProgress, type PackDownloadProgress } from '../host/index';
import { installOfficialPackage } from '../import/index';
import { quizStorage } from '../library/index';
import type { LibraryEntry } from '../model/index';
import { AppRouter } from '../shell/index';
import {
  createCatalogueClient, filterAndSortPacks, updateVersionFor, type CatalogueEntry, type CatalogueLoadResult,
  type CatalogueSort,
} from './catalogue';

const STATUS_OFFLINE = 'Showing the last available catalogue while you are offline.';
const STATUS_UNAVAILABLE = 'The quiz catalogue is temporarily unavailable.';
const STATUS_REFRESHING = 'Loading the latest quiz packs…';
const GRID_LOADING = 'Loading quiz packs…';
const MSG_NOT_INSTALLED = 'The downloaded pack could not be installed.';
const MSG_INSTALL_FAILED = 'The quiz pack could not be installed.';
const INSTALL_LABEL = '⬇️ Install Pack';
const INSTALLING_LABEL = '⏳ Installing…';
const IN_LIBRARY_LABEL = '✓ In Your Library';
const INSTALL_FAILED_LABEL = '⚠️ Install failed · Try again';
const UPDATE_FAILED_LABEL = '⚠️ Update failed · Try again';

interface Filters {
  query: string;
  category: string;
  difficulty: string;
  audience: string;
  sort: CatalogueSort;
}

const state = {
  entries: [] as CatalogueEntry[],
  library: new Map<string, LibraryEntry>(),
  loaded: false,
  filters: { query: '', category: '', difficulty: '', audience: '', sort: 'featured' } as Filters,
  installing: new Map<string, PackDownloadProgress | null>(),
  // The sentence of the last failed install or update of a pack, shown on its card until the
  // host presses its button again.
  failed: new Map<string, string>(),
};

let firstLoad: Promise<void> | null = null;

function byId<T extends HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

function setStatus(text: string): void {
  const line = byId('catalogueStatus');
  if (line) line.textContent = text;
}

function statusFor(result: CatalogueLoadResult): string {
  if (result.status === 'offline') return STATUS_OFFLINE;
  if (result.status === 'error') return STATUS_UNAVAILABLE;
  return '';
}

function messageOf(error: unknown): string {
  if (typeof error === 'string' && error.trim()) return error;
  if (error instanceof Error && error.message) return error.message;
  return MSG_INSTALL_FAILED;
}

function asSort(value: string): CatalogueSort {
  return value === 'newest' || value === 'az' ? value : 'featured';
}

function libraryOf(listing: Record<string, LibraryEntry> | null | undefined): Map<string, LibraryEntry> {
  return new Map(Object.entries(listing ?? {}));
}

async function readLibraryIds(): Promise<void> {
  try {
    state.library = libraryOf(await quizStorage.listQuizzes());
  } catch (error) {
    console.error('The library could not be listed for the catalogue', error);
  }
}

/** Distinct values in locale order; the current filter stays chosen when it is still offered. */
function fillSelect(id: string, allLabel: string, values: Iterable<string>, key: 'category' | 'difficulty' | 'audience'): void {
  const select = byId<HTMLSelectElement>(id);
  if (!select) return;
  const sorted = [...new Set(values)].sort((a, b) => a.localeCompare(b));
  if (!sorted.includes(state.filters[key])) state.filters[key] = '';
  const option = (label: string, value: string): HTMLOptionElement => {
    const o = document.createElement('option');
    o.value = value;
    o.textContent = label;
    return o;
  };
  select.replaceChildren(option(allLabel, ''), ...sorted.map((value) => option(value, value)));
  select.value = state.filters[key];
}

function fillFilterChoices(): void {
  fillSelect('catalogueCategory', 'All categories', state.entries.map((e) => e.category), 'category');
  fillSelect('catalogueDifficulty', 'All difficulties', state.entries.map((e) => e.difficulty), 'difficulty');
  fillSelect('catalogueAudience', 'All audiences', state.entries.flatMap((e) => e.audience), 'audience');
}

async function loadCatalogue(): Promise<void> {
  const [, result] = await Promise.all([readLibraryIds(), createCatalogueClient().load()]);
  state.entries = result.packs;
  state.loaded = true;
  setStatus(statusFor(result));
  fillFilterChoices();
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const MB = 1024 * 1024;

function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < MB) return `${(bytes / 1024).toFixed(0)} KB`;
  return `${(bytes / MB).toFixed(1)} MB`;
}

/** "1.2 MB of 3.4 MB": what a slow connection has brought so far. */
function progressText(progress: PackDownloadProgress): string {
  const { receivedBytes, totalBytes } = progress;
  if (typeof totalBytes === 'number' && totalBytes > 0) {
    return `${sizeText(receivedBytes)} of ${sizeText(totalBytes)}`;
  }
  return `${sizeText(receivedBytes)} received`;
}

/** The install button itself shows how far the download is, filling up as the bytes arrive. */
function showProgress(card: Element, progress: PackDownloadProgress | null): void {
  const button = card.querySelector<HTMLButtonElement>('.catalogue-action-btn--install');
  if (!button) return;
  const total = progress?.totalBytes;
  const known = typeof total === 'number' && total > 0;
  const share = known ? Math.min(100, (100 * progress!.receivedBytes) / total!) : 0;
  button.classList.toggle('is-indeterminate', !known);
  button.style.setProperty('--progress', `${share.toFixed(1)}%`);
  if (known) button.setAttribute('aria-valuenow', share.toFixed(0));
  else button.removeAttribute('aria-valuenow');
  button.textContent = progress ? `⏳ ${progressText(progress)}` : INSTALLING_LABEL;
}

function cover(entry: CatalogueEntry): HTMLElement {
  const box = el('div', 'pack-card-cover catalogue-cover');
  const img = el('img', 'pack-card-cover-img');
  img.alt = `${entry.name} cover`;
  // Replaced once by the dark gradient; the broken picture is hidden.
  img.addEventListener('error', () => {
    box.classList.add('catalogue-cover--fallback');
    img.hidden = true;
  }, { once: true });
  img.src = entry.coverUrl;
  const badges = el('div', 'pack-card-badges');
  badges.append(
    el('span', 'pack-badge pack-badge-category', `🌐 ${entry.category}`),
    el('span', 'pack-badge pack-badge-difficulty', `📶 ${entry.difficulty}`),
  );
  box.append(img, badges);
  return box;
}

function actionButton(entry: CatalogueEntry): HTMLElement {
  const wrap = el('div', 'catalogue-action');
  const button = el('button', 'catalogue-action-btn');
  button.type = 'button';
  const installed = state.library.get(entry.packId);
  const update = updateVersionFor(installed, entry);
  const installing = state.installing.has(entry.packId);
  const failure = state.failed.get(entry.packId);
  if (installed && !update && !installing) {
    button.classList.add('catalogue-action-btn--owned');
    button.textContent = IN_LIBRARY_LABEL;
    button.setAttribute('aria-label', `Open ${entry.name} in your library`);
    button.addEventListener('click', () => AppRouter.navigate('library'));
    wrap.append(button);
    return wrap;
  }
  button.classList.add('catalogue-action-btn--install');
  if (update) button.classList.add('catalogue-action-btn--update');
  button.setAttribute('aria-label', update ? `Update ${entry.name} to ${update}` : `Install ${entry.name}`);
  if (installing) button.textContent = INSTALLING_LABEL;
  else if (failure) button.textContent = update ? UPDATE_FAILED_LABEL : INSTALL_FAILED_LABEL;
  else button.textContent = update ? `⬆️ Update to ${update}` : INSTALL_LABEL;
  button.disabled = installing;
  button.addEventListener('click', () => void install(entry));
  if (installing) {
    button.classList.add('is-installing');
    button.setAttribute('aria-busy', 'true');
    button.setAttribute('aria-valuemin', '0');
    button.setAttribute('aria-valuemax', '100');
  }
  if (failure && !installing) {
    button.classList.add('is-failed');
    const why = el('p', 'catalogue-action-error', failure);
    why.setAttribute('role', 'alert');
    wrap.append(why);
  }
  wrap.prepend(button);
  return wrap;
}

function buildCard(entry: CatalogueEntry): HTMLElement {
  const card = el('article', 'pack-card catalogue-card');
  card.dataset.packId = entry.packId;
  card.setAttribute('aria-label', entry.name);

  const body = el('div', 'pack-card-body');
  const row = el('div', 'pack-card-title-row');
  const title = el('h3', 'pack-card-title', entry.name);
  title.title = entry.name;
  const logo = el('img', 'pack-card-logo');
  logo.src = 'assets/logo-dark.png';
  logo.alt = 'Quorvane';
  row.append(title, logo);
  const desc = el('p', 'pack-card-desc', entry.description);
  desc.title = entry.description;
  body.append(row, desc);

  const meta = el('div', 'pack-card-meta');
  meta.append(
    el('span', 'pack-card-count', `❓ ${entry.questionCount} Questions (${entry.roundCount} Rounds)`),
    el('span', `pack-card-kind${entry.isFeatured ? ' catalogue-featured' : ''}`, entry.isFeatured ? '⭐ Featured' : 'Official'),
  );

  card.append(cover(entry), body, meta, actionButton(entry));
  if (state.installing.has(entry.packId)) showProgress(card, state.installing.get(entry.packId) ?? null);
  return card;
}

function renderEmpty(grid: HTMLElement): void {
  const box = el('div', 'catalogue-empty');
  const clear = el('button', 'view-btn view-btn--primary', 'Clear filters');
  clear.type = 'button';
  clear.addEventListener('click', clearFilters);
  box.append(el('h3', 'catalogue-empty-title', 'No quiz packs match'),
    el('p', 'catalogue-empty-line', 'Try clearing a filter or using a broader search.'), clear);
  grid.replaceChildren(box);
}

function render(): void {
  const grid = byId('catalogueGrid');
  if (!grid) return;
  const visible = filterAndSortPacks(state.entries, state.filters);
  const count = byId('catalogueResultCount');
  if (count) count.textContent = `${visible.length} ${visible.length === 1 ? 'pack' : 'packs'}`;
  grid.setAttribute('aria-busy', 'false');
  if (!visible.length) renderEmpty(grid);
  else grid.replaceChildren(...visible.map(buildCard));
}

function showLoading(): void {
  const grid = byId('catalogueGrid');
  if (!grid) return;
  grid.setAttribute('aria-busy', 'true');
  grid.replaceChildren(el('p', 'grid-line', GRID_LOADING));
}

function clearFilters(): void {
  state.filters = { query: '', category: '', difficulty: '', audience: '', sort: 'featured' };
  const search = byId<HTMLInputElement>('catalogueSearch');
  if (search) search.value = '';
  for (const id of ['catalogueCategory', 'catalogueDifficulty', 'catalogueAudience']) {
    const select = byId<HTMLSelectElement>(id);
    if (select) select.value = '';
  }
  const sort = byId<HTMLSelectElement>('catalogueSort');
  if (sort) sort.value = 'featured';
  render();
}

function updateCardProgress(progress: PackDownloadProgress): void {
  if (!state.installing.has(progress.packId)) return;
  state.installing.set(progress.packId, progress);
  const card = document.querySelector(`#catalogueGrid .catalogue-card[data-pack-id="${CSS.escape(progress.packId)}"]`);
  if (card) showProgress(card, progress);
}

async function install(entry: CatalogueEntry): Promise<void> {
  if (state.installing.has(entry.packId)) return;
  const update = updateVersionFor(state.library.get(entry.packId), entry);
  state.failed.delete(entry.packId);
  state.installing.set(entry.packId, null);
  setStatus(`Downloading and verifying ${entry.name}…`);
  render();
  const stopListening = onPackDownloadProgress(updateCardProgress);
  let downloaded: string | null = null;
  try {
    downloaded = await downloadOwnedPack(entry.packId);
    await installOfficialPackage(downloaded, { packId: entry.packId, replace: update !== null });
    await quizStorage.markOfficialPack(entry.packId, entry.packVersion);
    const listing = (await quizStorage.listQuizzes()) ?? {};
    if (!Object.prototype.hasOwnProperty.call(listing, entry.packId)) throw new Error(MSG_NOT_INSTALLED);
    state.library = libraryOf(listing);
    setStatus(update ? `${entry.name} is now updated to ${update}.` : `${entry.name} is now installed in My Library.`);
  } catch (error) {
    console.error('The catalogue install failed', error);
    const sentence = messageOf(error);
    state.failed.set(entry.packId, sentence);
    setStatus(sentence);
  } finally {
    stopListening();
    state.installing.delete(entry.packId);
    if (downloaded) {
      hostFs.remove(downloaded).catch((error) => console.warn('The downloaded package could not be removed', error));
    }
    render();
  }
}

/** Binds a control once, however often init runs. */
function bindOnce<T extends HTMLElement>(id: string): T | null {
  const control = byId<T>(id);
  if (!control || control.dataset.bound === 'true') return null;
  control.dataset.bound = 'true';
  return control;
}

function bindInput(id: string, event: string, apply: (value: string) => void): void {
  const control = bindOnce<HTMLInputElement | HTMLSelectElement>(id);
  if (!control) return;
  control.addEventListener(event, () => {
    apply(control.value);
    render();
  });
}

export const CatalogueService = {
  init(): void {
    bindInput('catalogueSearch', 'input', (v) => { state.filters.query = v; });
    bindInput('catalogueCategory', 'change', (v) => { state.filters.category = v; });
    bindInput('catalogueDifficulty', 'change', (v) => { state.filters.difficulty = v; });
    bindInput('catalogueAudience', 'change', (v) => { state.filters.audience = v; });
    bindInput('catalogueSort', 'change', (v) => { state.filters.sort = asSort(v); });
    bindOnce('catalogueClear')?.addEventListener('click', clearFilters);
    bindOnce('catalogueRetry')?.addEventListener('click', () => void CatalogueService.refresh());
  },

  /** Every visit: the library ids afresh; the catalogue itself only the first time. */
  async show(): Promise<void> {
    if (!state.loaded && !firstLoad) {
      firstLoad = loadCatalogue().finally(() => {
        firstLoad = null;
      });
      await firstLoad;
    } else {
      await readLibraryIds();
      // A visit while the first load is still running leaves its "Loading" line in place.
      if (!state.loaded) return;
    }
    render();
  },

  async refresh(): Promise<void> {
    setStatus(STATUS_REFRESHING);
    showLoading();
    await loadCatalogue();
    render();
  },
};

/** Test hook: back to the page-start state. */
export function resetCatalogueService(): void {
  state.entries = [];
  state.library = new Map();
  state.loaded = false;
  state.filters = { query: '', category: '', difficulty: '', audience: '', sort: 'featured' };
  state.installing.clear();
  state.failed.clear();
  firstLoad = null;
}

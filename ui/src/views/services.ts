// The home, library and studio library screens: each render fetches the listing afresh and
// replaces its whole grid.
import { cachedCatalogueEntries, updateVersionFor, type CatalogueEntry } from '../catalogue/index';
import { triggerImportFlow } from '../import/index';
import { loadQuizPackById } from '../library/index';
import { quizStorage } from '../library/index';
import type { LibraryEntry } from '../model/index';
import { AppRouter } from '../shell/index';
import { buildLibraryCard, buildStudioCard, gridLine } from './cards';
import { askDeletePack } from './delete-dialog';
import { openCreatorCopy, openCreatorEdit, openCreatorNew } from '../studio/index';
import { displayName, packKind, type CardEntry } from './pack-info';
import { searchAndSort, sharedNameIds, type PackSort } from './pack-filter';

async function listEntries(): Promise<CardEntry[]> {
  const table = await quizStorage.listQuizzes();
  const values = Object.values(table ?? {});
  return values.filter((e): e is LibraryEntry => !!e && typeof e === 'object' && typeof e.id === 'string') as CardEntry[];
}

function navigate(screen: string): void {
  AppRouter.navigate(screen);
}

function playPack(entry: CardEntry): void {
  navigate('setup');
  loadQuizPackById(entry.id).catch((error) => console.error('Failed to load the pack for play:', error));
}

function openEditor(open: () => unknown): void {
  Promise.resolve(open()).catch((error) => console.error('The studio editor could not be opened', error));
}

function startImport(): void {
  triggerImportFlow().catch((error) => console.error('Import failed', error));
}

/** Makes a whole element act as one button (click, Enter, Space). */
function bindTarget(id: string, action: () => void): void {
  const target = document.getElementById(id);
  if (!target || target.dataset.bound === 'true') return;
  target.dataset.bound = 'true';
  target.addEventListener('click', action);
  if (target.tagName !== 'BUTTON') {
    target.addEventListener('keydown', (event) => {
      if (event.target !== target || (event.key !== 'Enter' && event.key !== ' ')) return;
      event.preventDefault();
      action();
    });
  }
}

// Every change of the library (a favourite, a delete here, an import or a studio save elsewhere)
// re-renders the three grids from a fresh listing.
quizStorage.onChanged(() => {
  void HomeService.renderHomeLibrary();
  void LibraryService.renderLibrary();
  void StudioLibraryService.renderStudioLibrary();
});

async function toggleFavorite(entry: CardEntry): Promise<void> {
  try {
    await quizStorage.toggleFavorite(entry.id);
  } catch (error) {
    console.error('Failed to toggle the favourite:', error);
  }
}

async function removePack(entry: CardEntry): Promise<void> {
  if (packKind(entry) === 'builtin') return;
  if (!(await askDeletePack(displayName(entry)))) return;
  try {
    await quizStorage.deleteQuiz(entry.id);
  } catch (error) {
    // A refused or failed delete leaves the grids as they were.
    console.error('Failed to delete the pack:', error);
  }
}

const LIBRARY_ACTIONS = {
  play: playPack,
  toggleFavorite: (entry: CardEntry) => void toggleFavorite(entry),
  remove: (entry: CardEntry) => void removePack(entry),
  showUpdate: () => navigate('discover'),
};

/** Library cards marked with the update the last catalogue seen offers for them. */
function libraryCards(): (entry: CardEntry) => HTMLElement {
  let offered: Map<string, CatalogueEntry>;
  try {
    offered = new Map(cachedCatalogueEntries().map((e) => [e.packId, e]));
  } catch (error) {
    console.warn('The cached catalogue could not be read for update marks', error);
    offered = new Map();
  }
  return (entry) => {
    const listed = offered.get(entry.id);
    return buildLibraryCard(entry, LIBRARY_ACTIONS, listed ? updateVersionFor(entry, listed) : null);
  };
}

async function fill(gridId: string, pick: (entries: CardEntry[]) => CardEntry[], card: (e: CardEntry) => HTMLElement,
  emptyText: string, errorText: string): Promise<void> {
  const target = document.getElementById(gridId);
  if (!target) return;
  let entries: CardEntry[];
  try {
    entries = pick(await listEntries());
  } catch (error) {
    console.error(`Failed to render ${gridId}:`, error);
    gridLine(target, errorText, true);
    return;
  }
  if (!entries.length) {
    gridLine(target, emptyText, false);
    return;
  }
  const cards = document.createDocumentFragment();
  for (const entry of entries) cards.append(card(entry));
  target.replaceChildren(cards);
}

export const HomeService = {
  init(): void {
    bindTarget('heroChooseQuizBtn', () => navigate('library'));
    bindTarget('tileStudio', () => navigate('studioLibrary'));
    bindTarget('tileFindSomethingNew', () => navigate('discover'));
    void HomeService.renderHomeLibrary();
  },
  renderHomeLibrary(): Promise<void> {
    return fill('featuredGridArea', (entries) => {
      const favourites = entries.filter((e) => e.isFavorite);
      return favourites.length ? favourites : entries;
    }, libraryCards(), 'No quizzes found in your library.', 'Error loading library.');
  },
};

export const LibraryService = {
  init(): void {
    bindTarget('libraryImportPackBtn', startImport);
    void LibraryService.renderLibrary();
  },
  renderLibrary(): Promise<void> {
    return fill('libraryGridArea', (entries) => entries, libraryCards(),
      'No installed quizzes found.', 'Error loading library content.');
  },
};

let studioEntries: CardEntry[] | null = null;

function studioQuery(): { query: string; sort: PackSort } {
  const query = (document.getElementById('studioLibrarySearch') as HTMLInputElement | null)?.value ?? '';
  const sort = ((document.getElementById('studioLibrarySort') as HTMLSelectElement | null)?.value || 'library') as PackSort;
  return { query: query.trim(), sort };
}

/** Draws the studio grid from the listing it last fetched, searched and sorted as the controls say. */
function drawStudioGrid(): void {
  const target = document.getElementById('studioLibraryGridArea');
  if (!target || !studioEntries) return;
  if (!studioEntries.length) {
    gridLine(target, 'No editable quiz packs yet. Create a new pack or import one to get started.', false);
    return;
  }
  const { query, sort } = studioQuery();
  const shown = searchAndSort(studioEntries, query, sort);
  if (!shown.length) {
    gridLine(target, `No packs match "${query}".`, false);
    return;
  }
  const twins = sharedNameIds(studioEntries);
  const cards = document.createDocumentFragment();
  for (const entry of shown) {
    cards.append(buildStudioCard(entry, {
      play: playPack,
      edit: (e) => openEditor(() => openCreatorEdit(e.id)),
      copy: (e) => openEditor(() => openCreatorCopy(e.id)),
      remove: (e) => void removePack(e),
    }, { showId: twins.has(entry.id) }));
  }
  target.replaceChildren(cards);
}

export const StudioLibraryService = {
  init(): void {
    bindTarget('studioCreatePackBtn', () => openEditor(openCreatorNew));
    bindTarget('studioImportPackBtn', startImport);
    document.getElementById('studioLibrarySearch')?.addEventListener('input', drawStudioGrid);
    document.getElementById('studioLibrarySort')?.addEventListener('change', drawStudioGrid);
    void StudioLibraryService.renderStudioLibrary();
  },
  async renderStudioLibrary(): Promise<void> {
    const target = document.getElementById('studioLibraryGridArea');
    if (!target) return;
    try {
      studioEntries = (await listEntries()).filter((e) => !e.isReadonly && e.source !== 'bundled' && e.source !== 'official');
    } catch (error) {
      console.error('Failed to render studioLibraryGridArea:', error);
      studioEntries = null;
      gridLine(target, 'Error loading Studio library content.', true);
      return;
    }
    drawStudioGrid();
  },
};

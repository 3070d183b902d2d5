// The home, library and studio library screens: each render fetches the listing afresh and
// replaces its whole grid.
import { provider, publish } from '../globals';
import type { LibraryEntry } from '../model/types';
import { buildLibraryCard, buildStudioCard, gridLine } from './cards';
import { getCoverArtUrl } from './cover-art';
import { askDeletePack } from './delete-dialog';
import { displayName, packKind, type CardEntry } from './pack-info';
import { openCreatorCopy, openCreatorEdit, openCreatorNew } from '../studio/index';

interface LibraryApi {
  listQuizzes(): Promise<Record<string, LibraryEntry> | Map<string, LibraryEntry>>;
  toggleFavorite(id: string): Promise<unknown>;
  deleteQuiz(id: string): Promise<unknown>;
}

type Screen = 'home' | 'library' | 'studioLibrary';

function storage(): LibraryApi {
  const api = provider<LibraryApi>('quizStorage');
  if (!api) throw new Error('The pack library is not available.');
  return api;
}

async function listEntries(): Promise<CardEntry[]> {
  const table = await storage().listQuizzes();
  const values = table instanceof Map ? [...table.values()] : Object.values(table ?? {});
  return values.filter((e): e is LibraryEntry => !!e && typeof e === 'object' && typeof e.id === 'string') as CardEntry[];
}

function toast(message: string): void {
  const show = provider<(m: string) => void>('showToast');
  if (typeof show === 'function') show(message);
}

function navigate(screen: string): void {
  const router = provider<{ navigate(name: string): unknown }>('AppRouter');
  if (router) router.navigate(screen);
  else provider<(name: string) => unknown>('showScreen')?.(screen);
}

function playPack(entry: CardEntry): void {
  navigate('setup');
  const load = provider<(id: string) => Promise<unknown>>('loadQuizPackById');
  if (typeof load === 'function') {
    Promise.resolve(load(entry.id)).catch((error) => console.error('Failed to load the pack for play:', error));
  }
}

function openEditor(open: () => unknown): void {
  Promise.resolve(open()).catch((error) => console.error('The studio editor could not be opened', error));
}

function startImport(): void {
  const trigger = provider<() => unknown>('triggerImportFlow');
  if (typeof trigger !== 'function') {
    toast('⚠️ Importing packs needs the Quorvane Trivia desktop app.');
    return;
  }
  Promise.resolve(trigger()).catch((error) => console.error('Import failed', error));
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

const RERENDER_AFTER_DELETE: Record<Screen, Array<() => Promise<void>>> = {
  home: [() => LibraryService.renderLibrary(), () => HomeService.renderHomeLibrary()],
  library: [() => LibraryService.renderLibrary(), () => HomeService.renderHomeLibrary()],
  studioLibrary: [() => StudioLibraryService.renderStudioLibrary(), () => LibraryService.renderLibrary(),
    () => HomeService.renderHomeLibrary()],
};

async function rerender(renders: Array<() => Promise<void>>): Promise<void> {
  for (const render of renders) await render();
}

async function toggleFavorite(entry: CardEntry): Promise<void> {
  try {
    await storage().toggleFavorite(entry.id);
  } catch (error) {
    console.error('Failed to toggle the favourite:', error);
    return;
  }
  await rerender([() => HomeService.renderHomeLibrary(), () => LibraryService.renderLibrary()]);
}

async function removePack(entry: CardEntry, from: Screen): Promise<void> {
  if (packKind(entry) === 'builtin') return;
  if (!(await askDeletePack(displayName(entry)))) return;
  try {
    await storage().deleteQuiz(entry.id);
  } catch (error) {
    // A refused or failed delete leaves the grids as they were.
    console.error('Failed to delete the pack:', error);
    return;
  }
  await rerender(RERENDER_AFTER_DELETE[from]);
}

function libraryActions(from: Screen) {
  return {
    play: playPack,
    toggleFavorite: (entry: CardEntry) => void toggleFavorite(entry),
    remove: (entry: CardEntry) => void removePack(entry, from),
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
    }, (e) => buildLibraryCard(e, libraryActions('home')), 'No quizzes found in your library.', 'Error loading library.');
  },
};

export const LibraryService = {
  init(): void {
    bindTarget('libraryImportPackBtn', startImport);
    void LibraryService.renderLibrary();
  },
  renderLibrary(): Promise<void> {
    return fill('libraryGridArea', (entries) => entries, (e) => buildLibraryCard(e, libraryActions('library')),
      'No installed quizzes found.', 'Error loading library content.');
  },
};

export const StudioLibraryService = {
  init(): void {
    bindTarget('studioCreatePackBtn', () => openEditor(openCreatorNew));
    bindTarget('studioImportPackBtn', startImport);
    void StudioLibraryService.renderStudioLibrary();
  },
  renderStudioLibrary(): Promise<void> {
    return fill('studioLibraryGridArea',
      (entries) => entries.filter((e) => !e.isReadonly && e.source !== 'bundled' && e.source !== 'official'),
      (e) => buildStudioCard(e, {
        play: playPack,
        edit: (entry) => openEditor(() => openCreatorEdit(entry.id)),
        copy: (entry) => openEditor(() => openCreatorCopy(entry.id)),
        remove: (entry) => void removePack(entry, 'studioLibrary'),
      }),
      'No editable quiz packs yet. Create a new pack or import one to get started.',
      'Error loading Studio library content.');
  },
};

declare global {
  interface Window {
    HomeService: typeof HomeService;
    LibraryService: typeof LibraryService;
    StudioLibraryService: typeof StudioLibraryService;
    getCoverArtUrl: typeof getCoverArtUrl;
  }
}

publish({ HomeService, LibraryService, StudioLibraryService, getCoverArtUrl });

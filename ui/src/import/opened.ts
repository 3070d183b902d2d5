// Files that reach the import flow from outside the page: dropped on the window, opened from the
// operating system while running ("open-file-deep-link") and at a cold start (get_opened_urls).
//
// At a cold start the host delivers a document twice when the page is already listening: in the
// event and in the list it keeps for get_opened_urls. The host sends the event as the document
// arrives, before it answers the list, so a file the event brought before that answer is not
// imported again from the list. A file the user opens again later is imported again, as asked.
import { HOST_EVENTS, hostListen, invokeCommand, isHostPresent } from '../host/index';
import { AppRouter } from '../shell/index';
import { IMPORT_FAILED, importAndSelectPack } from './flow';
import { hideDropOverlay, showDropOverlay } from './overlays';
import { firstImportable, hasImportableEnding, pathFromOpenedAddress } from './paths';

const MSG_BAD_ADDRESS = 'The opened file could not be found from its address.';

interface DropPayload {
  paths?: unknown;
}

const seenByEvent = new Set<string>();
let coldStartAnswered = false;

/**
 * Resolves once the page's start-up has finished (or failed). A file opened while the app starts
 * is imported after that, so the start-up's own restore of the remembered pack cannot overtake
 * the imported one.
 */
function startupSettled(): Promise<void> {
  const root = document.documentElement;
  if (root.dataset.startup) return Promise.resolve();
  return new Promise((resolve) => {
    const watch = new MutationObserver(() => {
      if (!root.dataset.startup) return;
      watch.disconnect();
      resolve();
    });
    watch.observe(root, { attributes: true, attributeFilter: ['data-startup'] });
  });
}

async function importWhenStarted(path: string): Promise<void> {
  await startupSettled();
  await importAndSelectPack(path);
}

function activeScreen(): string {
  return AppRouter.activeScreen;
}

function openPath(address: string): string | null {
  const path = pathFromOpenedAddress(address);
  if (path === null) {
    console.error('Opened file address could not be decoded:', address);
    window.alert(IMPORT_FAILED + MSG_BAD_ADDRESS);
  }
  return path;
}

/** A batch from "open-file-deep-link": the first importable address, unless already taken. */
export function handleOpenedBatch(list: unknown): Promise<void> | undefined {
  const address = firstImportable(list);
  if (address === undefined) return undefined;
  const path = openPath(address);
  if (path === null) return undefined;
  if (!coldStartAnswered) seenByEvent.add(path);
  return importWhenStarted(path);
}

/** Once per page: the documents the host kept from before the page listened, then the command-line. */
export async function coldStartOpen(): Promise<void> {
  if (!isHostPresent()) return;
  let importedPath: string | null = null;
  try {
    const urls = await invokeCommand('get_opened_urls', {});
    coldStartAnswered = true;
    console.log('Cold start Opened URLs:', urls);
    const address = firstImportable(urls);
    const path = address === undefined ? null : openPath(address);
    if (path !== null) {
      importedPath = path;
      if (!seenByEvent.has(path)) await importWhenStarted(path);
    }
  } catch (error) {
    coldStartAnswered = true;
    console.error('Opened URLs error:', error);
  }
  seenByEvent.clear();
  try {
    const args = await invokeCommand('get_cli_args', {});
    if (Array.isArray(args) && args.length > 1) {
      const path = args.find((a): a is string => typeof a === 'string' && hasImportableEnding(a));
      if (path !== undefined && path !== importedPath) await importWhenStarted(path);
    }
  } catch (error) {
    console.error('CLI Args error:', error);
  }
}

function onDragEnter(): void {
  if (activeScreen() === 'setup') showDropOverlay();
}

function onDragLeave(): void {
  hideDropOverlay();
}

/** A drop on any screen imports the first dropped item; the others are ignored. */
export function onDrop(payload: DropPayload | null | undefined): Promise<void> | undefined {
  hideDropOverlay();
  const paths = payload && Array.isArray(payload.paths) ? payload.paths : [];
  const first = paths[0];
  if (typeof first !== 'string' || !first) return undefined;
  return importWhenStarted(first);
}

let bound = false;

/** Listens to the host's drag, drop and open events, then asks for the cold-start documents. */
export function bindOpenedFiles(): Promise<void> | undefined {
  if (!isHostPresent() || bound) return undefined;
  bound = true;
  hostListen(HOST_EVENTS.dragEnter, onDragEnter);
  hostListen(HOST_EVENTS.dragLeave, onDragLeave);
  hostListen<DropPayload>(HOST_EVENTS.drop, (payload) => void onDrop(payload));
  hostListen<unknown>(HOST_EVENTS.openFile, (list) => void handleOpenedBatch(list));
  return coldStartOpen();
}

/** Forgets the cold-start bookkeeping (unit tests start each case afresh). */
export function resetOpenedFiles(): void {
  seenByEvent.clear();
  coldStartAnswered = false;
  bound = false;
}

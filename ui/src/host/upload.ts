// Picked files cross into the host as binary request bodies to the app scheme: the host writes
// them to its staging folder off the main thread and answers the staged file's path, which a
// save then names instead of carrying the bytes through the command bridge. The studio stages a
// file as soon as it is picked, so a save mostly finds its files already there.
const STAGE_MEDIA_URL = 'quorvane://localhost/_host/stage-media';

const staged = new WeakMap<Blob, Promise<string>>();
// The staged path of each file whose upload has finished, for callers that cannot wait.
const stagedPaths = new WeakMap<Blob, string>();

function sentenceOf(text: string, status: number): string {
  const line = text.trim();
  return line || `The picked file could not be handed to the app (status ${status}).`;
}

async function upload(file: Blob, name: string): Promise<string> {
  let response: Response;
  try {
    response = await fetch(`${STAGE_MEDIA_URL}?name=${encodeURIComponent(name)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream' },
      body: await file.arrayBuffer(),
    });
  } catch {
    throw new Error(`The picked file ${name} could not be read.`);
  }
  const text = await response.text();
  if (!response.ok) throw new Error(sentenceOf(text, response.status));
  let answer: unknown;
  try {
    answer = JSON.parse(text);
  } catch {
    answer = null;
  }
  const path = (answer as { path?: unknown } | null)?.path;
  if (typeof path !== 'string' || !path) throw new Error(`The picked file ${name} could not be handed to the app.`);
  return path;
}

/** Stages a picked file with the host once; answers the absolute path of the staged copy. */
export function stageFileWithHost(file: Blob, name: string): Promise<string> {
  let pending = staged.get(file);
  if (!pending) {
    pending = upload(file, name);
    const mine = pending;
    mine.then((path) => {
      if (staged.get(file) === mine) stagedPaths.set(file, path);
    }, () => {
      // A failed upload is tried again by the next caller.
      if (staged.get(file) === mine) staged.delete(file);
    });
    staged.set(file, pending);
  }
  return pending;
}

/** The staged copy's path once its upload has finished; undefined before, and after it was let go. */
export function stagedPathOf(file: Blob | null | undefined): string | undefined {
  return file ? stagedPaths.get(file) : undefined;
}

/** A file read back from a copy staged in an earlier run: it is not uploaded again. */
export function adoptStagedFile(file: Blob, path: string): void {
  staged.set(file, Promise.resolve(path));
  stagedPaths.set(file, path);
}

/** Forgets the staged copies of files a save has stored (the host removed them). */
export function forgetStagedFiles(files: Blob[]): void {
  for (const file of files) {
    staged.delete(file);
    stagedPaths.delete(file);
  }
}

/** A picked file the editor let go of before any save stored it: its staged copy goes too. */
export function releaseStagedFile(file: Blob | null | undefined): void {
  if (!file) return;
  const pending = staged.get(file);
  if (!pending) return;
  staged.delete(file);
  stagedPaths.delete(file);
  pending
    .then((path) => fetch(`${STAGE_MEDIA_URL}?path=${encodeURIComponent(path)}`, { method: 'DELETE' }))
    .catch(() => undefined);
}

/** A staged copy named only by its path (a draft the user threw away) goes too. */
export function releaseStagedPath(path: string): void {
  fetch(`${STAGE_MEDIA_URL}?path=${encodeURIComponent(path)}`, { method: 'DELETE' }).catch(() => undefined);
}

// The import area. Inside the desktop app the host's drag, drop and open events are listened to
// from the start (a document opened at a cold start may arrive any moment) and the duplicate
// dialog is bound; a plain browser has neither.
import { isHostPresent } from '../host/index';
import { bindImportDialog } from './flow';
import { bindOpenedFiles } from './opened';

export { executeImport, importAndSelectPack, installOfficialPackage, triggerImportFlow } from './flow';

/** Starts listening for opened and dropped documents; called as the page loads. */
export function listenForOpenedFiles(): void {
  if (isHostPresent()) void bindOpenedFiles();
}

export function init(): void {
  if (isHostPresent()) bindImportDialog();
}

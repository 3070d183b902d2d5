// Entry point of the UI document. Importing an area starts nothing: `startup.ts` calls each
// area's init in its stated order, and the names other documents and tests need go on `window`
// before that.
import { applySavedAppearance } from './appearance/index';
import { publishGlobals } from './globals';
import { isAudienceView } from './shell/index';
import { loadLaterSheet, startApplication } from './startup';

performance.mark('qv:bundle-evaluated');

// The audience screen only draws what the main window sends: no library, no opened documents.
if (isAudienceView()) {
  // Until the first frame says otherwise, the standby screen wears the saved light or dark mode.
  applySavedAppearance();
  Promise.all([import('./later'), loadLaterSheet()]).then(([later]) => later.startAudienceWindow(),
    (error) => console.error('The audience screen could not start', error));
} else {
  publishGlobals();
  void startApplication();
}

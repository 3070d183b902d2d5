// Entry point of the UI document. Areas load in the order the shell needs them: the pack model
// and host bridge first, then the library, appearance, router and views, and last the
// presentation, studio and import logic. Each area registers its hooks with the areas below it as it
// loads; the names other documents and tests need go on `window` last.
import './host/index';
import './model/index';
import './library/index';
import './appearance/index';
import './shell/index';
import './about/index';
import './views/index';
import './catalogue/index';
import './presentation/index';
import './studio/index';
import './import/index';
import './sheets/index';
import { publishGlobals } from './globals';
import { bindNightJournal, offerNightResume } from './presentation/index';
import { bindPresenterOwner, isAudienceView, startAudience } from './presenter/index';
import { startApplication } from './startup';

// The audience screen only draws what the main window sends: no library, no opened documents.
if (isAudienceView()) {
  startAudience();
} else {
  publishGlobals();
  bindNightJournal();
  // A night the app did not end (a crash, a kill) is offered back once the app is up.
  void startApplication().then(() => {
    if (document.documentElement.dataset.startup === 'ready') void offerNightResume();
  });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bindPresenterOwner, { once: true });
  else bindPresenterOwner();
}

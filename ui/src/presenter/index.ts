// The presenter view: the audience screen for the room and the host console in the main window.
import { bindPresenterOwner } from './owner';

export { startAudience } from './audience';
export { closeAudience, isPresenterLive, openAudience } from './owner';

/** The main window's side: the presenter buttons, shortcut and channel. */
export function init(): void {
  bindPresenterOwner();
}

// The presenter view: the audience screen for the room and the host console in the main window.
export { isAudienceView } from './protocol';
export { startAudience } from './audience';
export { bindPresenterOwner, closeAudience, isPresenterLive, openAudience } from './owner';

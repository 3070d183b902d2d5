// The views area: the home, library and studio library screens.
export { HomeService, LibraryService, StudioLibraryService } from './services';
export { getCoverArtUrl } from './cover-art';

// The views area: the home, library and studio library screens.
import { onScreenView } from '../shell/index';
import { HomeService, LibraryService, StudioLibraryService } from './services';

export { HomeService, LibraryService, StudioLibraryService } from './services';

export function init(): void {
  HomeService.init();
  LibraryService.init();
  StudioLibraryService.init();
  onScreenView('home', () => HomeService.renderHomeLibrary());
  onScreenView('library', () => LibraryService.renderLibrary());
  onScreenView('studioLibrary', () => StudioLibraryService.renderStudioLibrary());
}

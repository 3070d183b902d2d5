// The catalogue: the Discover screen and its installs from the pack service.
import { onScreenView } from '../shell/index';
import { CatalogueService } from './service';

export { QuorvaneCatalogue, cachedCatalogueEntries, updateVersionFor } from './catalogue';
export type { CatalogueEntry } from './catalogue';
export { CatalogueService } from './service';
export { serverBaseUrl } from './config';

export function init(): void {
  CatalogueService.init();
  onScreenView('discover', () => CatalogueService.show());
}

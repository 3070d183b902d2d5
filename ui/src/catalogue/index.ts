// Modules of this area are imported here, in load order: the page setting first.
import './config';
export { QuorvaneCatalogue } from './catalogue';
export { CatalogueService } from './service';

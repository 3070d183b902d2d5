// Entry point of the UI document. Areas load in the order the shell needs them: the pack model
// and host bridge first, then the library, appearance, router and views, and last the
// presentation, studio and import logic. Each area publishes its globals as it loads.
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
import { startApplication } from './startup';

startApplication();

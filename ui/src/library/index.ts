// Modules of this area are imported here, in load order: the built-in table first, and the
// file-system driver published before the library service picks its driver.
import './bundled-packs';
import './media-url';
import './native-fs-driver';
import './storage';
import './active-pack';

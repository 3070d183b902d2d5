// Modules of this area are imported here, in load order: the file-system driver is published
// before the library service picks its driver.
import './media-url';
import './native-fs-driver';
import './storage';
import './active-pack';

// Modules of this area are imported here, in load order.
import './media-url';
import './native-fs-driver';
export {};

// Modules of this area are imported here, in load order: the built-in table first.
import './bundled-packs';
import './storage';
import './active-pack';

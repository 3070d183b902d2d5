// Modules of this area are imported here, in load order.
import './themes';
import './appearance';

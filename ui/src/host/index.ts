// Modules of this area are imported here, in load order.
import { publish } from '../globals';
import { hostBridge } from './bridge';

publish({ HostBridge: hostBridge });

export * from './bridge';
export * from './upload';

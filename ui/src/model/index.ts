// Modules of this area are imported here, in load order.
export * from './types';

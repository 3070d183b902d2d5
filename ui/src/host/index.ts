// The host area: the typed command table and the bridge services built on it.
export * from './commands';
export * from './bridge';
export * from './upload';
export * from './packs';

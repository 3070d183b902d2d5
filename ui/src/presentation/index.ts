// The presentation: the flow of a quiz night, then its results.
export * from './flow/index';
export * from './results/index';

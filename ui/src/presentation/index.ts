// The presentation: the flow of a quiz night, then its results.
import { initFlow } from './flow/index';
import { initResults } from './results/index';

export * from './flow/index';
export * from './results/index';

export function init(): void {
  initFlow();
  initResults();
}

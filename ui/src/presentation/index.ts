// The presentation: the flow of a quiz night, then its results.
import { initFlow } from './flow/index';
import { initResults } from './results/index';
import { initNightState } from './night-state';

export * from './flow/index';
export * from './results/index';
export {
  buildNightState, currentNightState, onNightState, shownQuestion,
  type NightAnswerRow, type NightState, type NightTimer, type ShownQuestion, type ShownQuestionType,
} from './night-state';
export { fetchNightMedia } from './night-media';

export function init(): void {
  initFlow();
  initResults();
  initNightState();
}

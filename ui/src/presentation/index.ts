// The presentation: the flow of a quiz night, then its results.
import { initFlow } from './flow/index';
import { initResults } from './results/index';
import { initNightState } from './night-state';
import { bindNightJournal } from './night-journal';

export * from './flow/index';
export * from './results/index';
export {
  buildNightState, currentNightState, onNightState, shownQuestion,
  type NightAnswerRow, type NightState, type NightTimer, type ShownQuestion, type ShownQuestionType,
} from './night-state';
export { fetchNightMedia, nightMediaId } from './night-media';
export { nightResumed, offerNightResume } from './night-journal';

export function init(): void {
  initFlow();
  initResults();
  initNightState();
  bindNightJournal();
}

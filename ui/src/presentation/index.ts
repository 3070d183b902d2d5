// The presentation: the flow of a quiz night, then its results.
export * from './flow/index';
export * from './results/index';
export {
  buildNightState, currentNightState, onNightState, shownQuestion,
  type NightAnswerRow, type NightState, type NightTimer, type ShownQuestion, type ShownQuestionType,
} from './night-state';
export { fetchNightMedia } from './night-media';

// The library area: the built-in table, the stores, the one library service and the active pack.
export { quizStorage } from './storage';
export { ActivePack, loadActivePack, loadQuizPackById } from './active-pack';

// Answer reveal, teams, scoring, leaderboard and fireworks.
import { routerHooks } from '../../shell/index';
import { bindAnswerControls } from './answers';
import { Fireworks } from './fireworks';
import { bindFinalControls } from './final';
import { bindScoreControls } from './scores';
import { bindTeamControls, restoreTeams } from './teams';

export {
  answerRow, answerTally, answerText, drawTally, setAnswerTally, type AnswerTally, answersView, drawAnswersHeading, drawSpotlight, hideSpotlight, reviewAnswers, revealAllAnswers, revealNextAnswer, showAnswerInRow, showAnswers,
} from './answers';
export { showFinalPanel } from './final';
export { Fireworks } from './fireworks';
export { scoreHooks, showScoreEntry } from './scores';
export { addJoinedTeam, renameTeam, renderTeamChips, restoreTeams, teamHooks } from './teams';

/** Binds the results' controls; the final screen's fireworks follow the router. */
export function initResults(): void {
  Fireworks.ensureCanvas();
  bindAnswerControls();
  bindTeamControls();
  bindScoreControls();
  bindFinalControls();
  restoreTeams();
  routerHooks.screenShown.on((screen) => (screen === 'final' ? Fireworks.start() : Fireworks.stop()));
  routerHooks.quizAbandoned.on(() => Fireworks.stop());
}

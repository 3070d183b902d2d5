// Answer reveal, teams, scoring, leaderboard and fireworks.
import { routerHooks } from '../../shell/router';
import { bindAnswerControls } from './answers';
import { Fireworks } from './fireworks';
import { bindFinalControls } from './final';
import { bindScoreControls } from './scores';
import { bindTeamControls, restoreTeams } from './teams';

export { reviewAnswers, revealAllAnswers, revealNextAnswer, showAnswers } from './answers';
export { showScoreEntry } from './scores';
export { addJoinedTeam, renameTeam, renderTeamChips, restoreTeams, teamHooks } from './teams';

routerHooks.fireworks = (on) => (on ? Fireworks.start() : Fireworks.stop());

function bind(): void {
  Fireworks.ensureCanvas();
  bindAnswerControls();
  bindTeamControls();
  bindScoreControls();
  bindFinalControls();
  restoreTeams();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bind, { once: true });
else bind();

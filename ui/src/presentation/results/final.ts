// The final screen: the leaderboard when teams played, the scoring guide otherwise.
import { flowSteps } from '../flow/steps';
import { reviewAnswers } from './answers';
import { buildFallbackScoringGuide } from './guide';
import { buildLeaderboard } from './leaderboard';
import { teamList } from './state';

/** Picks and builds the final screen's panel. */
export function showFinalPanel(): void {
  const withTeams = teamList().length > 0;
  const board = document.getElementById('leaderboardPanel');
  const guide = document.getElementById('scoringGuidePanel');
  if (board) board.hidden = !withTeams;
  if (guide) guide.hidden = withTeams;
  if (withTeams) buildLeaderboard();
  else buildFallbackScoringGuide();
}

export function bindFinalControls(): void {
  for (const id of ['reviewAnswersButton', 'reviewAnswersButton2']) {
    document.getElementById(id)?.addEventListener('click', () => reviewAnswers(0));
  }
  document.getElementById('playAgainButton')?.addEventListener('click', () => flowSteps.playAgain());
  for (const id of ['finalHomeButton', 'restartQuizButton']) {
    document.getElementById(id)?.addEventListener('click', () => void flowSteps.returnToStart());
  }
}

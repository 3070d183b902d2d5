// The final screen: the leaderboard when teams played, the scoring guide otherwise.
import { provider } from '../../globals';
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

function call(name: string): void {
  provider<() => unknown>(name)?.();
}

export function bindFinalControls(): void {
  for (const id of ['reviewAnswersButton', 'reviewAnswersButton2']) {
    document.getElementById(id)?.addEventListener('click', () => reviewAnswers(0));
  }
  document.getElementById('playAgainButton')?.addEventListener('click', () => call('playAgain'));
  for (const id of ['finalHomeButton', 'restartQuizButton']) {
    document.getElementById(id)?.addEventListener('click', () => call('returnToStart'));
  }
}

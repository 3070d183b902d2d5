// Answer reveal, teams, scoring, leaderboard and fireworks.
import { provider, publish } from '../../globals';
import {
  bindAnswerControls, renderAnswers, revealAllAnswers, revealAnswerElement, revealNextAnswer,
  reviewAnswers, showAnswers, syncAnswerButtons,
} from './answers';
import { Fireworks } from './fireworks';
import { bindFinalControls, showFinalPanel } from './final';
import { buildFallbackScoringGuide } from './guide';
import { buildLeaderboard } from './leaderboard';
import { bindScoreControls, saveAndContinue, saveScores, showScoreEntry, skipScoring } from './scores';
import {
  addTeam, bindTeamControls, loadTeams, removeAllTeams, removeTeam, renderTeamChips, restoreTeams, saveTeams,
} from './teams';

declare global {
  interface Window {
    Fireworks: typeof Fireworks;
    showAnswers: typeof showAnswers;
    reviewAnswers: typeof reviewAnswers;
    revealNextAnswer: typeof revealNextAnswer;
    revealAllAnswers: typeof revealAllAnswers;
    buildLeaderboard: typeof buildLeaderboard;
    buildFallbackScoringGuide: typeof buildFallbackScoringGuide;
    showScoreEntry: typeof showScoreEntry;
    restoreTeams: typeof restoreTeams;
  }
}

publish({
  Fireworks,
  showAnswers, renderAnswers, revealAnswerElement, revealNextAnswer, revealAllAnswers, syncAnswerButtons,
  reviewAnswers,
  loadTeams, saveTeams, renderTeamChips, addTeam, removeTeam, removeAllTeams, restoreTeams,
  showScoreEntry, saveScores, saveAndContinue, skipScoring,
  buildLeaderboard, buildFallbackScoringGuide, showFinalPanel,
});

function onNavigated(event: Event): void {
  const screen = (event as CustomEvent<{ screenName?: string }>).detail?.screenName;
  // The flow picks the final panel and the router runs the fireworks; alone, this area does both.
  if (screen === 'final' && !provider('continueQuiz')) showFinalPanel();
  if (!provider('AppRouter')) {
    if (screen === 'final') Fireworks.start();
    else Fireworks.stop();
  }
}

function bind(): void {
  Fireworks.ensureCanvas();
  bindAnswerControls();
  bindTeamControls();
  bindScoreControls();
  bindFinalControls();
  restoreTeams();
  window.addEventListener('app-navigated', onNavigated);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bind, { once: true });
else bind();

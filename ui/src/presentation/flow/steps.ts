// The flow's moves that the modules below it start: the timers move on when time is up, the
// countdown shows the question, a preview renders it, and the results screens hand the night
// back. The owners bind them when they load (flow.ts and question.ts), so these modules never
// import the flow that imports them.

interface FlowSteps {
  /** Draws the current question (no countdown). */
  showQuestion(): void;
  /** Shows the current question, through the countdown in timer mode when asked. */
  renderQuestion(runSplash: boolean): void;
  nextQuestion(isAuto: boolean): void;
  /** Leaves the answers screen. */
  continueQuiz(): void;
  /** Leaves score entry for the next round with questions, or the final screen. */
  continueAfterScoreEntry(): void;
  playAgain(): void;
  returnToStart(): boolean;
}

function unbound(name: string): () => never {
  return () => {
    throw new Error(`The presentation step ${name} is not bound.`);
  };
}

export const flowSteps: FlowSteps = {
  showQuestion: unbound('showQuestion'),
  renderQuestion: unbound('renderQuestion'),
  nextQuestion: unbound('nextQuestion'),
  continueQuiz: unbound('continueQuiz'),
  continueAfterScoreEntry: unbound('continueAfterScoreEntry'),
  playAgain: unbound('playAgain'),
  returnToStart: unbound('returnToStart'),
};

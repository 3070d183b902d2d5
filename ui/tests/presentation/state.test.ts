import { beforeEach, describe, expect, it } from 'vitest';
import {
  PresentationState, clearRoundScores, isLastRound, nextPlayableRound, resetRun, roundQuestions, setPresentationPack,
  totalRounds,
} from '../../src/presentation/flow/state';
import type { QuizQuestion } from '../../src/model/types';

const q = (round: unknown, question: string): QuizQuestion =>
  ({ round, type: 'text', question, answer: 'x' }) as unknown as QuizQuestion;

describe('round queries', () => {
  beforeEach(() => {
    setPresentationPack([q(1, 'a'), q(3, 'b'), q('1', 'c'), q(3, 'd'), q('x', 'e')], 'Pack');
  });

  it('selects a round by numeric equality, in pack order', () => {
    expect(roundQuestions(0).map((x) => x.question)).toEqual(['a', 'c']);
    expect(roundQuestions(1)).toEqual([]);
    expect(roundQuestions(2).map((x) => x.question)).toEqual(['b', 'd']);
  });

  it('defaults to the current round', () => {
    PresentationState.currentRound = 2;
    expect(roundQuestions().map((x) => x.question)).toEqual(['b', 'd']);
    PresentationState.currentRound = 0;
  });

  it('counts rounds up to the highest number, empty ones included', () => {
    expect(totalRounds()).toBe(3);
    expect(isLastRound(2)).toBe(true);
    expect(isLastRound(1)).toBe(false);
  });

  it('finds the next round that holds questions', () => {
    expect(nextPlayableRound(0)).toBe(2);
    expect(nextPlayableRound(2)).toBe(-1);
  });

  it('treats a missing question list as empty', () => {
    setPresentationPack(undefined, 'Empty');
    expect(totalRounds()).toBe(0);
    expect(roundQuestions(0)).toEqual([]);
    expect(PresentationState.currentQuizName).toBe('Empty');
  });
});

describe('resetRun', () => {
  it('keeps the teams and the scores object, empties the scores', () => {
    const scores = PresentationState.roundScores;
    PresentationState.teams = ['Owls'];
    scores.Owls = [3, 4];
    PresentationState.currentRound = 2;
    PresentationState.currentIndex = 4;
    PresentationState.answerMode = 'review';
    resetRun();
    expect(PresentationState).toMatchObject({ currentRound: 0, currentIndex: 0, answerMode: 'round', teams: ['Owls'] });
    expect(PresentationState.roundScores).toBe(scores);
    expect(scores).toEqual({});
    clearRoundScores();
  });
});

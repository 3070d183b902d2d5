import { beforeEach, describe, expect, it } from 'vitest';
import {
  PresentationState, clearRoundScores, emptyRoundsNotice, isLastRound, listedRounds, nextPlayableRound, resetRun,
  roundQuestions, roundSpans, setPresentationPack, totalRounds,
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

describe('round numbers far beyond the questions', () => {
  it.each([100_000, 3_000_000, 30_000_000])('round %i costs what the questions cost', (high) => {
    setPresentationPack([q(1, 'a'), q(1, 'b'), q(3, 'c'), q(high, 'd')], 'Typo');
    expect(totalRounds()).toBe(high);
    expect(roundSpans()).toEqual([
      { first: 0, last: 0, count: 2 }, { first: 1, last: 1, count: 0 }, { first: 2, last: 2, count: 1 },
      { first: 3, last: high - 2, count: 0 }, { first: high - 1, last: high - 1, count: 1 }]);
    expect(listedRounds()).toEqual([0, 1, 2, high - 1]);
    expect(nextPlayableRound(2)).toBe(high - 1);
    expect(emptyRoundsNotice(3, high - 2)).toBe(`Rounds 4–${high - 1} have no questions.`);
  });

  it('lists short runs of empty rounds one by one and gives one of them the usual notice', () => {
    setPresentationPack([q(1, 'a'), q(7, 'b'), q(14, 'c')], 'Gaps');
    expect(roundSpans().map((s) => [s.first, s.last, s.count])).toEqual([
      [0, 0, 1], [1, 1, 0], [2, 2, 0], [3, 3, 0], [4, 4, 0], [5, 5, 0], [6, 6, 1], [7, 12, 0], [13, 13, 1]]);
    expect(emptyRoundsNotice(1, 1)).toBe('This round has no questions.');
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

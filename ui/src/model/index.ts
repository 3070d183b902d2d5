// Modules of this area are imported here, in load order.
import { publish } from '../globals';
import { QuorvanePackRelease, type PackReleaseRule } from './release';
import { libraryRoundCount, mcAnswerText, questionCount, storedPack, storedQuestion } from './rules';
import { formatQuizName, parseCSV, questionsFromCSV } from './csv';
import type { QuizQuestion } from './types';

export * from './types';
export { QuorvanePackRelease } from './release';
export type { PackReleaseRule } from './release';
export { libraryRoundCount, mcAnswerText, questionCount, storedPack, storedQuestion } from './rules';
export { formatQuizName, parseCSV, questionsFromCSV, REQUIRED_CSV_COLUMNS } from './csv';

declare global {
  interface Window {
    QuorvanePackRelease: PackReleaseRule;
    parseCSV: (text: string) => string[][];
    questionsFromCSV: (text: string) => QuizQuestion[];
    formatQuizName: (name: string) => string;
    questionCount: typeof questionCount;
    libraryRoundCount: typeof libraryRoundCount;
    mcAnswerText: typeof mcAnswerText;
  }
}

publish({
  QuorvanePackRelease, parseCSV, questionsFromCSV, formatQuizName,
  questionCount, libraryRoundCount, mcAnswerText, storedQuestion, storedPack,
});

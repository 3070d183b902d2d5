// The pack model: records, rules, the CSV reader and the release rule.
export * from './types';
export { QuorvanePackRelease } from './release';
export type { PackReleaseRule } from './release';
export { libraryRoundCount, mcAnswerText, questionCount, storedPack, storedQuestion } from './rules';
export { formatQuizName, parseCSV, questionsFromCSV, REQUIRED_CSV_COLUMNS } from './csv';
export { base64ToBytes, bytesToBase64 } from './base64';

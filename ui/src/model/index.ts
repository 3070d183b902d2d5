// The pack model (records, rules, the CSV reader, the release rule, the pack defaults) and the
// plain tools every area shares: escaping for markup and typed events. It imports no other area.
export * from './types';
export { QuorvanePackRelease, comparePackVersions, isNewerPackVersion } from './release';
export type { PackReleaseRule } from './release';
export { libraryRoundCount, mcAnswerText, packIdProblem, questionCount, storedPack, storedQuestion } from './rules';
export {
  formatQuizName, parseCSV, questionsFromCSV, readSheetFile, REQUIRED_CSV_COLUMNS, SHEET_NOT_UTF8, sheetText,
} from './csv';
export { base64ToBytes, bytesToBase64 } from './base64';
export { PACK_DEFAULTS } from './pack-defaults';
export { escapeHtml } from './escape';
export { Emitter } from './events';
export type { Disposable, Listener } from './events';

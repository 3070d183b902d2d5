// The printable answer sheets: "📄 Print Sheets" on the setup screen.
import { bindPrintSheetsButton } from './open-sheets';

export { printDynamicAnswerSheets } from './open-sheets';

export function init(): void {
  bindPrintSheetsButton();
}

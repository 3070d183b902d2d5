// The printable answer sheets: "📄 Print Sheets" on the setup screen.
import { bindPrintSheetsButton } from './open-sheets';

export { printDynamicAnswerSheets } from './open-sheets';

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bindPrintSheetsButton, { once: true });
else bindPrintSheetsButton();

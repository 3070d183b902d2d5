// "📄 Print Sheets": opens the answer sheets of the active pack in the print window (inside the
// host) or in a new browser window, one page per round that has questions.
import { hostWindow, isHostPresent } from '../host/index';
import { PresentationState, roundSpans, totalRounds } from '../presentation/index';
import { showToast } from '../shell/index';
import { sheetAddress } from './sheet-address';

const PRINT_WINDOW = 'print-preview';

/** The sheet address of the active pack, or nothing when it has no rounds. */
export function currentSheetAddress(): string | null {
  const rounds = totalRounds();
  if (rounds <= 0 || PresentationState.questions.length === 0) return null;
  // Built from the rounds in use, so a round numbered in the millions costs one piece.
  const pieces = roundSpans().map((span) => (span.first === span.last ? span.count : `0*${span.last - span.first + 1}`));
  return sheetAddress(PresentationState.currentQuizName, pieces);
}

async function openPrintWindow(address: string): Promise<void> {
  try {
    await hostWindow.create({
      label: PRINT_WINDOW, url: address, title: 'Quorvane Print Sheets', width: 1000, height: 800, resizable: true,
    });
  } catch (error) {
    console.error('The print window could not be opened', error);
  }
}

async function showInHost(address: string): Promise<void> {
  let open = false;
  try {
    open = (await hostWindow.list()).some((w) => w.label === PRINT_WINDOW);
  } catch (error) {
    console.error('Listing the windows failed', error);
  }
  if (!open) {
    await openPrintWindow(address);
    return;
  }
  // One print window at a time: bring it forward with the current quiz's sheets.
  try {
    await hostWindow.show(PRINT_WINDOW);
    await hostWindow.setFocus(PRINT_WINDOW);
    await hostWindow.navigate(address, PRINT_WINDOW);
  } catch (error) {
    console.error('The print window could not be shown', error);
  }
}

export async function printDynamicAnswerSheets(): Promise<void> {
  const address = currentSheetAddress();
  if (!address) {
    showToast('No rounds found in the current quiz pack.');
    return;
  }
  if (isHostPresent()) {
    await showInHost(address);
    return;
  }
  const opened = window.open(address, '_blank');
  if (!opened) showToast('Pop-up blocked. Please allow pop-ups to view/print answer sheets.');
}

export function bindPrintSheetsButton(): void {
  document.getElementById('printSheetsButton')?.addEventListener('click', () => {
    void printDynamicAnswerSheets();
  });
}

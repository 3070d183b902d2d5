// Entry point of the answer-sheet document (a page of its own in the print window): builds the
// pages from its address and prints or closes through the host, or through the browser itself.
import { invokeCommand, isHostPresent } from '../host/index';
import { readSheetQuery } from './sheet-address';
import { buildSheetPages } from './sheet-pages';

function printSheets(): void {
  if (!isHostPresent()) {
    window.print();
    return;
  }
  invokeCommand('print_pdf', {}).catch((error: unknown) => {
    console.error('print_pdf failed, printing from the page', error);
    window.print();
  });
}

function closeSheets(): void {
  if (!isHostPresent()) {
    window.close();
    return;
  }
  invokeCommand('close_print_window', {}).catch((error: unknown) => {
    console.error('close_print_window failed, closing the page', error);
    window.close();
  });
}

function start(): void {
  const container = document.getElementById('sheetPages');
  if (container) container.replaceChildren(...buildSheetPages(readSheetQuery(window.location.search)));
  document.getElementById('printSheetsBtn')?.addEventListener('click', printSheets);
  document.getElementById('closePreviewBtn')?.addEventListener('click', closeSheets);
  document.documentElement.dataset.sheets = 'ready';
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();

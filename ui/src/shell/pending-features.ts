// Buttons whose features arrive in a later release answer with a plain sentence instead of
// doing nothing, so a host on the night is never left wondering whether the click registered.
import { showToast } from './toast';

const PENDING = new Map<string, string>([
  ['printSheetsButton', '⚠️ Printing answer sheets is not available in this version.'],
  ['aboutButton', '⚠️ The about dialog is not available in this version.'],
]);

/** Called by the area that ships the feature (and binds the button itself). */
export function featureShipped(buttonId: string): void {
  PENDING.delete(buttonId);
}

export function bindPendingFeatures(): void {
  for (const buttonId of PENDING.keys()) {
    document.getElementById(buttonId)?.addEventListener('click', () => {
      const message = PENDING.get(buttonId);
      if (message) showToast(message);
    });
  }
}

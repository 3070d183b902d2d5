// Buttons whose features arrive in a later release answer with a plain sentence instead of
// doing nothing, so a host on the night is never left wondering whether the click registered.
import { showToast } from './toast';

// Button id to its notice; empty while every feature of this version has shipped.
const PENDING = new Map<string, string>();

export function bindPendingFeatures(): void {
  for (const buttonId of PENDING.keys()) {
    document.getElementById(buttonId)?.addEventListener('click', () => {
      const message = PENDING.get(buttonId);
      if (message) showToast(message);
    });
  }
}

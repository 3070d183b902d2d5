// Buttons whose features arrive in a later release answer with a plain sentence instead of
// doing nothing, so a host on the night is never left wondering whether the click registered.
import { provider } from '../globals';
import { showToast } from './toast';

const PENDING: ReadonlyArray<{ buttonId: string; provider: string; message: string }> = [];

export function bindPendingFeatures(): void {
  for (const feature of PENDING) {
    document.getElementById(feature.buttonId)?.addEventListener('click', () => {
      // A release that ships the feature binds the button itself and publishes its opener.
      if (!provider(feature.provider)) showToast(feature.message);
    });
  }
}

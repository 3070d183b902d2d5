// Small DOM and cross-area helpers shared by the presentation modules.
import { updateTheme } from '../../appearance/index';
import { showScreen as navigate } from '../../shell/index';
import { showToast } from '../../shell/index';

export function byId<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

export function setText(id: string, text: string): void {
  const el = byId(id);
  if (el) el.textContent = text;
}

export function setHidden(el: HTMLElement | null, hidden: boolean): void {
  if (el) el.hidden = hidden;
}

export function toast(message: string): void {
  showToast(message);
}

/** Whether the setup screen's progression setting is "timer" right now. */
export function isTimerMode(): boolean {
  const checked = document.querySelector<HTMLInputElement>('input[name="progressionMode"]:checked');
  return checked?.value === 'timer';
}

/** Switches screens through the router; false when a guard stopped the switch. */
export function showScreen(name: string, skipScroll = false): boolean {
  return navigate(name, skipScroll);
}

/** Re-evaluates the visual theme. */
export function refreshTheme(): void {
  updateTheme().catch((error) => console.error('Theme update failed', error));
}

// Small DOM and cross-area helpers shared by the presentation modules.
import { provider } from '../../globals';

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
  const show = provider<(text: string) => void>('showToast');
  if (show) show(message);
  else console.warn(message);
}

/** Whether the setup screen's progression setting is "timer" right now. */
export function isTimerMode(): boolean {
  const checked = document.querySelector<HTMLInputElement>('input[name="progressionMode"]:checked');
  return checked?.value === 'timer';
}

type Navigate = (name: string, skipScroll?: boolean) => boolean;

/**
 * Switches screens through the router. Without a router in this build the screens are switched
 * here so the presentation still runs on its own.
 */
export function showScreen(name: string, skipScroll = false): boolean {
  const navigate = provider<Navigate>('showScreen');
  if (navigate) return navigate(name, skipScroll) !== false;
  for (const section of document.querySelectorAll<HTMLElement>('main .screen')) {
    const on = section.id === `${name}Screen`;
    section.hidden = !on;
    section.classList.toggle('active', on);
  }
  document.body.dataset.activeScreen = name;
  const nav = byId('navigation');
  if (nav) nav.hidden = name !== 'question';
  window.dispatchEvent(new CustomEvent('app-navigated', { detail: { screenName: name } }));
  return true;
}

/** Re-evaluates the visual theme when the appearance area is present. */
export function refreshTheme(): void {
  const update = provider<() => unknown>('updateTheme');
  if (!update) return;
  try {
    const result = update();
    if (result && typeof (result as Promise<unknown>).catch === 'function') {
      (result as Promise<unknown>).catch((error) => console.error('Theme update failed', error));
    }
  } catch (error) {
    console.error('Theme update failed', error);
  }
}

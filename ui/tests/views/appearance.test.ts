import { beforeEach, describe, expect, it, vi } from 'vitest';

// A controllable colour-scheme preference, installed before the module applies the saved mode.
let dark = false;
const listeners: Array<() => void> = [];
vi.stubGlobal('matchMedia', (query: string) => ({
  get matches() { return query.includes('dark') && dark; },
  media: query,
  addEventListener: (_: string, fn: () => void) => listeners.push(fn),
  removeEventListener: () => {},
}));
function setOsDark(value: boolean) {
  dark = value;
  for (const fn of listeners) fn();
}

const { AppearanceService } = await import('../../src/appearance/appearance');
AppearanceService.init();
const root = () => document.documentElement.getAttribute('data-appearance');

describe('appearance', () => {
  beforeEach(() => {
    localStorage.clear();
    dark = false;
    document.body.innerHTML = `<select id="settingsAppearanceSelect">
      <option value="system">System Default</option><option value="dark">Dark Mode</option>
      <option value="light">Light Mode</option></select>`;
    AppearanceService.applyAppearance('system');
  });

  it.each([
    [null, 'system'], ['dark', 'dark'], ['light', 'light'], ['sepia', 'system'],
  ])('stored %s reads as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem('app_appearance', stored);
    expect(AppearanceService.getSavedAppearance()).toBe(expected);
  });

  it('follows the OS only while "system" is saved', () => {
    AppearanceService.setAppearance('system');
    setOsDark(true);
    expect(root()).toBe('dark');
    setOsDark(false);
    expect(root()).toBe('light');
    AppearanceService.setAppearance('dark');
    setOsDark(false);
    expect(root()).toBe('dark');
    AppearanceService.setAppearance('light');
    setOsDark(true);
    expect(root()).toBe('light');
  });

  it('the selector shows the saved mode and saves a choice', () => {
    localStorage.setItem('app_appearance', 'dark');
    AppearanceService.bindSelector();
    const select = document.getElementById('settingsAppearanceSelect') as HTMLSelectElement;
    expect(select.value).toBe('dark');
    select.value = 'light';
    select.dispatchEvent(new Event('change'));
    expect(localStorage.getItem('app_appearance')).toBe('light');
    expect(root()).toBe('light');
  });

  it('leaves the attribute alone when the effective mode is unchanged', () => {
    AppearanceService.applyAppearance('light');
    const seen: string[] = [];
    const observer = new MutationObserver((records) => records.forEach((r) => seen.push(String(r.attributeName))));
    observer.observe(document.documentElement, { attributes: true });
    AppearanceService.applyAppearance('light');
    AppearanceService.applyAppearance('system');
    return new Promise<void>((done) => setTimeout(() => {
      observer.disconnect();
      expect(seen).toEqual([]);
      done();
    }, 0));
  });
});

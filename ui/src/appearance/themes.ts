// Visual themes: which one the body wears (`data-theme`) for the current screen and pack.
import { activePackId, quizStorage } from '../library/index';
import { AppRouter, QUIZ_LAYOUT_SCREENS, isPreviewActive } from '../shell/index';

export const THEME_REGISTRY: ReadonlyArray<{ id: string; label: string }> = Object.freeze([
  { id: 'quorvane-classic', label: '💎 Quorvane Classic' },
  { id: 'classroom', label: '🏫 Classroom (Whiteboard)' },
  { id: 'kids-party', label: '🎈 Kids Party' },
  { id: 'neon-stage', label: '⚡ Neon Stage' },
  { id: 'disco', label: '🪩 Retro Disco' },
  { id: 'corporate', label: '💼 Corporate' },
]);

export const DEFAULT_THEME_ID = 'quorvane-classic';

const AUTO = 'auto';
const AUTO_LABEL = '🎨 Auto (Match Pack Theme)';

const KNOWN_IDS = new Set(THEME_REGISTRY.map((t) => t.id));

/** A registry id is itself; anything else (nothing, "auto", unknown text) is the default. */
export function resolveTheme(themeId: unknown): string {
  return typeof themeId === 'string' && KNOWN_IDS.has(themeId) ? themeId : DEFAULT_THEME_ID;
}

export function applyTheme(themeId: unknown): void {
  const id = resolveTheme(themeId);
  if (document.body && document.body.dataset.theme !== id) document.body.dataset.theme = id;
}

function fillSelect(select: HTMLSelectElement, withAuto: boolean): void {
  const previous = select.value;
  const choices = withAuto ? [{ id: AUTO, label: AUTO_LABEL }, ...THEME_REGISTRY] : THEME_REGISTRY;
  select.replaceChildren(...choices.map(({ id, label }) => {
    const option = document.createElement('option');
    option.value = id;
    option.textContent = label;
    return option;
  }));
  select.value = choices.some((c) => c.id === previous) ? previous : choices[0].id;
}

export function initThemeSelectors(): void {
  const setup = document.getElementById('themeSelect');
  if (setup instanceof HTMLSelectElement) {
    fillSelect(setup, true);
    if (setup.dataset.themeBound !== 'true') {
      setup.dataset.themeBound = 'true';
      setup.addEventListener('change', () => void updateTheme());
    }
  }
  const studio = document.getElementById('creatorThemeSelect');
  if (studio instanceof HTMLSelectElement) fillSelect(studio, false);
}

function setupSelection(): string {
  const select = document.getElementById('themeSelect') as HTMLSelectElement | null;
  return select?.value || AUTO;
}

let latestRequest = 0;

export async function updateTheme(): Promise<void> {
  const request = ++latestRequest;

  // The studio's single-question preview wears the studio's theme.
  if (isPreviewActive()) {
    const studio = document.getElementById('creatorThemeSelect') as HTMLSelectElement | null;
    applyTheme(resolveTheme(studio?.value));
    return;
  }

  const screen = AppRouter.activeScreen;
  if (screen && !QUIZ_LAYOUT_SCREENS.has(screen)) {
    applyTheme(DEFAULT_THEME_ID);
    return;
  }

  const selection = setupSelection();
  if (selection !== AUTO) {
    applyTheme(resolveTheme(selection));
    return;
  }

  let pack: { theme?: unknown } | null = null;
  try {
    pack = await quizStorage.getQuiz(activePackId());
  } catch (error) {
    console.error('Storage failure during theme resolution:', error);
  }

  // A newer request, or a manual choice made meanwhile, wins over this answer.
  if (request !== latestRequest || setupSelection() !== AUTO) return;

  const theme = pack?.theme;
  applyTheme(theme && theme !== AUTO ? resolveTheme(theme) : DEFAULT_THEME_ID);
}

// AppRouter: the one place that switches screens. It guards leaving unsaved studio work and
// leaving a running quiz, keeps the shell chrome in step with the screen, asks the views to
// re-render and announces each completed switch with `app-navigated`.
import { askBlocking, isHostPresent, leaveQuestionText } from '../host/index';
import { Emitter, type Disposable } from '../model/index';
import { showQuorvaneConfirm } from './confirm';
import { QUIZ_LAYOUT_SCREENS, RUNNING_QUIZ_SCREENS, SCREEN_NAMES, screenElementId, type ScreenName } from './screens';

const UNSAVED_CHANGES_PROMPT = {
  title: 'Unsaved quiz changes',
  message: 'You have unsaved quiz changes. If you leave now, those changes will be lost.',
  confirmText: 'Leave without saving',
  cancelText: 'Stay and save',
};

/** Asked when the app's window closes over unsaved studio work. */
export const STUDIO_LEAVE_QUESTION = {
  title: 'Leave without saving?',
  message: UNSAVED_CHANGES_PROMPT.message,
  confirmText: UNSAVED_CHANGES_PROMPT.confirmText,
  cancelText: UNSAVED_CHANGES_PROMPT.cancelText,
};

const ABANDON_QUIZ_QUESTION =
  'You have an active quiz running. Are you sure you want to exit to the main menu?';

/** Asked before a running quiz is left, for the shell or by closing the window. */
const ABANDON_QUIZ_PROMPT = {
  title: 'End the quiz?',
  message: ABANDON_QUIZ_QUESTION,
  confirmText: 'End quiz',
  cancelText: 'Keep playing',
};

export interface UnsavedChangesGuard {
  hasChanges(): boolean;
  discard(): unknown;
}

/**
 * What the router tells and asks the areas above it. It imports none of them, so they can all
 * import the router; each subscribes its own listener and keeps the disposable.
 */
export const routerHooks = {
  /** Asked before each switch: true while the studio's one-question preview is shown. */
  previewActive: new Emitter<void, boolean>('The preview query'),
  /** The studio's unsaved-changes guards. */
  unsavedChanges: new Emitter<void, UnsavedChangesGuard>('The unsaved-changes guard'),
  /** The host abandoned a running quiz: clocks, sound and fireworks end. */
  quizAbandoned: new Emitter('Stopping the quiz'),
  /** A screen was switched to (the theme and the final screen's fireworks follow it). */
  screenShown: new Emitter<string>('Following the screen'),
  /** A screen's view, filled when the screen is shown (the studio library's before the switch). */
  views: new Emitter<string>('A screen view'),
};

export type RouterHooks = typeof routerHooks;

/** Subscribes `fill` as the view of one screen. */
export function onScreenView(screen: ScreenName, fill: () => unknown): Disposable {
  return routerHooks.views.on((shown) => (shown === screen ? fill() : undefined));
}

const shownScreens = new Set<string>();

/** Whether `screen` has been shown since the page loaded (an area that starts late asks). */
export function hasBeenShown(screen: ScreenName): boolean {
  return shownScreens.has(screen);
}

/** True while the studio's one-question preview is shown: not a quiz run, not a departure from the studio. */
export function isPreviewActive(): boolean {
  return routerHooks.previewActive.answers().some((answer) => answer === true);
}

function changedGuards(): UnsavedChangesGuard[] {
  return routerHooks.unsavedChanges.answers().filter((guard) => {
    try {
      return Boolean(guard.hasChanges());
    } catch (error) {
      console.error('CreatorUnsavedChanges.hasChanges failed', error);
      return false;
    }
  });
}

function setDisplay(el: HTMLElement | null, shown: boolean, display: string): void {
  if (!el) return;
  el.style.display = shown ? display : 'none';
}

function applyChrome(target: string): void {
  const quizLayout = QUIZ_LAYOUT_SCREENS.has(target);
  setDisplay(document.querySelector<HTMLElement>('.sidebar'), !quizLayout, 'flex');
  setDisplay(document.querySelector<HTMLElement>('.topbar'), quizLayout, 'flex');
  setDisplay(document.getElementById('topbarHostConsoleTitle'), target === 'setup', '');
  setDisplay(document.getElementById('topbarCurrentQuizContainer'), target !== 'setup', '');

  const footer = document.getElementById('navigation');
  if (footer) {
    const shown = target === 'question' && !isPreviewActive();
    footer.hidden = !shown;
    footer.style.display = shown ? '' : 'none';
  }

  document.querySelectorAll<HTMLElement>('.nav-item').forEach((item) => {
    const current = item.dataset.route === target;
    item.classList.toggle('active', current);
    if (current) item.setAttribute('aria-current', 'page');
    else item.removeAttribute('aria-current');
  });
}

function showHelpBodyOnScreen(): void {
  const body = document.querySelector('.help-modal-body');
  const container = document.getElementById('helpScreenContainer');
  if (body && container && body.parentElement !== container) container.appendChild(body);
}

interface AppRouterService {
  activeScreen: string;
  navigate(screenName: string, skipScroll?: boolean): boolean;
  init(): void;
  /** The router's events (tests of the real app listen to them). */
  readonly hooks: RouterHooks;
}

export const AppRouter: AppRouterService = {
  activeScreen: '',

  navigate(screenName: string, skipScroll = false): boolean {
    return navigateInternal(String(screenName), skipScroll === true, false);
  },

  hooks: routerHooks,

  init(): void {
    bindLeaveGuard();
    document.querySelectorAll<HTMLElement>('.nav-item[data-route]').forEach((item) => {
      if (item.dataset.routerBound === 'true') return;
      item.dataset.routerBound = 'true';
      item.addEventListener('click', (event) => {
        event.preventDefault();
        const route = item.dataset.route;
        if (route) AppRouter.navigate(route);
      });
    });
  },
};

/** Whether a quiz run (not a studio preview) is on screen. */
function quizRunning(): boolean {
  return RUNNING_QUIZ_SCREENS.has(AppRouter.activeScreen) && !isPreviewActive();
}

let leaveGuardBound = false;

/**
 * Closing the app's window (its close button, Ctrl+W, Ctrl+Q) while a quiz runs asks the same
 * question as leaving it for the shell. Only inside the host: a browser tab keeps its own rules.
 */
function bindLeaveGuard(): void {
  if (leaveGuardBound || !isHostPresent()) return;
  leaveGuardBound = true;
  window.addEventListener('beforeunload', (event) => {
    if (!quizRunning()) return;
    event.preventDefault();
    event.returnValue = leaveQuestionText(ABANDON_QUIZ_PROMPT);
  });
}

function navigateInternal(target: string, skipScroll: boolean, unsavedAnswered: boolean): boolean {
  const current = AppRouter.activeScreen;
  const preview = isPreviewActive();

  // Unsaved studio work: ask, and switch later only on an explicit yes.
  if (!unsavedAnswered && current === 'creator' && target !== 'creator' && !preview) {
    const guards = changedGuards();
    if (guards.length > 0) {
      void showQuorvaneConfirm(UNSAVED_CHANGES_PROMPT).then(async (leave) => {
        if (!leave) return;
        for (const guard of guards) {
          try {
            await guard.discard();
          } catch (error) {
            console.error('CreatorUnsavedChanges.discard failed', error);
          }
        }
        // The answer was yes: the re-entry must not ask again even if the editor still
        // reports changes.
        navigateInternal(target, skipScroll, true);
      });
      return false;
    }
  }

  // Leaving a running quiz for the shell.
  if (RUNNING_QUIZ_SCREENS.has(current) && !RUNNING_QUIZ_SCREENS.has(target) && target !== 'setup' && !preview) {
    if (!askBlocking(ABANDON_QUIZ_PROMPT)) return false;
    routerHooks.quizAbandoned.emit();
  }

  if (target === 'studioLibrary') routerHooks.views.emit(target);
  // One copy of the help guide: it lives wherever it is shown.
  if (target === 'help') showHelpBodyOnScreen();

  for (const name of SCREEN_NAMES) {
    const el = document.getElementById(screenElementId(name));
    if (!el) continue;
    const shown = name === target;
    el.hidden = !shown;
    el.classList.toggle('active', shown);
  }

  AppRouter.activeScreen = target;
  shownScreens.add(target);
  document.body.setAttribute('data-active-screen', target);

  routerHooks.screenShown.emit(target);

  applyChrome(target);

  // Views fill themselves when their data arrive; none is awaited.
  if (target !== 'studioLibrary') routerHooks.views.emit(target);

  if (!skipScroll) {
    const content = document.querySelector<HTMLElement>('.main-content');
    if (content) {
      if (typeof content.scrollTo === 'function') content.scrollTo({ top: 0, behavior: 'smooth' });
      else content.scrollTop = 0;
    }
  }

  window.dispatchEvent(new CustomEvent('app-navigated', { detail: { screenName: target } }));
  return true;
}

export function showScreen(screenName: string, skipScroll = false): boolean {
  return AppRouter.navigate(screenName, skipScroll);
}

import { expect, type Page } from '@playwright/test';

/** Opens the app in browser mode and waits for start-up's first switch to the home screen. */
export async function openApp(page: Page): Promise<void> {
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  (page as unknown as { recordedErrors?: string[] }).recordedErrors = errors;
  await page.goto('quorvane-trivia.html');
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'home');
}

export function pageErrors(page: Page): string[] {
  return (page as unknown as { recordedErrors?: string[] }).recordedErrors ?? [];
}

/**
 * Records every `app-navigated` notice and counts, beside the areas' own listeners, each event the
 * router sends them, in `window.__calls` (what the area's listener would do, to a count).
 */
export async function installProbes(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as Record<string, unknown>;
    const calls: Record<string, number> = {};
    const count = (name: string) => () => { calls[name] = (calls[name] ?? 0) + 1; };
    w.__calls = calls;
    w.__navigated = [] as string[];
    window.addEventListener('app-navigated', (event) => {
      (w.__navigated as string[]).push((event as CustomEvent<{ screenName: string }>).detail.screenName);
    });
    const hooks = window.AppRouter.hooks;
    hooks.screenShown.on((screen) => count(screen === 'final' ? 'Fireworks.start' : 'Fireworks.stop')());
    hooks.quizAbandoned.on(() => {
      count('Fireworks.stop')();
      count('stopTimer')();
    });
    hooks.screenShown.on(count('updateTheme'));
    const views: Record<string, string> = {
      library: 'renderLibrary', home: 'renderHomeLibrary', studioLibrary: 'renderStudioLibrary',
      discover: 'CatalogueService.show', settings: 'bindSelector',
    };
    hooks.views.on((screen) => (views[screen] ? count(views[screen])() : undefined));
  });
}

export function calls(page: Page): Promise<Record<string, number>> {
  return page.evaluate(() => ({ ...((window as unknown as { __calls: Record<string, number> }).__calls) }));
}

export function navigated(page: Page): Promise<string[]> {
  return page.evaluate(() => [...(window as unknown as { __navigated: string[] }).__navigated]);
}

export function navigate(page: Page, screen: string, skipScroll = false): Promise<boolean> {
  return page.evaluate(([s, k]) => window.AppRouter.navigate(s as string, k as boolean), [screen, skipScroll] as const);
}

/** Makes the content area tall enough to scroll and scrolls it down. */
export async function scrollContentDown(page: Page): Promise<void> {
  await page.evaluate(() => {
    const content = document.querySelector<HTMLElement>('.main-content')!;
    if (!document.getElementById('tallProbe')) {
      for (const screen of content.querySelectorAll('.screen')) {
        const tall = document.createElement('div');
        tall.style.height = '3000px';
        tall.className = 'tall-probe';
        screen.appendChild(tall);
      }
      const marker = document.createElement('i');
      marker.id = 'tallProbe';
      document.body.appendChild(marker);
      // Count the router's scrolls to the top: a smooth scroll may still be under way when
      // the test looks at the position.
      const w = window as unknown as { __scrollsToTop: number };
      w.__scrollsToTop = 0;
      const original = content.scrollTo.bind(content);
      content.scrollTo = ((...args: unknown[]) => {
        const opts = args[0] as ScrollToOptions | undefined;
        if (opts && typeof opts === 'object' && opts.top === 0) w.__scrollsToTop++;
        return (original as (...a: unknown[]) => void)(...args);
      }) as typeof content.scrollTo;
    }
    content.scrollTo({ top: 600, behavior: 'instant' as ScrollBehavior });
  });
  await expect.poll(() => page.evaluate(() => document.querySelector('.main-content')!.scrollTop)).toBe(600);
}

export function scrollsToTop(page: Page): Promise<number> {
  return page.evaluate(() => (window as unknown as { __scrollsToTop: number }).__scrollsToTop);
}

export function contentScrollTop(page: Page): Promise<number> {
  return page.evaluate(() => document.querySelector('.main-content')!.scrollTop);
}

/** Whether each element is laid out at all (an empty section still counts as shown). */
export function displayed(page: Page, selectors: string[]): Promise<boolean[]> {
  return page.evaluate((list) => list.map((sel) => {
    const el = document.querySelector(sel);
    return !!el && getComputedStyle(el).display !== 'none';
  }), selectors);
}

/** Sets the presentation's preview flag, as a studio preview does. */
export function setPreview(page: Page, on: boolean): Promise<void> {
  return page.evaluate((value) => {
    window.PresentationState.isPreviewMode = value;
  }, on);
}

/**
 * For checks that something does NOT happen: polls `probe` for `ms` and fails as soon as it stops
 * holding, so a fault shows at once and a correct run waits only the window it must.
 */
export async function holdsFor(probe: () => Promise<boolean>, ms = 500): Promise<void> {
  const end = Date.now() + ms;
  do {
    expect(await probe(), 'the condition stopped holding').toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 50));
  } while (Date.now() < end);
}

// The fifteen screens in router order, and the two sets that drive the guards and the chrome.
export const SCREEN_NAMES = [
  'home', 'library', 'studioLibrary', 'discover', 'settings', 'help', 'setup', 'welcome', 'splash',
  'question', 'break', 'answers', 'final', 'scoreEntry', 'creator',
] as const;

export type ScreenName = (typeof SCREEN_NAMES)[number];

/** Screens on which a quiz run is under way; leaving them for the shell abandons the run. */
export const RUNNING_QUIZ_SCREENS: ReadonlySet<string> = new Set([
  'welcome', 'splash', 'question', 'break', 'answers', 'scoreEntry', 'final',
]);

/** Screens laid out for the room: no sidebar, the presentation top bar instead. */
export const QUIZ_LAYOUT_SCREENS: ReadonlySet<string> = new Set(['setup', ...RUNNING_QUIZ_SCREENS]);

export function screenElementId(name: string): string {
  return `${name}Screen`;
}

/** Whether this document was opened as the audience screen (the presenter opens it so). */
export function isAudienceView(search: string = window.location.search): boolean {
  return new URLSearchParams(search).get('view') === 'audience';
}

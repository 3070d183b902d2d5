// What the main window (the owner of the quiz state) and the audience window say to each other.
export const PRESENTER_CHANNEL = 'quorvane-presenter';
export const AUDIENCE_LABEL = 'audience';
export const AUDIENCE_PAGE = 'quorvane-trivia.html?view=audience';

/** One drawn presentation screen, already stripped of the host's controls and hidden answers. */
export interface FrameMessage {
  kind: 'frame';
  /** The owner's screen name, or "standby" while no presentation screen is up. */
  screen: string;
  theme: string;
  appearance: string;
  quizName: string;
  /** The screen's markup; empty for the stand-by card, which says `title` and `line`. */
  html: string;
  title: string;
  line: string;
}

export interface AudioMessage {
  kind: 'audio';
  /** The clip's own address (never a blob: address of the owner), or '' for no clip. */
  src: string;
  playing: boolean;
  currentTime: number;
}

interface ToneMessage {
  kind: 'tone';
  frequency: number;
  duration: number;
  volume: number;
}

/** A presentation key pressed in the audience window, to be handled by the owner. */
interface KeyMessage {
  kind: 'key';
  key: string;
  code: string;
}

export type PresenterMessage =
  | FrameMessage
  | KeyMessage
  | AudioMessage
  | ToneMessage
  | { kind: 'hello' }
  | { kind: 'alive' }
  | { kind: 'bye' }
  | { kind: 'owner-gone' };

const KINDS = new Set(['frame', 'audio', 'tone', 'key', 'hello', 'alive', 'bye', 'owner-gone']);

/** Whether a received value is one of our messages (the channel is open to any page of the origin). */
export function isPresenterMessage(data: unknown): data is PresenterMessage {
  return typeof data === 'object' && data !== null && KINDS.has(String((data as { kind?: unknown }).kind));
}

/** Whether this document was opened as the audience screen. */
export function isAudienceView(search: string = window.location.search): boolean {
  return new URLSearchParams(search).get('view') === 'audience';
}

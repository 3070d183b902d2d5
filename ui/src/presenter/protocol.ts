// What the main window (the owner of the night) and the audience window say to each other. The
// room gets the night's record and nothing else of the host's: no markup, no media address.
import type { NightState } from '../presentation/index';

export const PRESENTER_CHANNEL = 'quorvane-presenter';
export const AUDIENCE_LABEL = 'audience';
// The shell's `isAudienceView` knows this page by its query (the entry point starts it by that).
export const AUDIENCE_PAGE = 'quorvane-trivia.html?view=audience';

/** Where the night is, and the look the room draws it in. */
export interface NightMessage {
  kind: 'night';
  state: NightState;
  /** The main window's light/dark appearance. */
  appearance: string;
}

export interface AudioMessage {
  kind: 'audio';
  /** The clip's id for this night (as the room asks for its bytes), or '' for no clip. */
  clip: string;
  playing: boolean;
  currentTime: number;
}

/** The room asks for the bytes of a picture or clip by its id for the night. */
interface MediaRequestMessage {
  kind: 'media-request';
  id: string;
}

/** The bytes of a picture or clip, or null when it cannot be read. */
export interface MediaMessage {
  kind: 'media';
  id: string;
  bytes: ArrayBuffer | null;
  type: string;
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
  | NightMessage
  | KeyMessage
  | AudioMessage
  | MediaRequestMessage
  | MediaMessage
  | ToneMessage
  | { kind: 'hello' }
  | { kind: 'alive' }
  | { kind: 'bye' }
  | { kind: 'owner-gone' };

const KINDS = new Set(['night', 'audio', 'media-request', 'media', 'tone', 'key', 'hello', 'alive', 'bye', 'owner-gone']);

/** Whether a received value is one of our messages (the channel is open to any page of the origin). */
export function isPresenterMessage(data: unknown): data is PresenterMessage {
  return typeof data === 'object' && data !== null && KINDS.has(String((data as { kind?: unknown }).kind));
}

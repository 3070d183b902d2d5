// Pure helpers of the question display: category icons, media file names and checks, clip times.

const CATEGORY_ICONS: ReadonlyArray<readonly [readonly string[], string]> = [
  [['music', 'song', 'audio', 'band', 'artist'], '🎵'],
  [['sport', 'soccer', 'football', 'cricket', 'tennis', 'olympic'], '⚽'],
  [['science', 'biology', 'chemistry', 'physics'], '🔬'],
  [['history', 'war', 'ancient', 'empire'], '📜'],
  [['geo', 'country', 'capital', 'world', 'map'], '🌍'],
  [['film', 'movie', 'cinema', 'tv', 'television', 'show'], '🎬'],
  [['food', 'drink', 'cook', 'recipe', 'cuisine'], '🍕'],
  [['art', 'paint', 'sculpt', 'design'], '🎨'],
  [['nature', 'animal', 'plant', 'wildlife'], '🌿'],
  [['tech', 'computer', 'software', 'internet'], '💻'],
  [['space', 'planet', 'astro', 'galaxy'], '🚀'],
];

/** One icon for a category: the first row with a word found anywhere inside it wins. */
export function getCategoryIcon(category: unknown): string {
  if (typeof category !== 'string' || category === '') return '?';
  const text = category.toLowerCase();
  for (const [words, icon] of CATEGORY_ICONS) {
    if (words.some((word) => text.includes(word))) return icon;
  }
  return '?';
}

const HOST_MEDIA_PREFIX = /^asset:\/\/localhost\/?/i;

/** The bare file name of a path or address, for media messages. */
export function cleanFileName(path: unknown): string {
  if (typeof path !== 'string' || path === '') return 'No file specified';
  try {
    const decoded = decodeURIComponent(path).replace(HOST_MEDIA_PREFIX, '');
    const pieces = decoded.split(/[/\\]/);
    const last = pieces[pieces.length - 1];
    return last === '' ? path : last;
  } catch {
    return path;
  }
}

interface PickedFile {
  name: string;
  size: number;
}

type MediaCheck = { valid: true } | { valid: false; error: string };

export const IMAGE_EXTENSIONS: readonly string[] = ['.jpg', '.jpeg', '.png', '.webp', '.gif'];
export const AUDIO_EXTENSIONS: readonly string[] = ['.mp3', '.wav'];
export const IMAGE_LIMIT = 5 * 1024 * 1024;
export const AUDIO_LIMIT = 10 * 1024 * 1024;

/** Checks a picked media file by its extension and size only (never its content). */
export function validateMediaFile(file: PickedFile | null | undefined, expected: string): MediaCheck {
  if (!file) return { valid: false, error: 'No file selected.' };
  const name = String(file.name ?? '');
  const dot = name.lastIndexOf('.');
  const ext = dot >= 0 ? name.slice(dot).toLowerCase() : '';
  const size = (Number(file.size) / 1048576).toFixed(1);
  if (expected === 'image') {
    if (!IMAGE_EXTENSIONS.includes(ext)) {
      return { valid: false, error: `Unsupported image format '${ext || 'unknown'}'. Allowed formats: JPG, PNG, WEBP, GIF.` };
    }
    if (file.size > IMAGE_LIMIT) {
      return { valid: false, error: `Image '${name}' exceeds maximum 5MB size limit (file is ${size}MB).` };
    }
  } else if (expected === 'audio') {
    if (!AUDIO_EXTENSIONS.includes(ext)) {
      return { valid: false, error: `Unsupported audio format '${ext || 'unknown'}'. Allowed formats: MP3, WAV.` };
    }
    if (file.size > AUDIO_LIMIT) {
      return { valid: false, error: `Audio '${name}' exceeds maximum 10MB size limit (file is ${size}MB).` };
    }
  }
  return { valid: true };
}

/** Minutes and two-digit seconds of a play position; "0:00" for anything not a finite number. */
export function formatAudioTime(seconds: unknown): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return '0:00';
  const whole = Math.max(0, Math.floor(seconds));
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return `${minutes}:${String(rest).padStart(2, '0')}`;
}

/**
 * Reads a number field's leading digits as a whole number; the fallback when that gives nothing,
 * zero or less (a negative length of time would end at once).
 */
export function readWholeNumber(text: unknown, fallback: number): number {
  const value = parseInt(String(text ?? ''), 10);
  return Number.isFinite(value) && value > 0 ? value : fallback;
}

// What a studio question's media must be: a picked file whose bytes are what its name says, and
// a file of the question's own kind.
import { AUDIO_EXTENSIONS, AUDIO_LIMIT, IMAGE_EXTENSIONS, IMAGE_LIMIT } from '../presentation/index';

type MediaKind = 'image' | 'audio';

function extensionOf(name: string): string {
  const clean = name.split(/[?#]/)[0] ?? '';
  const dot = clean.lastIndexOf('.');
  return dot >= 0 && dot > clean.lastIndexOf('/') ? clean.slice(dot).toLowerCase() : '';
}

/** Clip formats beyond MP3 and WAV, taken where the engine can play them (GStreamer's plugins decide). */
const PLAYABLE_AUDIO: Readonly<Record<string, string>> = {
  '.ogg': 'audio/ogg; codecs="vorbis"', '.oga': 'audio/ogg; codecs="vorbis"', '.opus': 'audio/ogg; codecs="opus"',
  '.m4a': 'audio/mp4; codecs="mp4a.40.2"',
};

/** The kind a file name or media path names by its extension; null for any other. */
export function kindOfName(name: string): MediaKind | null {
  const ext = extensionOf(name);
  if (IMAGE_EXTENSIONS.includes(ext)) return 'image';
  if (AUDIO_EXTENSIONS.includes(ext) || ext in PLAYABLE_AUDIO) return 'audio';
  return null;
}

/**
 * The pick check of a clip in one of the further formats: null when the engine plays it and it
 * is within the size limit, else the refusal; undefined for any other file (the usual check applies).
 */
export function playableAudioCheck(file: Blob & { name: string }, canPlay: (type: string) => string): string | null | undefined {
  const ext = extensionOf(file.name);
  const type = PLAYABLE_AUDIO[ext];
  if (!type) return undefined;
  if (!canPlay(type)) return `This computer cannot play ${ext.slice(1).toUpperCase()} clips: use an MP3 or WAV file instead.`;
  if (file.size > AUDIO_LIMIT) {
    return `Audio '${file.name}' exceeds maximum 10MB size limit (file is ${(file.size / 1048576).toFixed(1)}MB).`;
  }
  return null;
}

/** The kind a question's type needs; null for questions that show no media. */
export function kindOfType(type: string): MediaKind | null {
  if (type === 'image') return 'image';
  if (type === 'music') return 'audio';
  return null;
}

const ascii = (bytes: Uint8Array, at: number, text: string) =>
  [...text].every((ch, i) => bytes[at + i] === ch.charCodeAt(0));

// The first bytes of each format, by the extensions that name it.
const SIGNATURES: Array<{ extensions: string[]; label: string; test: (b: Uint8Array) => boolean }> = [
  { extensions: ['.png'], label: 'a PNG picture', test: (b) => [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a].every((v, i) => b[i] === v) },
  { extensions: ['.jpg', '.jpeg'], label: 'a JPEG picture', test: (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff },
  { extensions: ['.gif'], label: 'a GIF picture', test: (b) => ascii(b, 0, 'GIF87a') || ascii(b, 0, 'GIF89a') },
  { extensions: ['.webp'], label: 'a WEBP picture', test: (b) => ascii(b, 0, 'RIFF') && ascii(b, 8, 'WEBP') },
  { extensions: ['.wav'], label: 'a WAV clip', test: (b) => ascii(b, 0, 'RIFF') && ascii(b, 8, 'WAVE') },
  // An ID3 tag, or straight away an MPEG audio frame header.
  { extensions: ['.mp3'], label: 'an MP3 clip', test: (b) => ascii(b, 0, 'ID3') || (b[0] === 0xff && ((b[1] ?? 0) & 0xe0) === 0xe0) },
  { extensions: ['.ogg', '.oga', '.opus'], label: 'an Ogg clip', test: (b) => ascii(b, 0, 'OggS') },
  { extensions: ['.m4a'], label: 'an M4A clip', test: (b) => ascii(b, 4, 'ftyp') },
];

/**
 * Refuses a picked file whose content is not the format its extension names (a PDF renamed
 * .png): one sentence, or null when it is what it says.
 */
export async function checkFileContent(file: Blob & { name: string }): Promise<string | null> {
  const ext = extensionOf(file.name);
  const signature = SIGNATURES.find((s) => s.extensions.includes(ext));
  if (!signature) return null;
  let head: Uint8Array;
  try {
    head = new Uint8Array(await file.slice(0, 16).arrayBuffer());
  } catch {
    return `The file ${file.name} could not be read.`;
  }
  return signature.test(head) ? null : `The file ${file.name} is not ${signature.label}: its content does not match its name.`;
}

export const SCALED_LONGEST_SIDE = 1920;

/** A picture of an accepted kind that is refused only for its size: it can be offered scaled down. */
export function isOversizedPicture(file: Blob & { name: string }): boolean {
  return kindOfName(file.name) === 'image' && file.size > IMAGE_LIMIT;
}

function canvasBlob(canvas: HTMLCanvasElement, type: string, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

/**
 * A copy of the picture at most 1920 pixels on its longest side, as WebP (pictures that may be
 * transparent, where the engine writes WebP) or JPEG, at the best quality that fits the limit;
 * null when the picture cannot be decoded or no copy fits.
 */
export async function scaleDownPicture(file: File, limit = IMAGE_LIMIT): Promise<File | null> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    return null;
  }
  const scale = Math.min(1, SCALED_LONGEST_SIDE / Math.max(bitmap.width, bitmap.height));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(bitmap.width * scale));
  canvas.height = Math.max(1, Math.round(bitmap.height * scale));
  const context = canvas.getContext('2d');
  if (!context) return null;
  const stem = file.name.replace(/\.[^.]*$/, '');
  const transparent = !/\.jpe?g$/i.test(file.name);
  const types: Array<[string, string]> = transparent ? [['image/webp', '.webp'], ['image/jpeg', '.jpg']] : [['image/jpeg', '.jpg']];
  try {
    for (const [type, ext] of types) {
      context.clearRect(0, 0, canvas.width, canvas.height);
      if (type === 'image/jpeg') {
        // JPEG has no transparency: what was see-through becomes white.
        context.fillStyle = '#ffffff';
        context.fillRect(0, 0, canvas.width, canvas.height);
      }
      context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
      for (const quality of [0.9, 0.8, 0.7, 0.55]) {
        const blob = await canvasBlob(canvas, type, quality);
        if (!blob || blob.type !== type) break;
        if (blob.size <= limit) return new File([blob], `${stem}${ext}`, { type });
      }
    }
  } finally {
    bitmap.close();
  }
  return null;
}

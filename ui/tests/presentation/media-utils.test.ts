import { describe, expect, it } from 'vitest';
import {
  cleanFileName, formatAudioTime, getCategoryIcon, readWholeNumber, validateMediaFile,
} from '../../src/presentation/flow/media-utils';

describe('getCategoryIcon', () => {
  it.each([
    ['Earth Science', '🔬'], // "science" (row 3) wins over the "art" inside "Earth" (row 8)
    ['Smart Homes', '🎨'], // substring "art", not a whole word
    ['Award Winners', '📜'], // "war" inside "Award"
    ['Pop Culture', '?'],
    ['MUSIC legends', '🎵'],
    ['Olympic Games', '⚽'],
    ['Capital Cities', '🌍'],
    ['TV Quotes', '🎬'],
    ['Cooking', '🍕'],
    ['Wildlife', '🌿'],
    ['Internet Memes', '💻'],
    ['Galaxy Far Away', '🚀'],
    ['Soundtrack band', '🎵'],
    ['', '?'],
    [undefined, '?'],
  ])('%s gives %s', (category, icon) => {
    expect(getCategoryIcon(category)).toBe(icon);
  });
});

describe('cleanFileName', () => {
  it.each([
    ['asset://localhost/%2Fhome%2Fme%2Fmedia%2FMy%20Song.mp3', 'My Song.mp3'],
    ['ASSET://LOCALHOST/C%3A%5Cpacks%5Cclip.wav', 'clip.wav'],
    ['media/My%20Song.mp3', 'My Song.mp3'],
    ['assets/packs/media/family-fun/r03-q01-lion-roar.wav', 'r03-q01-lion-roar.wav'],
    ['C:\\Music\\track.mp3', 'track.mp3'],
    ['media/folder/', 'media/folder/'],
    ['bad%E0%A4%A.mp3', 'bad%E0%A4%A.mp3'],
    ['', 'No file specified'],
    [undefined, 'No file specified'],
  ])('%s gives %s', (path, name) => {
    expect(cleanFileName(path)).toBe(name);
  });
});

describe('validateMediaFile', () => {
  const MB = 1048576;
  it.each([
    [{ name: 'photo.png', size: 5 * MB }, 'image', null],
    [{ name: 'photo.JPEG', size: 10 }, 'image', null],
    [{ name: 'photo.png', size: 5 * MB + 1 }, 'image',
      "Image 'photo.png' exceeds maximum 5MB size limit (file is 5.0MB)."],
    [{ name: 'cover', size: 10 }, 'image',
      "Unsupported image format 'unknown'. Allowed formats: JPG, PNG, WEBP, GIF."],
    [{ name: 'anim.svg', size: 10 }, 'image',
      "Unsupported image format '.svg'. Allowed formats: JPG, PNG, WEBP, GIF."],
    [{ name: 'huge.bmp', size: 50 * MB }, 'image', // the format is checked before the size
      "Unsupported image format '.bmp'. Allowed formats: JPG, PNG, WEBP, GIF."],
    [{ name: 'SONG.MP3', size: 10 * MB }, 'audio', null],
    [{ name: 'song.wav', size: 10 * MB + 1 }, 'audio',
      "Audio 'song.wav' exceeds maximum 10MB size limit (file is 10.0MB)."],
    [{ name: 'song.ogg', size: 10 }, 'audio', "Unsupported audio format '.ogg'. Allowed formats: MP3, WAV."],
    [{ name: 'anything.xyz', size: 99 * MB }, 'video', null],
    [null, 'image', 'No file selected.'],
  ])('%o as %s', (file, kind, error) => {
    const result = validateMediaFile(file, kind);
    if (error === null) expect(result).toEqual({ valid: true });
    else expect(result).toEqual({ valid: false, error });
  });
});

describe('formatAudioTime', () => {
  it.each([
    [59.99, '0:59'], [600, '10:00'], [75.9, '1:15'], [0, '0:00'], [3599, '59:59'],
    [NaN, '0:00'], [Infinity, '0:00'], ['12', '0:00'], [undefined, '0:00'],
  ])('%s gives %s', (seconds, text) => {
    expect(formatAudioTime(seconds)).toBe(text);
  });
});

describe('readWholeNumber', () => {
  it.each([
    ['45', 30, 45], ['', 30, 30], ['0', 30, 30], ['abc', 3, 3], ['12.9', 30, 12], ['7s', 3, 7], ['-5', 30, 30],
  ])('%s with default %s gives %s', (text, fallback, value) => {
    expect(readWholeNumber(text, fallback)).toBe(value);
  });
});

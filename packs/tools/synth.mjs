#!/usr/bin/env node
// Renders a clip score (JSON) to a 16-bit mono WAV file. Everything is computed from the score
// alone (no randomness, no clock), so the same score always gives the same bytes.
//
// Score: { "tempo": beats per minute, "voice": name, "gain": 0..1,
//          "tracks": [ [ [pitch, beats], ... ] | { "voice": name, "gain": 0..1, "notes": [...] }, ... ] }
// pitch is a note name such as "C4", "F#3", "Bb4", "R" for a rest, or several names joined by "+".
// A track written as an object plays in its own voice and at its own level.
import fs from 'node:fs';

export const SAMPLE_RATE = 22050;

const SEMITONES = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };

/** Frequency in hertz of a note name; throws on anything that is not a note. */
export function noteFrequency(name) {
  const m = /^([A-G])(#|b)?(-?\d)$/.exec(name);
  if (!m) throw new Error(`"${name}" is not a note name.`);
  const midi = 12 * (Number(m[3]) + 1) + SEMITONES[m[1]] + (m[2] === '#' ? 1 : m[2] === 'b' ? -1 : 0);
  return 440 * 2 ** ((midi - 69) / 12);
}

// Each voice: partials [ratio, amplitude, decay time constant in s], attack, how long a note may
// ring past its written length, and whether it holds steady (organ-like) or decays (struck).
const VOICES = {
  piano: { partials: [[1, 1, 0.9], [2, 0.45, 0.6], [3, 0.25, 0.4], [4, 0.12, 0.3], [5, 0.06, 0.2]], attack: 0.004, ring: 0.35 },
  pluck: { partials: [[1, 1, 0.25], [2, 0.5, 0.15], [3, 0.3, 0.1], [4, 0.15, 0.08]], attack: 0.003, ring: 0.12 },
  musicbox: { partials: [[1, 1, 0.7], [4, 0.35, 0.25], [8.2, 0.08, 0.12]], attack: 0.002, ring: 0.8 },
  bell: { partials: [[0.5, 0.6, 3.5], [1, 1, 2.6], [1.19, 0.55, 2.0], [1.5, 0.35, 1.6], [2, 0.4, 1.3],
    [2.74, 0.25, 0.9], [3.76, 0.15, 0.6], [4.07, 0.1, 0.5]], attack: 0.003, ring: 2.6 },
  // Jingle bells: bright inharmonic partials that die away almost at once.
  sleigh: { partials: [[1, 1, 0.06], [1.37, 0.8, 0.05], [1.83, 0.6, 0.04], [2.41, 0.4, 0.03]], attack: 0.001, ring: 0.08 },
  beep: { partials: [[1, 1, 0]], attack: 0.006, ring: 0, steady: true },
  organ: { partials: [[1, 1, 0], [2, 0.5, 0], [3, 0.3, 0], [4, 0.2, 0]], attack: 0.02, ring: 0.06, steady: true },
};

function renderNote(buffer, start, seconds, freq, voice, gain) {
  const v = VOICES[voice];
  const release = 0.012;
  const total = seconds + v.ring;
  const first = Math.round(start * SAMPLE_RATE);
  const count = Math.min(Math.round(total * SAMPLE_RATE), buffer.length - first);
  for (let i = 0; i < count; i++) {
    const t = i / SAMPLE_RATE;
    let env = t < v.attack ? t / v.attack : 1;
    if (v.steady) {
      const left = seconds - t;
      env *= left < 0 ? 0 : left < release ? left / release : 1;
    } else if (t > total - release) {
      env *= Math.max(0, (total - t) / release);
    }
    if (env === 0) continue;
    let s = 0;
    for (const [ratio, amp, tau] of v.partials) {
      const f = freq * ratio;
      if (f >= SAMPLE_RATE / 2) continue;
      s += amp * (tau > 0 ? Math.exp(-t / tau) : 1) * Math.sin(2 * Math.PI * f * t);
    }
    buffer[first + i] += s * env * gain;
  }
}

/** Renders a score to float samples, normalised to a peak of 0.9. */
export function renderScore(score) {
  const tracks = score.tracks.map((track) => (Array.isArray(track)
    ? { voice: score.voice ?? 'piano', gain: 1, notes: track }
    : { voice: track.voice ?? score.voice ?? 'piano', gain: track.gain ?? 1, notes: track.notes }));
  for (const voice of [score.voice ?? 'piano', ...tracks.map((t) => t.voice)]) {
    if (!VOICES[voice]) throw new Error(`Unknown voice "${voice}".`);
  }
  const beat = 60 / score.tempo;
  let end = 0;
  for (const { voice, notes } of tracks) {
    end = Math.max(end, notes.reduce((sum, [, beats]) => sum + beats, 0) * beat + VOICES[voice].ring);
  }
  const buffer = new Float64Array(Math.ceil((end + 0.1) * SAMPLE_RATE));
  for (const { voice, gain, notes } of tracks) {
    let at = 0;
    for (const [pitch, beats] of notes) {
      const seconds = beats * beat;
      if (pitch !== 'R') {
        const names = pitch.split('+');
        for (const name of names) renderNote(buffer, at, seconds, noteFrequency(name), voice, gain / names.length ** 0.5);
      }
      at += seconds;
    }
  }
  let peak = 0;
  for (const s of buffer) peak = Math.max(peak, Math.abs(s));
  const scale = peak > 0 ? (0.9 * (score.gain ?? 1)) / peak : 0;
  return buffer.map((s) => s * scale);
}

/** Encodes float samples in -1..1 as a 16-bit PCM mono WAV file. */
export function encodeWav(samples) {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((s, i) => data.writeInt16LE(Math.round(Math.max(-1, Math.min(1, s)) * 32767), i * 2));
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVE', 8, 'ascii');
  header.write('fmt ', 12, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(SAMPLE_RATE, 24);
  header.writeUInt32LE(SAMPLE_RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [input, output] = process.argv.slice(2);
  if (!input || !output) {
    console.error('Usage: synth.mjs <score.json> <out.wav>');
    process.exit(2);
  }
  try {
    const score = JSON.parse(fs.readFileSync(input, 'utf8'));
    fs.writeFileSync(output, encodeWav(renderScore(score)));
  } catch (error) {
    console.error(`Could not render ${input}: ${error.message}`);
    process.exit(1);
  }
}

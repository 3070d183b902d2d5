#!/usr/bin/env node
// Turns one pack source folder into the folder a package is built from:
//   <source>/quiz.json, manifest.json        copied byte for byte
//   <source>/media-src/<name>.svg            rendered to media/<name>.png (covers at 1600 x 900)
//   <source>/media-src/<name>.score.json     synthesised to media/<name>.wav
// and refuses a source whose documents name media it cannot make, or media nothing names.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { encodeWav, renderScore } from './synth.mjs';

export const PICTURE_WIDTH = 1600;
export const COVER_SIZE = [1600, 900];

/** Media file names the quiz document refers to (question media and cover), without "media/". */
export function referencedMedia(doc) {
  const names = new Set();
  const add = (ref, where) => {
    if (typeof ref !== 'string' || ref === '') return;
    if (!ref.startsWith('media/') || ref.includes('..')) throw new Error(`${where} names "${ref}", which is not a media/ file.`);
    names.add(ref.slice('media/'.length));
  };
  add(doc.coverImage, 'The cover');
  (doc.questions ?? []).forEach((q, i) => add(q.media, `Question ${i + 1}`));
  return names;
}

/** Output file name for a media source, or null when the file is not a media source. */
export function outputName(sourceName) {
  if (sourceName.endsWith('.svg')) return sourceName.slice(0, -'.svg'.length) + '.png';
  if (sourceName.endsWith('.score.json')) return sourceName.slice(0, -'.score.json'.length) + '.wav';
  return null;
}

export function stage(sourceDir, outDir, rsvgConvert = 'rsvg-convert') {
  const doc = JSON.parse(fs.readFileSync(path.join(sourceDir, 'quiz.json'), 'utf8'));
  const wanted = referencedMedia(doc);
  const mediaSrc = path.join(sourceDir, 'media-src');
  const sources = fs.existsSync(mediaSrc) ? fs.readdirSync(mediaSrc).sort() : [];
  const made = new Map();
  for (const name of sources) {
    const out = outputName(name);
    if (!out) throw new Error(`${path.join(mediaSrc, name)} is neither an .svg picture nor a .score.json clip.`);
    if (!wanted.has(out)) throw new Error(`${path.join(mediaSrc, name)} makes ${out}, which quiz.json never names.`);
    made.set(out, name);
  }
  for (const name of wanted) {
    if (!made.has(name)) throw new Error(`quiz.json names media/${name}, but ${mediaSrc} has no source for it.`);
  }

  fs.rmSync(outDir, { recursive: true, force: true });
  fs.mkdirSync(path.join(outDir, 'media'), { recursive: true });
  for (const file of ['manifest.json', 'quiz.json']) {
    fs.copyFileSync(path.join(sourceDir, file), path.join(outDir, file));
  }
  for (const [out, name] of made) {
    const from = path.join(mediaSrc, name);
    const to = path.join(outDir, 'media', out);
    if (name.endsWith('.svg')) {
      const size = out.startsWith('cover-')
        ? ['-w', String(COVER_SIZE[0]), '-h', String(COVER_SIZE[1])]
        : ['-w', String(PICTURE_WIDTH)];
      execFileSync(rsvgConvert, [...size, '-f', 'png', '-o', to, from], { stdio: ['ignore', 'ignore', 'inherit'] });
    } else {
      fs.writeFileSync(to, encodeWav(renderScore(JSON.parse(fs.readFileSync(from, 'utf8')))));
    }
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [sourceDir, outDir, rsvg] = process.argv.slice(2);
  if (!sourceDir || !outDir) {
    console.error('Usage: stage.mjs <pack source folder> <output folder> [rsvg-convert]');
    process.exit(2);
  }
  try {
    stage(sourceDir, outDir, rsvg);
  } catch (error) {
    console.error(`Could not stage ${sourceDir}: ${error.message}`);
    process.exit(1);
  }
}

#!/usr/bin/env node
// Lays out the reference pack service's published folder from the official packs:
//   <out>/catalogue.json       one entry per pack (manifest summary + the pack's listing.json)
//   <out>/covers/<id>.png      each pack's cover (800 x 450), as the catalogue's relative coverUrl names it
//   <out>/packs/<id>.qvquiz    each canonical package
//   <out>/releases.json        copied from the source sample folder
// and the same catalogue, covers and packages into the source sample folder, so the two never drift
// (only its catalogue.json and releases.json are committed).
//
// Usage: publish.mjs --out DIR --sample SRC_SAMPLE_DIR [--rsvg rsvg-convert] (<source folder> <archive>)...
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// A catalogue card shows its cover a few hundred pixels wide: the service's copy is drawn smaller
// than the package's own, so the Discover screen loads and paints it quickly.
export const CATALOGUE_COVER_SIZE = [800, 450];

const PACK_ID = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
const LISTING_FIELDS = ['audience', 'etsyUrl', 'isFeatured', 'featuredRank', 'publishedAt'];

const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));

function writeIfChanged(file, data) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const bytes = Buffer.isBuffer(data) ? data : Buffer.from(data);
  if (fs.existsSync(file) && fs.readFileSync(file).equals(bytes)) return;
  fs.writeFileSync(file, bytes);
}

/** The catalogue entry of one official pack source folder, with its cover path relative to the folder. */
export function catalogueEntry(sourceDir) {
  const id = path.basename(sourceDir);
  const manifest = readJson(path.join(sourceDir, 'manifest.json'));
  const doc = readJson(path.join(sourceDir, 'quiz.json'));
  const listing = readJson(path.join(sourceDir, 'listing.json'));
  if (!PACK_ID.test(id)) throw new Error(`${sourceDir}: the folder name is not a pack id (lower-case words joined by hyphens).`);
  if (manifest.id !== id) throw new Error(`${sourceDir}: manifest.json names the id ${manifest.id}, not ${id}.`);
  for (const field of LISTING_FIELDS) {
    if (!(field in listing)) throw new Error(`${sourceDir}: listing.json has no ${field}.`);
  }
  const questions = doc.questions ?? [];
  const rounds = questions.reduce((max, q) => Math.max(max, Number(q.round) || 0), 0);
  return {
    packId: id,
    packVersion: manifest.packVersion,
    name: manifest.name,
    description: manifest.description,
    author: manifest.author,
    category: manifest.category,
    difficulty: manifest.difficulty,
    audience: listing.audience,
    tags: manifest.tags,
    questionCount: questions.length,
    roundCount: rounds,
    coverUrl: `covers/${id}.png`,
    etsyUrl: listing.etsyUrl,
    isFeatured: listing.isFeatured,
    featuredRank: listing.featuredRank,
    publishedAt: listing.publishedAt,
  };
}

function catalogueCover(source, id, rsvgConvert) {
  const svg = path.join(source, 'media-src', `cover-${id}.svg`);
  return execFileSync(rsvgConvert, ['-w', String(CATALOGUE_COVER_SIZE[0]), '-h', String(CATALOGUE_COVER_SIZE[1]),
    '-f', 'png', svg], { maxBuffer: 64 * 1024 * 1024 });
}

export function publish(outDir, sampleDir, packs, rsvgConvert = 'rsvg-convert') {
  const entries = [];
  for (const { source, archive } of packs) {
    const entry = catalogueEntry(source);
    entries.push(entry);
    const pkg = fs.readFileSync(archive);
    const cover = catalogueCover(source, entry.packId, rsvgConvert);
    // Both folders can be published: the build copy, and the source sample folder itself
    // (where packages and covers are build products that git ignores).
    for (const dir of [outDir, sampleDir]) {
      writeIfChanged(path.join(dir, 'packs', `${entry.packId}.qvquiz`), pkg);
      writeIfChanged(path.join(dir, 'covers', `${entry.packId}.png`), cover);
    }
  }
  entries.sort((a, b) => (a.packId < b.packId ? -1 : 1));
  const catalogue = JSON.stringify({ schemaVersion: 1, packs: entries }, null, 2) + '\n';
  writeIfChanged(path.join(outDir, 'catalogue.json'), catalogue);
  writeIfChanged(path.join(sampleDir, 'catalogue.json'), catalogue);
  const releases = path.join(sampleDir, 'releases.json');
  if (fs.existsSync(releases)) writeIfChanged(path.join(outDir, 'releases.json'), fs.readFileSync(releases));
  // Files of packs no longer published do not linger.
  for (const base of [outDir, sampleDir]) {
    for (const [sub, ext] of [['packs', '.qvquiz'], ['covers', '.png']]) {
      const dir = path.join(base, sub);
      for (const name of fs.readdirSync(dir)) {
        if (name.endsWith(ext) && !entries.some((e) => `${e.packId}${ext}` === name)) fs.rmSync(path.join(dir, name));
      }
    }
  }
  return entries;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const take = (name) => {
    const i = args.indexOf(name);
    if (i < 0 || i + 1 >= args.length) return null;
    return args.splice(i, 2)[1];
  };
  const outDir = take('--out');
  const sampleDir = take('--sample');
  const rsvg = take('--rsvg') ?? 'rsvg-convert';
  if (!outDir || !sampleDir || args.length === 0 || args.length % 2 !== 0) {
    console.error('Usage: publish.mjs --out DIR --sample SAMPLE_DIR [--rsvg rsvg-convert] (<source folder> <archive>)...');
    process.exit(2);
  }
  const packs = [];
  for (let i = 0; i < args.length; i += 2) packs.push({ source: args[i], archive: args[i + 1] });
  try {
    publish(outDir, sampleDir, packs, rsvg);
  } catch (error) {
    console.error(`Could not publish the official packs: ${error.message}`);
    process.exit(1);
  }
}

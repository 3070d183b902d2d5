#!/usr/bin/env node
// Reads the canonical built-in archives and writes what the UI ships:
//   <out>/assets/packs/bundled-packs.js          the generated built-in pack table
//   <out>/assets/packs/media/<folder>/<file>     every media entry of each archive
// The folder of a pack is its archive's base name; references "media/x" become
// "assets/packs/media/<folder>/x", which the UI document loads relative to itself.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const TABLE_FILE = 'assets/packs/bundled-packs.js';
export const TABLE_GLOBAL = 'QuorvaneGeneratedPacks';
const TABLE_FIELDS = ['name', 'description', 'author', 'category', 'difficulty', 'audience', 'tags',
  'coverImage', 'theme'];

/** Reads the entries of an archive as a Map of name to bytes (unzip from Debian does the reading). */
export function readArchive(file) {
  const names = execFileSync('unzip', ['-Z1', file], { encoding: 'utf8', maxBuffer: 1 << 26 })
    .split('\n').filter((n) => n !== '' && !n.endsWith('/'));
  const entries = new Map();
  for (const name of names) {
    // unzip treats its member arguments as wildcards; escape them so a name means only itself.
    const pattern = name.replace(/[[\]*?\\]/g, '\\$&');
    entries.set(name, execFileSync('unzip', ['-p', file, pattern], { maxBuffer: 1 << 27 }));
  }
  return entries;
}

function resourcePath(folder, ref) {
  if (typeof ref !== 'string' || ref === '') return '';
  if (!ref.startsWith('media/')) throw new Error(`"${ref}" is not a media/ reference.`);
  return `assets/packs/media/${folder}/${ref.slice('media/'.length)}`;
}

/** The table entry of one pack: its summary fields, then the questions with resource paths. */
export function tableEntry(folder, doc) {
  const entry = {};
  for (const field of TABLE_FIELDS) {
    if (doc[field] !== undefined) entry[field] = field === 'coverImage' ? resourcePath(folder, doc[field]) : doc[field];
  }
  entry.questions = doc.questions.map((q) => {
    const out = {};
    for (const [key, value] of Object.entries(q)) out[key] = key === 'media' ? resourcePath(folder, value) : value;
    return out;
  });
  return entry;
}

function writeIfChanged(file, bytes) {
  if (fs.existsSync(file) && fs.readFileSync(file).equals(Buffer.from(bytes))) return;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file + '.tmp', bytes);
  fs.renameSync(file + '.tmp', file);
}

/** Packs from archives: [{ id, folder, doc, media: Map(file name -> bytes) }]. */
export function packsFromArchives(files) {
  return files.map((file) => {
    const entries = readArchive(file);
    const manifest = JSON.parse(entries.get('manifest.json').toString('utf8'));
    const doc = JSON.parse(entries.get('quiz.json').toString('utf8'));
    const media = new Map();
    for (const [name, bytes] of entries) {
      if (name.startsWith('media/')) media.set(name.slice('media/'.length), bytes);
    }
    return { id: String(manifest.id).trim(), folder: path.basename(file, '.qvquiz'), doc, media };
  });
}

export function generate(packs, outDir) {
  const table = {};
  for (const pack of packs) {
    if (table[pack.id]) throw new Error(`Two built-in packs use the id "${pack.id}".`);
    table[pack.id] = tableEntry(pack.folder, pack.doc);
    const mediaDir = path.join(outDir, 'assets/packs/media', pack.folder);
    for (const [name, bytes] of pack.media) writeIfChanged(path.join(mediaDir, name), bytes);
    // A media file dropped from a pack must not linger in the app.
    if (fs.existsSync(mediaDir)) {
      for (const name of fs.readdirSync(mediaDir)) {
        if (!pack.media.has(name)) fs.rmSync(path.join(mediaDir, name), { recursive: true, force: true });
      }
    }
  }
  const script = '// Generated from the built-in .qvquiz archives by packs/tools/generate.mjs; do not edit.\n'
    + `window.${TABLE_GLOBAL} = ${JSON.stringify(table, null, 1)};\n`;
  writeIfChanged(path.join(outDir, TABLE_FILE), script);
  return table;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const at = args.indexOf('--out');
  if (at < 0 || !args[at + 1] || args.length < 3) {
    console.error('Usage: generate.mjs --out <ui folder> <pack.qvquiz>...');
    process.exit(2);
  }
  const outDir = args[at + 1];
  const files = args.filter((_, i) => i !== at && i !== at + 1);
  try {
    generate(packsFromArchives(files), outDir);
  } catch (error) {
    console.error(`Could not generate the built-in pack table: ${error.message}`);
    process.exit(1);
  }
}

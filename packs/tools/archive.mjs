#!/usr/bin/env node
// Builds the canonical .qvquiz of a built-in pack from its staged folder.
//
// `quorvane-pack build` checks a package exactly as installation would, and installation refuses
// the built-in ids, so for these packs it stops at that refusal. Then the archive is written here
// with Debian's zip (same entry order, DEFLATE, fixed time stamps, so the bytes are reproducible)
// and `quorvane-pack check` must stop at that same refusal and nothing else: it is the last check
// installation runs, so every path, size, document, question, media and manifest check passed.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const BUILT_IN_REFUSAL = 'Official Quorvane packs cannot be imported as editable copies or replaced.';
const FIXED_TIME = new Date('2020-01-01T00:00:00Z');

function run(tool, args) {
  const result = spawnSync(tool, args, { encoding: 'utf8' });
  if (result.error) throw new Error(`${tool} could not run: ${result.error.message}`);
  return { status: result.status, output: `${result.stdout}${result.stderr}`.trim() };
}

function listFiles(dir, base = dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...listFiles(p, base));
    else if (entry.isFile()) out.push(path.relative(base, p).split(path.sep).join('/'));
  }
  return out.sort();
}

function zipFolder(srcDir, target) {
  const media = fs.existsSync(path.join(srcDir, 'media')) ? listFiles(path.join(srcDir, 'media')).map((n) => `media/${n}`) : [];
  const names = ['manifest.json', 'quiz.json', ...media];
  for (const name of names) fs.utimesSync(path.join(srcDir, name), FIXED_TIME, FIXED_TIME);
  const tmp = `${target}.tmp.zip`;
  fs.rmSync(tmp, { force: true });
  // -X: no extra attributes, -D: no directory entries; names are given in the canonical order.
  execFileSync('zip', ['-X', '-D', '-q', '-9', path.resolve(tmp), ...names], { cwd: srcDir, env: { ...process.env, TZ: 'UTC' } });
  fs.renameSync(tmp, target);
}

export function buildArchive(packTool, srcDir, target) {
  const built = run(packTool, ['build', srcDir, '-o', target]);
  if (built.status === 0) return 'built';
  if (built.output !== BUILT_IN_REFUSAL) throw new Error(built.output || `${packTool} build failed.`);
  zipFolder(srcDir, target);
  const checked = run(packTool, ['check', target]);
  if (checked.status === 0 || checked.output === BUILT_IN_REFUSAL) return 'zipped';
  fs.rmSync(target, { force: true });
  throw new Error(checked.output || `${packTool} check failed.`);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [packTool, srcDir, target] = process.argv.slice(2);
  if (!packTool || !srcDir || !target) {
    console.error('Usage: archive.mjs <quorvane-pack> <staged folder> <out.qvquiz>');
    process.exit(2);
  }
  try {
    buildArchive(packTool, srcDir, target);
  } catch (error) {
    console.error(`Could not build ${target}: ${error.message}`);
    process.exit(1);
  }
}

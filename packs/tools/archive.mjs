#!/usr/bin/env node
// Builds the canonical .qvquiz of a built-in pack from its staged folder with `quorvane-pack build`,
// which runs every installation check except the refusal of the built-in ids and writes the same
// bytes for the same folder. `quorvane-pack check` on the result still stops at that refusal.
import { spawnSync } from 'node:child_process';

export const BUILT_IN_REFUSAL = 'Official Quorvane packs cannot be imported as editable copies or replaced.';

export function buildArchive(packTool, srcDir, target) {
  const result = spawnSync(packTool, ['build', srcDir, '-o', target], { encoding: 'utf8' });
  if (result.error) throw new Error(`${packTool} could not run: ${result.error.message}`);
  if (result.status !== 0) throw new Error(`${result.stdout}${result.stderr}`.trim() || `${packTool} build failed.`);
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

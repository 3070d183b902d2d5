#!/usr/bin/env node
// The one test command: runs every suite in order and ends with "N passed, N failed".
// A suite that cannot run at all counts as one failure, so a broken stage never reads as green.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const results = path.join(root, 'build/test-results');
fs.mkdirSync(results, { recursive: true });
const npx = path.join(root, 'node_modules/.bin');
const only = process.env.QV_TEST_ONLY ? process.env.QV_TEST_ONLY.split(',') : null;

let passed = 0;
let failed = 0;
const summary = [];

function run(cmd, args, env = {}) {
  const r = spawnSync(cmd, args, { cwd: root, stdio: 'inherit', env: { ...process.env, ...env } });
  return r.status ?? 1;
}

function record(stage, p, f, status) {
  // A non-zero exit with no failing test still means the stage broke.
  if (status !== 0 && f === 0) f = 1;
  passed += p;
  failed += f;
  summary.push(`${stage}: ${p} passed, ${f} failed`);
}

function readJson(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
}

// TypeScript checks: the strict compiler over the sources and over every test, then ESLint.
function tsChecks() {
  for (const [stage, config] of [['tsc (UI sources)', 'ui/tsconfig.json'], ['tsc (tests)', 'tsconfig.tests.json']]) {
    const status = run(path.join(npx, 'tsc'), ['--noEmit', '-p', config]);
    record(stage, status === 0 ? 1 : 0, status === 0 ? 0 : 1, status);
  }
  const status = run(path.join(npx, 'eslint'), ['--max-warnings', '0', '.']);
  record('eslint', status === 0 ? 1 : 0, status === 0 ? 0 : 1, status);
}

const stages = {
  checks() {
    tsChecks();
  },
  cpp() {
    const xml = path.join(results, 'ctest.xml');
    fs.rmSync(xml, { force: true });
    const status = run('ctest', ['--test-dir', 'build', '--output-on-failure', '--output-junit', xml,
      '-j', String(Math.max(2, os.cpus().length))]);
    const text = fs.existsSync(xml) ? fs.readFileSync(xml, 'utf8') : '';
    const m = /<testsuite[^>]*\btests="(\d+)"[^>]*\bfailures="(\d+)"/.exec(text);
    const skipped = /<testsuite[^>]*\bskipped="(\d+)"/.exec(text);
    const total = m ? Number(m[1]) : 0;
    const f = m ? Number(m[2]) : 0;
    const s = skipped ? Number(skipped[1]) : 0;
    record('C++ (ctest)', total - f - s, f, status);
  },
  vitest(stage, config, file) {
    if (!fs.existsSync(path.join(root, config))) return;
    const out = path.join(results, file);
    fs.rmSync(out, { force: true });
    const status = run(path.join(npx, 'vitest'), ['run', '--config', config, '--passWithNoTests',
      '--reporter=default', '--reporter=json', `--outputFile.json=${out}`]);
    const j = readJson(out);
    record(stage, j ? j.numPassedTests : 0, j ? j.numFailedTests : 0, status);
  },
  unit() {
    stages.vitest('UI unit (vitest)', 'ui/vitest.config.ts', 'vitest-unit.json');
  },
  browser() {
    const out = path.join(results, 'playwright.json');
    fs.rmSync(out, { force: true });
    const status = run(path.join(npx, 'playwright'), ['test', '--config', 'ui/e2e/playwright.config.ts',
      '--reporter=list,json', '--pass-with-no-tests'], { PLAYWRIGHT_JSON_OUTPUT_NAME: out });
    const j = readJson(out);
    const st = j?.stats ?? {};
    record('Browser end-to-end (playwright)', (st.expected ?? 0) + (st.flaky ?? 0), st.unexpected ?? 0, status);
  },
  desktop() {
    stages.vitest('Desktop end-to-end (webdriver)', 'e2e/desktop/vitest.config.ts', 'vitest-desktop.json');
  },
};

for (const name of ['checks', 'cpp', 'unit', 'browser', 'desktop']) {
  if (only && !only.includes(name)) continue;
  console.log(`\n=== ${name} ===`);
  stages[name]();
}

console.log('\n' + summary.join('\n'));
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);

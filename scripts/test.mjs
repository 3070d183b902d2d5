#!/usr/bin/env node
// The one test command: runs every suite in order and ends with "N passed, N failed".
// A suite that cannot run at all counts as one failure, so a broken stage never reads as green.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
// Every suite runs against one build folder: BUILD_DIR as the Makefile passes it (default build).
const buildDir = path.resolve(root, process.env.BUILD_DIR || 'build');
process.env.BUILD_DIR = buildDir;
const results = path.join(buildDir, 'test-results');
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

function filesUnder(dirs, pattern) {
  const out = [];
  const walk = (dir) => {
    if (!fs.existsSync(dir)) return;
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(p);
      else if (pattern.test(entry.name)) out.push(path.relative(root, p));
    }
  };
  for (const d of dirs) walk(path.join(root, d));
  return out.sort();
}

function cacheValue(dir, name) {
  const cache = path.join(dir, 'CMakeCache.txt');
  if (!fs.existsSync(cache)) return null;
  const m = new RegExp(`^${name}:[^=]*=(.*)$`, 'm').exec(fs.readFileSync(cache, 'utf8'));
  return m ? m[1] : null;
}

function ctest(stage, dir, file) {
  const xml = path.join(results, file);
  fs.rmSync(xml, { force: true });
  const status = run('ctest', ['--test-dir', dir, '--output-on-failure', '--output-junit', xml,
    '-j', String(Math.max(2, os.cpus().length))]);
  const text = fs.existsSync(xml) ? fs.readFileSync(xml, 'utf8') : '';
  const m = /<testsuite[^>]*\btests="(\d+)"[^>]*\bfailures="(\d+)"/.exec(text);
  const skipped = /<testsuite[^>]*\bskipped="(\d+)"/.exec(text);
  const total = m ? Number(m[1]) : 0;
  const f = m ? Number(m[2]) : 0;
  const s = skipped ? Number(skipped[1]) : 0;
  record(stage, total - f - s, f, status);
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

// TypeScript checks: the strict compiler over the sources and over every test, ESLint (with the
// UI's layer rule), and no export that only its own file uses.
function tsChecks() {
  for (const [stage, config] of [['tsc (UI sources)', 'ui/tsconfig.json'], ['tsc (tests)', 'tsconfig.tests.json']]) {
    const status = run(path.join(npx, 'tsc'), ['--noEmit', '-p', config]);
    record(stage, status === 0 ? 1 : 0, status === 0 ? 0 : 1, status);
  }
  const status = run(path.join(npx, 'eslint'), ['--max-warnings', '0', '.']);
  record('eslint', status === 0 ? 1 : 0, status === 0 ? 0 : 1, status);
  const unused = run('node', ['scripts/unused-exports.mjs']);
  record('unused exports', unused === 0 ? 1 : 0, unused === 0 ? 0 : 1, unused);
}

const stages = {
  checks() {
    tsChecks();
    // C++ format: one check; the files to run clang-format on are named.
    const sources = filesUnder(['host', 'tools', 'bench'], /\.(cpp|cc|h|hpp)$/);
    const r = spawnSync('clang-format', ['--dry-run', '--Werror', ...sources], { cwd: root, encoding: 'utf8' });
    if (r.error) {
      record('clang-format', 0, 1, 1);
      console.error('clang-format could not be run; install the Debian package clang-format.');
      return;
    }
    const unformatted = new Set([...r.stderr.matchAll(/^(.+?):\d+:\d+: error:/gm)].map((m) => m[1]));
    for (const f of unformatted) console.error(`not clang-formatted: ${f}`);
    const clean = unformatted.size === 0 && r.status === 0;
    record('clang-format', clean ? 1 : 0, clean ? 0 : 1, r.status ?? 1);
  },
  cpp() {
    ctest('C++ (ctest)', buildDir, 'ctest.xml');
  },
  'cpp-asan'() {
    // The C++ suites again under AddressSanitizer and UBSan, in a build folder of their own that
    // is kept between runs. It is the release build `SANITIZE=address,undefined make build` makes,
    // every target included, so that build cannot break unnoticed.
    if (cacheValue(buildDir, 'QV_SANITIZE')) return;  // the main build is sanitized already
    const dir = process.env.QV_ASAN_BUILD_DIR ? path.resolve(root, process.env.QV_ASAN_BUILD_DIR) : `${buildDir}-asan`;
    let status = 0;
    if (!fs.existsSync(path.join(dir, 'build.ninja')) || cacheValue(dir, 'CMAKE_BUILD_TYPE') !== 'Release') {
      status = run('cmake', ['-S', '.', '-B', dir, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release',
        '-DQV_SANITIZE=address,undefined']);
    }
    if (status === 0) {
      status = run('cmake', ['--build', dir, '-j', process.env.JOBS || String(os.cpus().length)]);
    }
    if (status !== 0) return record('C++ under sanitizers (ctest)', 0, 1, status);
    process.env.ASAN_OPTIONS ??= 'detect_leaks=1:abort_on_error=1';
    process.env.UBSAN_OPTIONS ??= 'print_stacktrace=1:halt_on_error=1';
    ctest('C++ under sanitizers (ctest)', dir, 'ctest-asan.xml');
  },
  fuzz() {
    // A short run of every fuzz target (scripts/fuzz, as `make fuzz` runs it), so none of them
    // can stop building or start crashing unnoticed.
    const status = run('scripts/fuzz', [], { QV_FUZZ_SECONDS: process.env.QV_FUZZ_SECONDS || '20' });
    record('Fuzz targets (libFuzzer)', status === 0 ? 1 : 0, status === 0 ? 0 : 1, status);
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

for (const name of ['checks', 'cpp', 'cpp-asan', 'fuzz', 'unit', 'browser', 'desktop']) {
  if (only && !only.includes(name)) continue;
  console.log(`\n=== ${name} ===`);
  stages[name]();
}

console.log('\n' + summary.join('\n'));
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);

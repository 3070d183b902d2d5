#!/usr/bin/env node
// Builds the UI exactly as the app compiles it in: build/ui/ holds every file, and the
// GResource source generated from it is rewritten only when a byte changed (no needless relinks).
import { build } from 'esbuild';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const outDir = path.resolve(opt('--out', path.join(root, 'build/ui')));
const resourcesC = opt('--resources', null);
const packsDir = path.resolve(opt('--packs', path.join(root, 'build/packs')));

// The one version is CMake's project version (CMake passes it; read it from CMakeLists.txt when run
// by hand). package.json repeats it for npm only and must agree.
const cmakeVersion = /project\(\s*\w+\s+VERSION\s+([0-9.]+)/.exec(fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8'))?.[1];
const version = opt('--version', cmakeVersion);
if (!version) throw new Error('The project version could not be read from CMakeLists.txt.');
const npmVersion = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8')).version;
if (npmVersion !== version) {
  console.error(`package.json says version ${npmVersion} but the project version in CMakeLists.txt is ${version}; set package.json to ${version}.`);
  process.exit(1);
}

function copyTree(from, to) {
  if (!fs.existsSync(from)) return;
  for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
    const src = path.join(from, entry.name);
    const dst = path.join(to, entry.name);
    if (entry.isDirectory()) {
      copyTree(src, dst);
    } else if (entry.isFile()) {
      fs.mkdirSync(to, { recursive: true });
      const data = fs.readFileSync(src);
      if (!fs.existsSync(dst) || !fs.readFileSync(dst).equals(data)) fs.writeFileSync(dst, data);
    }
  }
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

// Start clean so a file removed from the sources never lingers in the app.
const staging = outDir + '.staging';
fs.rmSync(staging, { recursive: true, force: true });
fs.mkdirSync(staging, { recursive: true });

fs.copyFileSync(path.join(root, 'ui/quorvane-trivia.html'), path.join(staging, 'quorvane-trivia.html'));
copyTree(path.join(root, 'ui/assets'), path.join(staging, 'assets'));
// Generated built-in pack table and media, when the packs step has produced them.
copyTree(path.join(packsDir, 'ui'), staging);

await build({
  entryPoints: [path.join(root, 'ui/src/main.ts')],
  bundle: true,
  format: 'iife',
  target: 'es2022',
  outfile: path.join(staging, 'assets/js/quorvane-trivia.js'),
  logLevel: 'warning',
  legalComments: 'none',
  define: { __QV_APP_VERSION__: JSON.stringify(version) },
});

// Swap the fresh tree in, keeping unchanged files' timestamps so servers and caches stay calm.
fs.mkdirSync(outDir, { recursive: true });
const fresh = new Set(listFiles(staging));
for (const rel of listFiles(outDir)) {
  if (!fresh.has(rel)) fs.rmSync(path.join(outDir, rel));
}
copyTree(staging, outDir);
fs.rmSync(staging, { recursive: true, force: true });

if (resourcesC) {
  const files = listFiles(outDir);
  const xml = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<gresources>',
    '  <gresource prefix="/com/quorvane/host/ui">',
    ...files.map((f) => `    <file>${f.replace(/&/g, '&amp;').replace(/</g, '&lt;')}</file>`),
    '  </gresource>',
    '</gresources>',
    '',
  ].join('\n');
  const genDir = path.dirname(path.resolve(resourcesC));
  fs.mkdirSync(genDir, { recursive: true });
  const xmlPath = path.join(genDir, 'ui.gresource.xml');
  const tmpC = path.join(genDir, 'ui_resources.c.new');
  fs.writeFileSync(xmlPath, xml);
  execFileSync('glib-compile-resources', [
    '--target=' + tmpC, '--generate-source', '--c-name=quorvane_ui', '--sourcedir=' + outDir, xmlPath,
  ], { stdio: 'inherit' });
  const next = fs.readFileSync(tmpC);
  if (!fs.existsSync(resourcesC) || !fs.readFileSync(resourcesC).equals(next)) {
    fs.renameSync(tmpC, resourcesC);
  } else {
    fs.rmSync(tmpC);
  }
}

#!/usr/bin/env node
// Fails when a module of ui/src exports a name that no other file (sources or tests) refers to:
// such an export widens an area's surface for nothing. Uses the TypeScript language service.
import fs from 'node:fs';
import path from 'node:path';
import ts from 'typescript';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const files = [];
function walk(dir) {
  if (!fs.existsSync(dir)) return;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) walk(p);
    else if (p.endsWith('.ts')) files.push(p);
  }
}
for (const dir of ['ui/src', 'ui/phone', 'ui/tests', 'ui/e2e', 'e2e/desktop']) walk(path.join(root, dir));

const options = {
  target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext, moduleResolution: ts.ModuleResolutionKind.Bundler,
  strict: true, skipLibCheck: true, noEmit: true, types: ['node'],
  lib: ['lib.es2022.d.ts', 'lib.dom.d.ts', 'lib.dom.iterable.d.ts'],
};
const service = ts.createLanguageService({
  getScriptFileNames: () => files,
  getScriptVersion: () => '1',
  getScriptSnapshot: (f) => (fs.existsSync(f) ? ts.ScriptSnapshot.fromString(fs.readFileSync(f, 'utf8')) : undefined),
  getCurrentDirectory: () => root,
  getCompilationSettings: () => options,
  getDefaultLibFileName: (o) => ts.getDefaultLibFilePath(o),
  fileExists: ts.sys.fileExists,
  readFile: ts.sys.readFile,
  readDirectory: ts.sys.readDirectory,
  directoryExists: ts.sys.directoryExists,
  getDirectories: ts.sys.getDirectories,
});
const program = service.getProgram();

const unused = [];
const sources = files.filter((f) => f.startsWith(path.join(root, 'ui/src') + path.sep) || f.startsWith(path.join(root, 'ui/phone') + path.sep));
for (const file of sources) {
  const sf = program.getSourceFile(file);
  const check = (nameNode) => {
    const refs = service.findReferences(file, nameNode.getStart(sf)) ?? [];
    if (refs.flatMap((r) => r.references).some((r) => path.resolve(r.fileName) !== file)) return;
    const line = sf.getLineAndCharacterOfPosition(nameNode.getStart(sf)).line + 1;
    unused.push(`${path.relative(root, file)}:${line}: "${nameNode.text}" is exported but used only in its own file.`);
  };
  for (const st of sf.statements) {
    const modifiers = ts.canHaveModifiers(st) ? ts.getModifiers(st) ?? [] : [];
    if (!modifiers.some((m) => m.kind === ts.SyntaxKind.ExportKeyword)) continue;
    if (ts.isVariableStatement(st)) {
      for (const d of st.declarationList.declarations) if (ts.isIdentifier(d.name)) check(d.name);
    } else if (st.name && ts.isIdentifier(st.name)) {
      check(st.name);
    }
  }
}
for (const line of unused) console.error(line);
process.exit(unused.length === 0 ? 0 : 1);

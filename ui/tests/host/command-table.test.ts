// The UI's command types against the command table the host build writes out: the types the
// sources compile against are exactly what the generator makes of this build's table.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
// @ts-expect-error: a plain ES module script without type declarations
import { commandTypes } from '../../../scripts/gen-command-types.mjs';
import { HOST_COMMANDS } from '../../src/host/commands';

interface TableCommand {
  name: string;
  runsOn: string;
  args: Array<{ name: string; kind: string; required: boolean }>;
  result: string | null;
}

const root = path.resolve(__dirname, '../../..');
const tableFile = path.resolve(root, process.env.BUILD_DIR || 'build', 'command-table.json');
const generated = path.join(root, 'ui/src/host/commands.generated.ts');
const generate = commandTypes as (table: unknown) => string;

function readTable(): TableCommand[] {
  if (!fs.existsSync(tableFile)) throw new Error(`${tableFile} is missing: build the host first (make build).`);
  return JSON.parse(fs.readFileSync(tableFile, 'utf8')) as TableCommand[];
}

describe('the generated command types', () => {
  it('are what the generator makes of the table this build wrote', () => {
    const table = readTable();
    expect(table.filter((c) => !c.result).map((c) => c.name)).toEqual([]);
    expect(fs.readFileSync(generated, 'utf8')).toBe(generate(table));
  });

  it('name no command the host lacks', () => {
    const names = new Set(readTable().map((c) => c.name));
    expect(Object.keys(HOST_COMMANDS).filter((name) => !names.has(name))).toEqual([]);
  });

  it('refuse a command whose result was never described, and quote names that are not identifiers', () => {
    const command = (name: string, result: string | null): TableCommand =>
      ({ name, runsOn: 'main', args: [{ name: 'path', kind: 'string', required: true }], result });
    expect(() => generate([command('a.b', 'null'), command('c', null), command('d', '')]))
      .toThrow('No result is described for c, d: add it in host/commands/command_results.cpp.');
    const text = generate([command('fs.x', 'QuizPack | null'), command('plain', 'string[]')]);
    expect(text).toContain("import type { QuizPack } from '../model/index';");
    expect(text).toContain("  'fs.x': { path: { kind: 'string', required: true } },");
    expect(text).toContain('  plain: string[];');
  });
});

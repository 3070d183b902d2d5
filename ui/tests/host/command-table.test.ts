// The typed wrapper against the command table the host build writes out: every command the UI
// sends exists, with the same arguments, the same kinds and the same required ones.
import fs from 'node:fs';
import path from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { HOST_COMMANDS, type ArgSpec, type CommandName } from '../../src/host/commands';

interface TableArg {
  name: string;
  kind: string;
  required: boolean;
}

interface TableCommand {
  name: string;
  runsOn: string;
  args: TableArg[];
}

const root = path.resolve(__dirname, '../../..');
const file = path.resolve(root, process.env.BUILD_DIR || 'build', 'command-table.json');
// Whether the build writes the table at all; once it does, a missing file is a failure.
const buildWritesTable = ['CMakeLists.txt', 'tools/CMakeLists.txt'].some((f) => {
  const p = path.join(root, f);
  return fs.existsSync(p) && fs.readFileSync(p, 'utf8').includes('command-table.json');
});

function readTable(): Map<string, TableCommand> {
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: build the host first (make build).`);
  const list = JSON.parse(fs.readFileSync(file, 'utf8')) as TableCommand[];
  return new Map(list.map((c) => [c.name, c]));
}

/** How the wrapper's arguments of one command differ from the table's; empty when they agree. */
function differences(name: string, wrapper: Record<string, ArgSpec>, table: TableCommand): string[] {
  const out: string[] = [];
  const theirs = new Map(table.args.map((a) => [a.name, a]));
  for (const [arg, spec] of Object.entries(wrapper)) {
    const host = theirs.get(arg);
    if (!host) out.push(`${name}: the host takes no argument ${arg}`);
    else if (host.kind !== spec.kind && host.kind !== 'any') out.push(`${name}.${arg}: ${spec.kind} here, ${host.kind} in the host`);
    else if (host.required !== spec.required) out.push(`${name}.${arg}: required ${spec.required} here, ${host.required} in the host`);
  }
  for (const host of table.args) {
    if (host.required && !(host.name in wrapper)) out.push(`${name}: the host requires ${host.name}`);
  }
  return out;
}

describe.skipIf(!buildWritesTable)('the host command wrapper', () => {
  let table: Map<string, TableCommand>;
  const names = Object.keys(HOST_COMMANDS) as CommandName[];

  beforeAll(() => {
    table = readTable();
  });

  it('names only commands the host has, with their arguments and kinds', () => {
    const problems: string[] = [];
    for (const name of names) {
      const command = table.get(name);
      if (!command) problems.push(`${name}: no such command in the host`);
      else problems.push(...differences(name, HOST_COMMANDS[name], command));
    }
    expect(problems).toEqual([]);
  });

});

describe('the table check', () => {
  it('finds a drifted argument kind, a missing required argument and an unknown command', () => {
    const host: TableCommand = { name: 'x', runsOn: 'main', args: [
      { name: 'path', kind: 'string', required: true }, { name: 'recursive', kind: 'boolean', required: false }] };
    expect(differences('x', { path: { kind: 'string', required: true }, recursive: { kind: 'string', required: false } }, host))
      .toEqual(['x.recursive: string here, boolean in the host']);
    expect(differences('x', {}, host)).toEqual(['x: the host requires path']);
    expect(differences('x', { path: { kind: 'string', required: true }, extra: { kind: 'any', required: false } }, host))
      .toEqual(['x: the host takes no argument extra']);
  });
});

// The pack rules the host implements too, held to the cases of testdata/pack-rules.json (the host's
// host/tests/shared_rules_test.cpp reads the same file), so neither side can drift alone.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { mimeOf } from '../src/library/browser-driver';
import { questionCountOf, roundCountOf } from '../src/library/counts';
import { exportFileName, sanitizeRelativeMediaPath } from '../src/library/media-url';
import { PACK_DEFAULTS } from '../src/model/pack-defaults';
import { packIdProblem } from '../src/model/rules';

interface SharedCases {
  exportFileName: Array<{ name: string; id: string; file: string }>;
  sanitizeRelativeMediaPath: Array<{ reference: string; stored: string }>;
  counts: Array<{ questions: unknown; questionCount: number; roundCount: number }>;
  manifestDefaults: Record<string, unknown>;
  packIdProblem: Array<{ id: string; problem: string | null }>;
  mimeType: Array<{ name: string; type: string }>;
}

const cases = JSON.parse(readFileSync(path.resolve(__dirname, '../../testdata/pack-rules.json'), 'utf8')) as SharedCases;

describe('pack rules shared with the host', () => {
  it.each(cases.packIdProblem)('judges the Pack ID $id as the store does', ({ id, problem }) => {
    expect(packIdProblem(id)).toBe(problem);
  });

  it.each(cases.mimeType)('types the picked file $name as $type', ({ name, type }) => {
    expect(mimeOf(name)).toBe(type);
  });

  it.each(cases.exportFileName)('names the export of $name ($id) $file', ({ name, id, file }) => {
    expect(exportFileName(name, id)).toBe(file);
  });

  it.each(cases.sanitizeRelativeMediaPath)('stores the media reference $reference as $stored', ({ reference, stored }) => {
    expect(sanitizeRelativeMediaPath(reference)).toBe(stored);
  });

  it('counts questions and rounds as the host does', () => {
    for (const c of cases.counts) {
      expect([questionCountOf(c.questions), roundCountOf(c.questions)], JSON.stringify(c.questions))
        .toEqual([c.questionCount, c.roundCount]);
    }
  });

  it('fills a pack summary with the defaults the host exports', () => {
    const { formatVersion: _format, type: _type, questionCount, roundCount, ...summary } = cases.manifestDefaults;
    expect({ ...PACK_DEFAULTS, tags: [...PACK_DEFAULTS.tags] }).toEqual(summary);
    expect([questionCountOf(undefined), roundCountOf(undefined)]).toEqual([questionCount, roundCount]);
  });
});

// The built-in table: placeholders first, then the generated packs replace them whole.
import { describe, expect, it, vi } from 'vitest';
import { assignGeneratedPacks, BUILT_IN_PACK_IDS, placeholderTable } from '../../src/library/bundled-packs';

const pack = (name: string, extra: Record<string, unknown> = {}) => ({ name, questions: [{ round: 1, type: 'text',
  category: 'X', question: 'Q?', answer: 'A', media: '', options: { A: '', B: '', C: '', D: '' } }], ...extra });

describe('assignGeneratedPacks', () => {
  it('replaces each placeholder whole, leaving no placeholder member behind', () => {
    const generated = { default: pack('Quorvane Showcase'), music: pack('Classic Pub Trivia'), abc: pack('Family Fun') };
    const table = assignGeneratedPacks(placeholderTable(), generated);
    expect(Object.keys(table)).toEqual(['default', 'music', 'abc']);
    expect(table.default).toBe(generated.default);
    expect(Object.keys(table.default)).toEqual(['name', 'questions']);
  });

  it.each([
    ['no generated table', undefined],
    ['a table that is not an object', 'oops'],
  ])('keeps the placeholders with %s', (_label, generated) => {
    const table = assignGeneratedPacks(placeholderTable(), generated);
    expect(table).toEqual(placeholderTable());
  });

  it('ignores keys it does not declare and entries that are not packs', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const generated = { default: pack('Quorvane Showcase'), music: { name: '', questions: [] }, abc: { name: 'Family Fun' },
      intruder: pack('Not built in') };
    const table = assignGeneratedPacks(placeholderTable(), generated);
    expect(Object.keys(table)).toEqual([...BUILT_IN_PACK_IDS]);
    expect(table.default.name).toBe('Quorvane Showcase');
    expect(table.music).toEqual(placeholderTable().music);
    expect(table.abc).toEqual(placeholderTable().abc);
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });

  it('does not take an inherited member for a pack', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const generated = Object.create({ default: pack('Inherited') });
    expect(assignGeneratedPacks(placeholderTable(), generated).default).toEqual(placeholderTable().default);
    error.mockRestore();
  });
});

it('fills BUNDLED_PACKS from the generated global', async () => {
  vi.resetModules();
  window.QuorvaneGeneratedPacks = { default: pack('Quorvane Showcase'), music: pack('Classic Pub Trivia'), abc: pack('Family Fun') };
  const mod = await import('../../src/library/bundled-packs');
  expect(mod.BUNDLED_PACKS.abc.questions).toHaveLength(1);
  delete window.QuorvaneGeneratedPacks;
});

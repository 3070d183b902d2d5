// The build-time tools: synthesiser, staging rules, archive step and table generator.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
// @ts-expect-error plain ES module of the build
import { encodeWav, noteFrequency, renderScore, SAMPLE_RATE } from '../../../packs/tools/synth.mjs';
// @ts-expect-error plain ES module of the build
import { outputName, referencedMedia, stage } from '../../../packs/tools/stage.mjs';
// @ts-expect-error plain ES module of the build
import { generate, packsFromArchives, readArchive, tableEntry, TABLE_FILE } from '../../../packs/tools/generate.mjs';
// @ts-expect-error plain ES module of the build
import { BUILT_IN_REFUSAL, buildArchive } from '../../../packs/tools/archive.mjs';

const root = path.resolve(__dirname, '../../..');
const buildDir = path.resolve(root, process.env.BUILD_DIR || 'build');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-packs-'));
afterAll(() => fs.rmSync(tmp, { recursive: true, force: true }));

describe('synthesiser', () => {
  it.each([
    ['A4', 440], ['A3', 220], ['C4', 261.626], ['F#3', 184.997], ['Bb4', 466.164], ['C#5', 554.365], ['E3', 164.814],
  ])('tunes %s to %f Hz', (name, hz) => {
    expect(noteFrequency(name)).toBeCloseTo(hz, 2);
  });

  it.each(['H4', 'C', 'c4', 'R', 'C##4', ''])('refuses the note name %j', (name) => {
    expect(() => noteFrequency(name)).toThrow(/is not a note name/);
  });

  it('renders the same bytes every time, as a valid 16-bit mono WAV', () => {
    const score = { tempo: 120, voice: 'piano', tracks: [[['C4', 1], ['R', 0.5], ['E4+G4', 1]]] };
    const a = encodeWav(renderScore(score));
    expect(encodeWav(renderScore(score)).equals(a)).toBe(true);
    expect(a.toString('ascii', 0, 4)).toBe('RIFF');
    expect(a.toString('ascii', 8, 16)).toBe('WAVEfmt ');
    expect([a.readUInt16LE(20), a.readUInt16LE(22), a.readUInt32LE(24), a.readUInt16LE(34)]).toEqual([1, 1, SAMPLE_RATE, 16]);
    expect(a.readUInt32LE(40)).toBe(a.length - 44);
    expect(a.readUInt32LE(4)).toBe(a.length - 8);
  });

  it.each([
    ['the score', { tempo: 100, voice: 'kazoo', tracks: [] }],
    ['a track', { tempo: 100, tracks: [[['C4', 1]], { voice: 'kazoo', notes: [['C4', 1]] }] }],
  ])('refuses an unknown voice named by %s', (_where, score) => {
    expect(() => renderScore(score)).toThrow('Unknown voice "kazoo".');
  });

  it('plays a track in its own voice and level, mixed with the others', () => {
    const melody = [['A4', 1]];
    const alone = renderScore({ tempo: 60, voice: 'beep', tracks: [melody] });
    const mixed = renderScore({ tempo: 60, voice: 'beep', tracks: [melody, { voice: 'sleigh', gain: 0, notes: [['E7', 1]] }] });
    // A silent sleigh track changes nothing but the tail its voice may ring for.
    expect(Array.from(mixed.slice(0, alone.length))).toEqual(Array.from(alone));
    const bells = renderScore({ tempo: 60, tracks: [{ voice: 'sleigh', notes: [['E7', 1]] }] });
    // Struck and short: silent well before the written beat ends.
    expect(Math.max(...Array.from(bells.slice(SAMPLE_RATE * 0.6, SAMPLE_RATE) as ArrayLike<number>).map(Math.abs))).toBeLessThan(0.001);
  });

  it('keeps every built-in clip a few seconds long and under 1 MB', () => {
    const scores = ['quorvane-showcase', 'family-fun'].flatMap((folder) => {
      const dir = path.join(root, 'packs', folder, 'media-src');
      return fs.readdirSync(dir).filter((n) => n.endsWith('.score.json')).map((n) => path.join(dir, n));
    });
    expect(scores).toHaveLength(10);
    for (const file of scores) {
      const wav = encodeWav(renderScore(JSON.parse(fs.readFileSync(file, 'utf8'))));
      const seconds = (wav.length - 44) / 2 / SAMPLE_RATE;
      expect(seconds, file).toBeGreaterThan(3);
      expect(seconds, file).toBeLessThan(12);
      expect(wav.length, file).toBeLessThan(1024 * 1024);
    }
    // Synthesising all ten clips is real work; a slow or busy machine needs more than the default.
  }, 60_000);
});

describe('staging rules', () => {
  it.each([
    ['x.svg', 'x.png'], ['r03-q01-a.score.json', 'r03-q01-a.wav'], ['notes.txt', null], ['x.json', null],
  ])('maps the source %s to %s', (from, to) => {
    expect(outputName(from)).toBe(to);
  });

  it('collects the cover and question media, refusing references outside media/', () => {
    expect([...referencedMedia({ coverImage: 'media/c.png', questions: [{ media: '' }, { media: 'media/a.wav' }] })])
      .toEqual(['c.png', 'a.wav']);
    expect(() => referencedMedia({ questions: [{ media: 'media/../x.png' }] })).toThrow(/Question 1 names/);
    expect(() => referencedMedia({ coverImage: '/etc/x.png', questions: [] })).toThrow(/The cover names/);
  });

  const fixture = (name: string, media: string, sources: string[]) => {
    const dir = path.join(tmp, name);
    fs.mkdirSync(path.join(dir, 'media-src'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'quiz.json'), JSON.stringify({ name: 'T', coverImage: '', questions: [{ media }] }));
    fs.writeFileSync(path.join(dir, 'manifest.json'), '{}');
    for (const s of sources) fs.writeFileSync(path.join(dir, 'media-src', s), '');
    return dir;
  };

  it.each([
    ['a missing source', 'media/r02-q01-x.png', [], /has no source for it/],
    ['a source nothing names', '', ['r02-q01-x.svg'], /which quiz\.json never names/],
    ['a file that is no media source', 'media/r02-q01-x.png', ['r02-q01-x.svg', 'notes.txt'], /neither an \.svg/],
  ])('refuses %s before writing anything', (label, media, sources, message) => {
    const dir = fixture(label.replace(/\W+/g, '-'), media, sources);
    const out = path.join(dir, 'out');
    expect(() => stage(dir, out)).toThrow(message);
    expect(fs.existsSync(out)).toBe(false);
  });
});

describe('archive and table', () => {
  const packTool = path.join(buildDir, 'quorvane-pack');
  const hasTool = fs.existsSync(packTool);

  const stagedPack = (name: string, id: string) => {
    const src = path.join(tmp, name, 'src');
    fs.mkdirSync(path.join(src, 'media'), { recursive: true });
    const question = (media: string) => ({ round: 1, type: media ? 'image' : 'text', category: 'C', question: 'Q?',
      answer: 'A', media, options: { A: '', B: '', C: '', D: '' } });
    fs.writeFileSync(path.join(src, 'quiz.json'), JSON.stringify({ name: 'Tiny', coverImage: 'media/cover-tiny.png',
      questions: [question('media/r01-q01-dot.png'), question('')] }, null, 2));
    fs.writeFileSync(path.join(src, 'manifest.json'), JSON.stringify({ formatVersion: 1, id, name: 'Tiny', type: 'qvquiz' }));
    // The smallest PNG: one transparent pixel.
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');
    fs.writeFileSync(path.join(src, 'media/r01-q01-dot.png'), png);
    fs.writeFileSync(path.join(src, 'media/cover-tiny.png'), png);
    return src;
  };

  it.skipIf(!hasTool).each([
    ['a built-in id', 'abc'],
    ['any other id', 'tiny-pack'],
  ])('builds a reproducible archive for %s', (_label, id) => {
    const src = stagedPack(`arch-${id}`, id);
    const out = path.join(tmp, `arch-${id}.qvquiz`);
    buildArchive(packTool, src, out);
    const first = fs.readFileSync(out);
    buildArchive(packTool, src, out);
    expect(fs.readFileSync(out).equals(first)).toBe(true);
    expect(execFileSync('unzip', ['-Z1', out], { encoding: 'utf8' }).trim().split('\n'))
      .toEqual(['manifest.json', 'quiz.json', 'media/cover-tiny.png', 'media/r01-q01-dot.png']);
  });

  it.skipIf(!hasTool)('refuses a package that fails any other check and leaves no archive', () => {
    const src = stagedPack('arch-broken', 'abc');
    fs.rmSync(path.join(src, 'media/r01-q01-dot.png'));
    const out = path.join(tmp, 'arch-broken.qvquiz');
    expect(() => buildArchive(packTool, src, out)).toThrow('Missing required media file: media/r01-q01-dot.png');
    expect(fs.existsSync(out)).toBe(false);
    expect(BUILT_IN_REFUSAL).toMatch(/^Official Quorvane packs/);
  });

  it('reads entries whose names hold wildcard characters as exactly those entries', () => {
    const dir = path.join(tmp, 'wild');
    fs.mkdirSync(path.join(dir, 'media'), { recursive: true });
    const names = ['media/a1.png', 'media/a[1].png', 'media/a*.png', 'media/a?.png'];
    names.forEach((n, i) => fs.writeFileSync(path.join(dir, n), `entry ${i}`));
    execFileSync('zip', ['-q', '-D', path.join(tmp, 'wild.zip'), ...names], { cwd: dir });
    const entries: Map<string, Buffer> = readArchive(path.join(tmp, 'wild.zip'));
    expect([...entries].map(([n, b]) => [n, b.toString()])).toEqual(names.map((n, i) => [n, `entry ${i}`]));
  });

  it('turns media references into resource paths and keeps question members in order', () => {
    const entry = tableEntry('family-fun', { name: 'Family Fun', packVersion: '1.0.0', coverImage: 'media/cover-family-fun.png',
      questionCount: 1, questions: [{ round: 2, type: 'image', category: 'Food', question: 'Q', answer: 'A',
        media: 'media/r02-q01-kiwi.png', options: { A: '', B: '', C: '', D: '' }, notes: 'kept' }] });
    expect(entry).toEqual({ name: 'Family Fun', coverImage: 'assets/packs/media/family-fun/cover-family-fun.png',
      questions: [{ round: 2, type: 'image', category: 'Food', question: 'Q', answer: 'A',
        media: 'assets/packs/media/family-fun/r02-q01-kiwi.png', options: { A: '', B: '', C: '', D: '' }, notes: 'kept' }] });
    expect(Object.keys(entry.questions[0])).toEqual(['round', 'type', 'category', 'question', 'answer', 'media', 'options', 'notes']);
    expect(() => tableEntry('x', { name: 'X', questions: [{ media: 'http://example.com/a.png' }] })).toThrow(/not a media\//);
  });

  it('writes the table and media, dropping media a pack no longer has', () => {
    const out = path.join(tmp, 'ui');
    const media = (names: string[]) => new Map(names.map((n) => [n, Buffer.from(n)]));
    const doc = { name: 'P', questions: [] };
    generate([{ id: 'abc', folder: 'family-fun', doc, media: media(['a.png', 'b.wav']) }], out);
    generate([{ id: 'abc', folder: 'family-fun', doc, media: media(['a.png']) }], out);
    expect(fs.readdirSync(path.join(out, 'assets/packs/media/family-fun'))).toEqual(['a.png']);
    const script = fs.readFileSync(path.join(out, TABLE_FILE), 'utf8');
    const sandbox: { QuorvaneGeneratedPacks?: unknown } = {};
    new Function('window', script)(sandbox);
    expect(sandbox.QuorvaneGeneratedPacks).toEqual({ abc: { name: 'P', questions: [] } });
    expect(() => generate([{ id: 'abc', folder: 'a', doc, media: media([]) }, { id: 'abc', folder: 'b', doc, media: media([]) }], out))
      .toThrow(/Two built-in packs use the id "abc"/);
  });

  const built = ['quorvane-showcase', 'family-fun', 'classic-pub-trivia'].map((f) => path.join(buildDir, 'packs', `${f}.qvquiz`));
  it.skipIf(!built.every((f) => fs.existsSync(f)))('builds the shipped table exactly from the built archives, and those from the sources', () => {
    const packs = packsFromArchives(built);
    const script = fs.readFileSync(path.join(buildDir, 'packs/ui', TABLE_FILE), 'utf8');
    const sandbox: { QuorvaneGeneratedPacks?: Record<string, unknown> } = {};
    new Function('window', script)(sandbox);
    for (const p of packs) {
      expect(sandbox.QuorvaneGeneratedPacks?.[p.id]).toEqual(tableEntry(p.folder, p.doc));
      expect(p.doc).toEqual(JSON.parse(fs.readFileSync(path.join(root, 'packs', p.folder, 'quiz.json'), 'utf8')));
      for (const [name, bytes] of p.media as Map<string, Buffer>) {
        expect(fs.readFileSync(path.join(buildDir, 'packs/ui/assets/packs/media', p.folder, name)).equals(bytes)).toBe(true);
      }
    }
    expect(Object.keys(sandbox.QuorvaneGeneratedPacks ?? {}).sort()).toEqual(['abc', 'default', 'music']);
    // Installation would accept each archive but for its built-in id.
    if (hasTool) {
      for (const file of built) {
        const result = spawnSync(packTool, ['check', file], { encoding: 'utf8' });
        expect(`${result.stdout}${result.stderr}`.trim(), file).toBe(BUILT_IN_REFUSAL);
      }
    }
  });
});

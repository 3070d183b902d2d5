// The official packs as authored, and the sample catalogue the reference service publishes.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { validatePayload } from '../../src/catalogue/catalogue';
// @ts-expect-error: a plain build script without type declarations
import { catalogueEntry } from '../../../packs/tools/publish.mjs';

const root = path.resolve(__dirname, '../../..');
const officialDir = path.join(root, 'packs/official');
const readJson = (file: string) => JSON.parse(fs.readFileSync(file, 'utf8'));
const IDS = fs.readdirSync(officialDir).filter((n) => fs.statSync(path.join(officialDir, n)).isDirectory()).sort();
const TYPES = ['text', 'mc', 'image', 'music'];

it('publishes at least six official packs, none clashing with a built-in id or name', () => {
  expect(IDS.length).toBeGreaterThanOrEqual(6);
  const builtIn = ['quorvane-showcase', 'family-fun', 'classic-pub-trivia'].map((f) => readJson(path.join(root, 'packs', f, 'manifest.json')));
  for (const id of IDS) {
    const m = readJson(path.join(officialDir, id, 'manifest.json'));
    expect(builtIn.map((b) => b.id)).not.toContain(m.id);
    expect(builtIn.map((b) => b.name.toLowerCase())).not.toContain(m.name.toLowerCase());
  }
});

describe.each(IDS)('official pack %s', (id) => {
  const dir = path.join(officialDir, id);
  const doc = readJson(path.join(dir, 'quiz.json'));
  const manifest = readJson(path.join(dir, 'manifest.json'));
  const questions: Record<string, unknown>[] = doc.questions;

  it('has a manifest that agrees with the document and names the folder', () => {
    expect(manifest).toMatchObject({ formatVersion: 1, id, type: 'qvquiz', packVersion: doc.packVersion, name: doc.name });
    for (const key of ['description', 'author', 'category', 'difficulty', 'audience', 'tags', 'coverImage', 'theme',
      'questionCount', 'roundCount']) {
      expect(manifest[key], key).toEqual(doc[key]);
    }
    expect(doc.coverImage).toBe(`media/cover-${id}.png`);
    expect(doc.questionCount).toBe(questions.length);
  });

  it('holds 20 to 30 questions in grouped, numbered rounds with a mix of types', () => {
    expect(questions.length).toBeGreaterThanOrEqual(20);
    expect(questions.length).toBeLessThanOrEqual(30);
    const rounds = questions.map((q) => q.round as number);
    expect(rounds).toEqual([...rounds].sort((a, b) => a - b));
    expect(new Set(rounds)).toEqual(new Set(Array.from({ length: doc.roundCount }, (_, i) => i + 1)));
    const types = new Set(questions.map((q) => q.type));
    for (const t of ['text', 'mc', 'image']) expect(types, t).toContain(t);
  });

  it('writes every question in full, with no answer given away by its question', () => {
    questions.forEach((q, i) => {
      const where = `question ${i + 1}`;
      expect(Object.keys(q), where).toEqual(['round', 'type', 'category', 'question', 'answer', 'media', 'options']);
      expect(TYPES, where).toContain(q.type);
      const opts = q.options as Record<string, string>;
      if (q.type === 'mc') {
        expect(['A', 'B', 'C', 'D'], where).toContain(q.answer);
        expect(new Set(Object.values(opts).map((o) => o.trim()).filter(Boolean)).size, where).toBe(4);
      } else {
        expect(opts, where).toEqual({ A: '', B: '', C: '', D: '' });
        const core = String(q.answer).replace(/\s*\([^)]*\)/g, '').trim().replace(/^(the|a|an) /i, '').toLowerCase();
        expect(String(q.question).toLowerCase(), where).not.toContain(core);
      }
      if (q.type !== 'image' && q.type !== 'music') expect(q.media, where).toBe('');
    });
  });

  it('names media by round and place in the round, each with its source and nothing extra', () => {
    const sources = fs.readdirSync(path.join(dir, 'media-src'));
    const place = new Map<number, number>();
    const wanted = [`cover-${id}.svg`];
    for (const q of questions) {
      const n = (place.get(q.round as number) ?? 0) + 1;
      place.set(q.round as number, n);
      if (q.type !== 'image' && q.type !== 'music') continue;
      const prefix = `media/r${String(q.round).padStart(2, '0')}-q${String(n).padStart(2, '0')}-`;
      expect(String(q.media).startsWith(prefix), String(q.media)).toBe(true);
      const base = String(q.media).slice('media/'.length, -4);
      wanted.push(q.type === 'image' ? `${base}.svg` : `${base}.score.json`);
    }
    expect(sources.sort()).toEqual(wanted.sort());
  });
});

it('keeps every question of the built-in and official packs distinct', () => {
  const folders = ['quorvane-showcase', 'family-fun', 'classic-pub-trivia'].map((f) => path.join(root, 'packs', f))
    .concat(IDS.map((id) => path.join(officialDir, id)));
  const all = folders.flatMap((d) => readJson(path.join(d, 'quiz.json')).questions.map((q: { question: string }) => q.question.toLowerCase()));
  expect(new Set(all).size).toBe(all.length);
});

it('gives a sample catalogue that the app accepts and that matches the sources', () => {
  const entries = IDS.map((id) => catalogueEntry(path.join(officialDir, id)));
  const committed = readJson(path.join(root, 'tools/quorvane-pack-service/sample/catalogue.json'));
  expect(committed).toEqual({ schemaVersion: 1, packs: entries });
  // The service makes the relative cover paths absolute under its own address.
  const base = 'http://127.0.0.1:8787';
  const served = { schemaVersion: 1, packs: entries.map((e: { coverUrl: string }) => ({ ...e, coverUrl: `${base}/${e.coverUrl}` })) };
  expect(validatePayload(served, base).packs.map((p) => p.packId)).toEqual(IDS);
  expect(entries.filter((e: { isFeatured: boolean }) => e.isFeatured).length).toBeGreaterThan(0);
});

// The three built-in packs as authored: the exact shape the app and its hosts rely on.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const root = path.resolve(__dirname, '../../..');
const readJson = (file: string) => JSON.parse(fs.readFileSync(file, 'utf8'));

interface Expected {
  id: string; folder: string; name: string; category: string; audience: string; theme: string;
  description: string; tags: string[]; types: [number, number, number, number];
  pictureRound: number; audioRound: number | null;
}

const PACKS: Expected[] = [
  { id: 'default', folder: 'quorvane-showcase', name: 'Quorvane Showcase', category: 'General Knowledge',
    audience: 'All Ages', theme: 'quorvane-classic', types: [25, 12, 7, 6], pictureRound: 2, audioRound: 3,
    description: 'A polished, all-ages quiz night showcasing Quorvane picture, audio, multiple-choice and text questions.',
    tags: ['showcase', 'general knowledge', 'pictures', 'audio', 'family'] },
  { id: 'abc', folder: 'family-fun', name: 'Family Fun', category: 'Family', audience: 'All Ages',
    theme: 'neon-stage', types: [28, 12, 6, 4], pictureRound: 2, audioRound: 3,
    description: 'A lively all-ages quiz where children, parents and grandparents can all shine.',
    tags: ['family', 'all ages', 'general knowledge', 'pictures', 'audio'] },
  { id: 'music', folder: 'classic-pub-trivia', name: 'Classic Pub Trivia', category: 'General Knowledge',
    audience: 'Adults & Teens', theme: 'quorvane-classic', types: [33, 12, 5, 0], pictureRound: 3, audioRound: null,
    description: 'A polished five-round pub quiz with broad, satisfying questions for a friendly hosted quiz night.',
    tags: ['pub quiz', 'general knowledge', 'pictures', 'pop culture', 'mixed topics'] },
];

const TYPES = ['text', 'mc', 'image', 'music'];
const EMPTY_OPTIONS = { A: '', B: '', C: '', D: '' };

describe.each(PACKS)('built-in pack $id ($folder)', (p) => {
  const dir = path.join(root, 'packs', p.folder);
  const doc = readJson(path.join(dir, 'quiz.json'));
  const manifest = readJson(path.join(dir, 'manifest.json'));
  const questions: Record<string, unknown>[] = doc.questions;

  it('carries the pack summary and a manifest that agrees with it', () => {
    const summary = { name: p.name, description: p.description, author: 'Quorvane', category: p.category,
      difficulty: 'Mixed', audience: p.audience, tags: p.tags, coverImage: `media/cover-${p.folder}.png`, theme: p.theme };
    expect(doc).toMatchObject({ ...summary, packVersion: '1.0.0', questionCount: 50, roundCount: 5 });
    expect(manifest).toEqual({ formatVersion: 1, id: p.id, packVersion: '1.0.0', type: 'qvquiz',
      ...summary, questionCount: 50, roundCount: 5 });
  });

  it('has five rounds of ten with the stated type counts and round shapes', () => {
    const count = (qs: Record<string, unknown>[], type: string) => qs.filter((q) => q.type === type).length;
    expect(questions).toHaveLength(50);
    expect(TYPES.map((t) => count(questions, t))).toEqual(p.types);
    for (let r = 1; r <= 5; r++) {
      const round = questions.filter((q) => q.round === r);
      expect(round, `round ${r}`).toHaveLength(10);
      // Questions of a round sit together, in order.
      expect(questions.slice((r - 1) * 10, r * 10)).toEqual(round);
    }
    const inRound = (r: number, type: string) => count(questions.filter((q) => q.round === r), type);
    expect([inRound(1, 'text'), inRound(1, 'mc')]).toEqual([7, 3]);
    expect(inRound(p.pictureRound, 'image')).toBe(5);
    if (p.audioRound) expect(inRound(p.audioRound, 'music')).toBe(p.id === 'abc' ? 4 : 5);
  });

  it('writes every question with all seven fields in order and sound content', () => {
    questions.forEach((q, i) => {
      const where = `question ${i + 1}`;
      expect(Object.keys(q), where).toEqual(['round', 'type', 'category', 'question', 'answer', 'media', 'options']);
      expect(TYPES, where).toContain(q.type);
      for (const field of ['category', 'question', 'answer']) {
        expect(typeof q[field] === 'string' && (q[field] as string).trim().length > 0, `${where} ${field}`).toBe(true);
      }
      expect(`${q.question} ${q.answer}`, where).not.toMatch(/\b(todo|tbd|placeholder|lorem|xxx)\b/i);
      const opts = q.options as Record<string, string>;
      expect(Object.keys(opts), where).toEqual(['A', 'B', 'C', 'D']);
      if (q.type === 'mc') {
        expect(['A', 'B', 'C', 'D'], where).toContain(q.answer);
        expect(Object.values(opts).every((o) => o.trim() !== ''), where).toBe(true);
        expect(new Set(Object.values(opts)).size, `${where} options differ`).toBe(4);
      } else {
        expect(opts, where).toEqual(EMPTY_OPTIONS);
      }
      if (q.type !== 'image' && q.type !== 'music') expect(q.media, where).toBe('');
    });
    expect(new Set(questions.map((q) => q.question)).size).toBe(50);
  });

  it('names media by round and question and has a source for every file', () => {
    const sources = fs.readdirSync(path.join(dir, 'media-src'));
    questions.forEach((q, i) => {
      if (q.type !== 'image' && q.type !== 'music') return;
      const rr = String(q.round).padStart(2, '0');
      const qq = String((i % 10) + 1).padStart(2, '0');
      const ext = q.type === 'image' ? 'png' : 'wav';
      expect(q.media, `question ${i + 1}`).toMatch(new RegExp(`^media/r${rr}-q${qq}-[a-z0-9]+(?:-[a-z0-9]+)*\\.${ext}$`));
      const base = (q.media as string).slice('media/'.length, -4);
      expect(sources, `question ${i + 1}`).toContain(q.type === 'image' ? `${base}.svg` : `${base}.score.json`);
    });
    expect(sources).toContain(`cover-${p.folder}.svg`);
    // Nothing authored that no question uses.
    expect(sources).toHaveLength(p.types[2] + p.types[3] + 1);
  });
});

it('keeps the three packs free of repeated questions', () => {
  const all = PACKS.flatMap((p) => readJson(path.join(root, 'packs', p.folder, 'quiz.json')).questions
    .map((q: { question: string }) => q.question.toLowerCase()));
  expect(new Set(all).size).toBe(all.length);
});

describe.each(PACKS)('questions of $folder that would answer themselves', (p) => {
  const questions: Array<{ type: string; category: string; question: string; answer: string; media: string;
    options: Record<string, string> }> = readJson(path.join(root, 'packs', p.folder, 'quiz.json')).questions;
  // The answer's main words: before any bracket, without a leading article or quotes.
  const core = (answer: string) => answer.split('(')[0].replace(/["“”]/g, '').replace(/^(the|a|an)\s+/i, '').trim().toLowerCase();

  it('never names the answer in the question text', () => {
    for (const q of questions) {
      const answer = q.type === 'mc' ? q.options[q.answer] : q.answer;
      const main = core(answer);
      if (main.length < 4) continue;
      expect(q.question.toLowerCase(), q.question).not.toContain(main);
    }
  });

  it('names every flag picture after the country it shows', () => {
    for (const q of questions.filter((x) => x.type === 'image' && x.category === 'World Flags')) {
      const slug = q.media.replace(/^media\/r\d\d-q\d\d-/, '').replace(/-flag\.png$/, '');
      const country = core(q.answer).split(/[^a-z]+/)[0];
      expect(slug.split('-'), q.media).toContain(country);
    }
  });
});

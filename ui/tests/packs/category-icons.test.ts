// On the big screen every built-in question's category badge carries a real icon, never the
// "?" of an unknown category.
import fs from 'node:fs';
import path from 'node:path';
import { expect, it } from 'vitest';
import { getCategoryIcon } from '../../src/presentation/flow/media-utils';

const root = path.resolve(__dirname, '../../..');

it.each(['quorvane-showcase', 'family-fun', 'classic-pub-trivia'])('%s: every category has an icon', (folder) => {
  const quiz = JSON.parse(fs.readFileSync(path.join(root, 'packs', folder, 'quiz.json'), 'utf8'));
  const unknown = (quiz.questions as { category: string }[])
    .map((q) => q.category).filter((c) => getCategoryIcon(c) === '?');
  expect(unknown).toEqual([]);
});

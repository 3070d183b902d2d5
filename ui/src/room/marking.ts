// Proposed marks for phone answers: a comparison as forgiving as a host at the bar would be, and
// honest about what it cannot tell ("?"), so the host decides those and nothing else.

export type Mark = 'right' | 'wrong' | 'unsure';

const NUMBER_WORDS = [
  'zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten', 'eleven', 'twelve',
  'thirteen', 'fourteen', 'fifteen', 'sixteen', 'seventeen', 'eighteen', 'nineteen', 'twenty',
];
const ARTICLES: ReadonlySet<string> = new Set(['the', 'a', 'an']);

/** Lower case, accents gone, punctuation and blanks at either end gone, inner blanks as one space. */
function plain(text: string): string {
  return text
    .normalize('NFKD')
    .replace(/\p{M}+/gu, '')
    .toLowerCase()
    .replace(/^[\s\p{P}\p{S}]+|[\s\p{P}\p{S}]+$/gu, '')
    .replace(/\s+/g, ' ');
}

/** The words of an answer as compared: no leading article, number words up to twenty as digits. */
function words(text: string): string[] {
  const list = plain(text).split(' ').filter((w) => w !== '');
  if (list.length > 1 && ARTICLES.has(list[0])) list.shift();
  return list.map((w) => {
    const n = NUMBER_WORDS.indexOf(w);
    return n >= 0 ? String(n) : w.replace(/^0+(?=\d)/, '');
  });
}

/** The key answers are compared and grouped by: "The Beatles!" and "beatles" share one. */
function answerKey(text: string): string {
  return words(text).join(' ');
}

/** Edits between two strings (insert, delete, replace, swap of neighbours), stopping past `limit`. */
function distance(a: string, b: string, limit: number): number {
  const x = Array.from(a);
  const y = Array.from(b);
  if (Math.abs(x.length - y.length) > limit) return limit + 1;
  let before: number[] = [];
  let prev = Array.from({ length: y.length + 1 }, (_, j) => j);
  for (let i = 1; i <= x.length; i += 1) {
    const row = [i];
    let best = i;
    for (let j = 1; j <= y.length; j += 1) {
      const cost = x[i - 1] === y[j - 1] ? 0 : 1;
      let d = Math.min(prev[j] + 1, row[j - 1] + 1, prev[j - 1] + cost);
      if (i > 1 && j > 1 && x[i - 1] === y[j - 2] && x[i - 2] === y[j - 1]) d = Math.min(d, before[j - 2] + 1);
      row.push(d);
      best = Math.min(best, d);
    }
    if (best > limit) return limit + 1;
    before = prev;
    prev = row;
  }
  return prev[y.length];
}

function letterCount(text: string): number {
  return (text.match(/\p{L}/gu) ?? []).length;
}

/**
 * The proposed mark for a team's text, picture or audio answer against the pack's answer. Accepted:
 * the same words up to case, accents, punctuation and blanks at the ends, a leading "the", "a" or
 * "an", and number words up to twenty against digits; and one typo when the answer has eight
 * letters or more. Unsure: one typo in a shorter answer, two in a long one, or one answer's words
 * held whole in the other's ("Paris" against "Paris, France").
 */
export function proposeTextMark(given: string, expected: string): Mark {
  const g = answerKey(given);
  const e = answerKey(expected);
  if (g === '') return 'wrong';
  if (e === '') return 'unsure';
  if (g === e) return 'right';
  const g2 = g.replace(/ /g, '');
  const e2 = e.replace(/ /g, '');
  if (g2 === e2) return 'right';
  const long = letterCount(e) >= 8;
  const d = distance(g2, e2, 2);
  if (d === 1 && long) return 'right';
  if (d === 1 && letterCount(e) >= 4) return 'unsure';
  if (d === 2 && long) return 'unsure';
  const bare = (t: string) => ` ${t.replace(/[\p{P}\p{S}\s]+/gu, ' ').trim()} `;
  const inside = (a: string, b: string) => bare(b).includes(bare(a));
  if (inside(g, e) || inside(e, g)) return 'unsure';
  return 'wrong';
}

/** The proposed mark for a multiple-choice answer: by letter alone. */
export function proposeChoiceMark(given: string, correctLetter: string): Mark {
  const g = given.trim().toUpperCase();
  const c = correctLetter.trim().toUpperCase();
  if (!/^[A-D]$/.test(c)) return 'unsure';
  if (g === '') return 'wrong';
  return g === c ? 'right' : 'wrong';
}

export interface AnswerGroup {
  key: string;
  /** The answer as the first team of the group wrote it. */
  text: string;
  teams: string[];
}

/** Teams' answers to one question, grouped by the compared key, in order of first appearance. */
export function groupAnswers(answers: readonly { team: string; text: string }[], choice = false): AnswerGroup[] {
  const groups = new Map<string, AnswerGroup>();
  for (const a of answers) {
    const key = choice ? a.text.trim().toUpperCase() : answerKey(a.text);
    let group = groups.get(key);
    if (!group) {
      group = { key, text: a.text, teams: [] };
      groups.set(key, group);
    }
    group.teams.push(a.team);
  }
  return Array.from(groups.values());
}

// Pieces of the real page, so unit tests run against the markup the app ships.
import fs from 'node:fs';
import path from 'node:path';

const PAGE = fs.readFileSync(path.resolve(__dirname, '../quorvane-trivia.html'), 'utf8');

/** The outer markup of the page's elements with these ids, in the order given. */
export function pageParts(...ids: string[]): string {
  const page = new DOMParser().parseFromString(PAGE, 'text/html');
  return ids.map((id) => {
    const el = page.getElementById(id);
    if (!el) throw new Error(`The page has no element #${id}.`);
    return el.outerHTML;
  }).join('\n');
}

// The themes' typefaces are compiled into the app: each theme's own fonts load from the app scheme
// inside the real web view, whatever fonts the machine has.
import { expect, it } from 'vitest';
import { appForFile } from './harness';

const started = appForFile();

// The typefaces each theme names before any system fallback, and the tokens that carry them.
const THEME_FONTS: Array<[theme: string, families: string[]]> = [
  ['disco', ['Outfit', 'Inter']],
  ['kids-party', ['Quicksand']],
  ['classroom', ['Comic Neue']],
];

it.each(THEME_FONTS)('%s renders in its own fonts', async (theme, families) => {
  const loaded = await started.app.session.run<Array<{ family: string; faces: number; used: boolean }>>(`
    const [theme, families] = arguments;
    document.body.dataset.theme = theme;
    const style = getComputedStyle(document.body);
    const stacks = ['--font-title', '--font-body', '--font-marker', '--qv-display-font', '--qv-question-font']
      .map((name) => style.getPropertyValue(name)).join(',');
    const out = [];
    for (const family of families) {
      const faces = await document.fonts.load('700 32px "' + family + '"', 'Quiz night');
      out.push({ family, faces: faces.filter((f) => f.status === 'loaded').length, used: stacks.includes(family) });
    }
    return out;`, [theme, families]);
  for (const f of loaded) {
    expect(f, `${f.family} for ${theme}`).toEqual({ family: f.family, faces: expect.any(Number), used: true });
    expect(f.faces, `${f.family} faces loaded for ${theme}`).toBeGreaterThan(0);
  }
});

// The themes' typefaces are compiled into the app: each theme's own fonts load from the app scheme
// inside the real web view, whatever fonts the machine has, and its text is drawn in them (no theme
// falls through to the machine's default face).
import { beforeAll, expect, it } from 'vitest';
import { appForFile, waitFor } from './harness';

const started = appForFile();
// Start-up applies the remembered theme once the library is open: set one only after that.
beforeAll(async () => {
  await waitFor('the start-up', async () =>
    (await started.app.session.execute<string>('return document.documentElement.dataset.startup')) === 'ready');
});

// The typefaces each theme names before any generic family, and the tokens that carry them.
const THEME_FONTS: Array<[theme: string, families: string[]]> = [
  ['quorvane-classic', ['Plus Jakarta Sans']],
  ['classroom', ['Lexend', 'Comic Neue']],
  ['kids-party', ['Nunito', 'Quicksand']],
  ['neon-stage', ['Exo 2']],
  ['disco', ['Outfit', 'Inter']],
  ['corporate', ['IBM Plex Sans']],
];

it.each(THEME_FONTS)('%s renders in its own fonts', async (theme, families) => {
  const loaded = await started.app.session.run<Array<{ family: string; faces: number; used: boolean; drawn: boolean }>>(`
    const [theme, families] = arguments;
    document.body.dataset.theme = theme;
    const style = getComputedStyle(document.body);
    const tokens = ['--font-title', '--font-body', '--font-marker', '--qv-display-font', '--qv-question-font'];
    const out = [];
    for (const family of families) {
      const faces = await document.fonts.load('700 32px "' + family + '"', 'Quiz night');
      // Drawn in it: a line set in the theme's own stack is as wide as the same line in the bundled
      // face alone, and not as wide as in the machine's sans-serif.
      const width = (stack) => {
        const probe = document.createElement('span');
        probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre;font:700 40px ' + stack;
        probe.textContent = 'Quick brown foxes jump over 123 lazy dogs';
        document.body.append(probe);
        const w = probe.getBoundingClientRect().width;
        probe.remove();
        return w;
      };
      const stacks = tokens.map((name) => style.getPropertyValue(name).trim()).filter((s) => s.includes(family));
      const own = width('"' + family + '", sans-serif');
      const fallback = width('sans-serif');
      out.push({
        family, faces: faces.filter((f) => f.status === 'loaded').length, used: stacks.length > 0,
        drawn: stacks.length > 0 && own !== fallback && stacks.some((s) => Math.abs(width(s) - own) < 0.5),
      });
    }
    return out;`, [theme, families]);
  for (const f of loaded) {
    expect(f, `${f.family} for ${theme}`).toEqual({ family: f.family, faces: expect.any(Number), used: true, drawn: true });
    expect(f.faces, `${f.family} faces loaded for ${theme}`).toBeGreaterThan(0);
  }
});

// Every picture and clip of the built-in packs loads in a real browser from the UI document.
import { expect, test } from '@playwright/test';

interface MediaResult { pack: string; ref: string; kind: string; ok: boolean; detail: string; width?: number; height?: number; seconds?: number }

test('the built-in table holds the three generated packs', async ({ page }) => {
  await page.goto('quorvane-trivia.html');
  const summary = await page.evaluate(() => {
    const table = window.QuorvaneGeneratedPacks as Record<string, { name: string; questions: unknown[] }>;
    return Object.fromEntries(Object.entries(table).map(([id, p]) => [id, [p.name, p.questions.length]]));
  });
  expect(summary).toEqual({ default: ['Quorvane Showcase', 50], music: ['Classic Pub Trivia', 50], abc: ['Family Fun', 50] });
});

test('every built-in picture decodes and every clip decodes as audio', async ({ page }) => {
  test.setTimeout(90_000);
  await page.goto('quorvane-trivia.html');
  const results: MediaResult[] = await page.evaluate(async () => {
    type Q = { type: string; media: string };
    const table = window.QuorvaneGeneratedPacks as Record<string, { coverImage: string; questions: Q[] }>;
    const audio = new AudioContext();
    const picture = async (pack: string, ref: string, kind: string): Promise<MediaResult> => {
      const img = new Image();
      img.src = ref;
      try {
        await img.decode();
        return { pack, ref, kind, ok: true, detail: '', width: img.naturalWidth, height: img.naturalHeight };
      } catch (error) {
        return { pack, ref, kind, ok: false, detail: String(error) };
      }
    };
    const clip = async (pack: string, ref: string): Promise<MediaResult> => {
      try {
        const response = await fetch(ref);
        if (!response.ok) return { pack, ref, kind: 'music', ok: false, detail: `HTTP ${response.status}` };
        const buffer = await audio.decodeAudioData(await response.arrayBuffer());
        return { pack, ref, kind: 'music', ok: true, detail: '', seconds: buffer.duration };
      } catch (error) {
        return { pack, ref, kind: 'music', ok: false, detail: String(error) };
      }
    };
    const jobs: Promise<MediaResult>[] = [];
    for (const [id, pack] of Object.entries(table)) {
      jobs.push(picture(id, pack.coverImage, 'cover'));
      for (const q of pack.questions) {
        if (q.type === 'image') jobs.push(picture(id, q.media, 'image'));
        if (q.type === 'music') jobs.push(clip(id, q.media));
      }
    }
    return Promise.all(jobs);
  });

  expect(results.filter((r) => !r.ok)).toEqual([]);
  const count = (kind: string) => results.filter((r) => r.kind === kind).length;
  expect([count('cover'), count('image'), count('music')]).toEqual([3, 18, 10]);
  for (const r of results) {
    if (r.kind === 'cover') expect([r.width, r.height], r.ref).toEqual([1600, 900]);
    if (r.kind === 'image') expect(r.width ?? 0, r.ref).toBeGreaterThanOrEqual(1280);
    if (r.kind === 'music') expect(r.seconds ?? 0, r.ref).toBeGreaterThan(3);
  }
});

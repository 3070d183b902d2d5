// Measures display-frame intervals while the fireworks run, against a bare full-size canvas.
// A frame budget of 16.7 ms means 60 frames per second; an interval above 25 ms is a missed frame.
import { spawn, execSync } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const seconds = Number(process.env.QV_BENCH_SECONDS || 12);
const WIDTH = 1920;
const HEIGHT = 1080;

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function waitFor(url) {
  for (let i = 0; i < 100; i += 1) {
    try {
      const r = await fetch(url);
      if (r.ok) return;
    } catch { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`The static server did not start at ${url}.`);
}

// Runs in the page: records rAF timestamps for `ms` after a warm-up, plus the scene's size.
function sampleFrames({ ms, warmup }) {
  return new Promise((resolve) => {
    const stamps = [];
    const sizes = [];
    let begin = 0;
    const fw = window.Fireworks;
    const step = (t) => {
      if (!begin) begin = t + warmup;
      if (t >= begin) {
        stamps.push(t);
        if (fw) sizes.push(fw.particles.length + fw.rockets.length);
      }
      if (t < begin + ms) requestAnimationFrame(step);
      else resolve({ stamps, sizes });
    };
    requestAnimationFrame(step);
  });
}

function stats({ stamps, sizes }) {
  const d = [];
  for (let i = 1; i < stamps.length; i += 1) d.push(stamps[i] - stamps[i - 1]);
  const sorted = [...d].sort((a, b) => a - b);
  const q = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
  const mean = d.reduce((a, b) => a + b, 0) / d.length;
  return {
    frames: d.length,
    fps: 1000 / mean,
    mean, p50: q(0.5), p95: q(0.95), p99: q(0.99), max: sorted[sorted.length - 1],
    missed: d.filter((x) => x > 25).length,
    maxObjects: sizes.length ? Math.max(...sizes) : 0,
    meanObjects: sizes.length ? sizes.reduce((a, b) => a + b, 0) / sizes.length : 0,
  };
}

const fmt = (n) => n.toFixed(2).padStart(7);

function line(name, s) {
  return `${name.padEnd(22)} ${String(s.frames).padStart(6)} ${fmt(s.fps)} ${fmt(s.mean)} ${fmt(s.p50)} ${fmt(s.p95)} `
    + `${fmt(s.p99)} ${fmt(s.max)} ${String(s.missed).padStart(6)} ${String(s.maxObjects).padStart(7)}`;
}

const port = await freePort();
const server = spawn(process.execPath, [path.join(root, 'scripts/serve-static.mjs'), path.join(root, 'build/ui'), String(port)],
  { stdio: 'ignore' });
const base = `http://127.0.0.1:${port}/`;
let browser;
try {
  await waitFor(`${base}quorvane-trivia.html`);
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', `--window-size=${WIDTH},${HEIGHT}`, '--window-position=0,0'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const executablePath = process.env.CHROMIUM_PATH || execSync('command -v chromium || command -v chromium-browser',
    { encoding: 'utf8', shell: '/bin/sh' }).trim();
  browser = await chromium.launch({ executablePath, headless: !process.env.DISPLAY, args });
  const page = await browser.newPage({ viewport: { width: WIDTH, height: HEIGHT } });

  // Baseline: the same page size, a canvas of the same size cleared every frame, nothing else.
  await page.setContent(`<canvas id="c" style="position:fixed;inset:0;width:100vw;height:100vh"></canvas><script>
    const c = document.getElementById('c'); c.width = innerWidth; c.height = innerHeight;
    const x = c.getContext('2d'); (function f() { x.clearRect(0, 0, c.width, c.height); requestAnimationFrame(f); })();
  </script>`);
  const bare = stats(await page.evaluate(sampleFrames, { ms: seconds * 1000, warmup: 1000 }));

  // Time spent inside each frame callback on the main thread (script and canvas commands).
  await page.addInitScript(() => {
    const raf = window.requestAnimationFrame.bind(window);
    window.__frameWork = [];
    window.requestAnimationFrame = (cb) => (cb.name === 'step' ? raf(cb) : raf((t) => {
      const s = performance.now();
      cb(t);
      window.__frameWork.push(performance.now() - s);
    }));
  });
  await page.goto(`${base}quorvane-trivia.html`);
  await page.waitForFunction(() => typeof window.Fireworks?.start === 'function');
  await page.evaluate(() => {
    if (typeof window.showScreen === 'function') window.showScreen('final');
    else window.Fireworks.start();
  });
  const canvas = await page.evaluate(() => {
    const c = document.getElementById('fireworksCanvas');
    return `${c.width}x${c.height}`;
  });
  const ours = stats(await page.evaluate(sampleFrames, { ms: seconds * 1000, warmup: 1500 }));
  const work = (await page.evaluate(() => window.__frameWork.splice(0))).sort((a, b) => a - b);
  const wq = (p) => work[Math.min(work.length - 1, Math.floor(p * work.length))];
  await page.evaluate(() => window.Fireworks.stop());

  console.log(`fireworks: canvas ${canvas}, ${seconds} s per run, Chromium ${browser.version()}, `
    + `${process.env.DISPLAY ? `headed on ${process.env.DISPLAY}` : 'headless'}, software rendering (--disable-gpu)`);
  console.log(`${'run'.padEnd(22)} ${'frames'.padStart(6)} ${'fps'.padStart(7)} ${'mean'.padStart(7)} ${'p50'.padStart(7)} `
    + `${'p95'.padStart(7)} ${'p99'.padStart(7)} ${'max'.padStart(7)} ${'missed'.padStart(6)} ${'objects'.padStart(7)}`);
  console.log(line('bare canvas clear', bare));
  console.log(line('fireworks', ours));
  console.log(`ratio (fireworks / bare, mean frame interval): ${(ours.mean / bare.mean).toFixed(3)}; `
    + `fireworks held ${ours.fps >= 59 && ours.p95 < 20 ? '' : 'NOT '}60 frames per second `
    + `(mean ${ours.fps.toFixed(1)} fps, ${ours.missed} missed frames of ${ours.frames})`);
  console.log(`fireworks frame callback work: p50 ${wq(0.5).toFixed(2)} ms, p95 ${wq(0.95).toFixed(2)} ms, `
    + `p99 ${wq(0.99).toFixed(2)} ms, max ${work[work.length - 1].toFixed(2)} ms (budget 16.7 ms)`);
  process.exitCode = ours.fps >= 59 && ours.p95 < 20 ? 0 : 1;
} finally {
  await browser?.close();
  server.kill();
}

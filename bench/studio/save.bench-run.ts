// The studio's save in the real app against `cp`: 30 questions, each with a picked 2 MB file.
// The stall is the largest gap between animation frames in the page while the save runs.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { expect, it } from 'vitest';
import { launchApp, startDisplay, tempDir, waitFor } from '../../e2e/desktop/harness';

const FILES = Number(process.env.QV_BENCH_FILES || 30);
const SIZE = 2 * 1024 * 1024;
const RUNS = Number(process.env.QV_BENCH_RUNS || 3);

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

function cpOnce(): number {
  const from = tempDir('qv-bench-cp-src-');
  const to = tempDir('qv-bench-cp-dst-');
  for (let i = 0; i < FILES; i++) fs.writeFileSync(path.join(from, `pic-${i}.png`), crypto.randomBytes(SIZE));
  execFileSync('sync');
  const start = process.hrtime.bigint();
  execFileSync('cp', ['-r', `${from}/.`, to]);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

it('saves 30 picked 2 MB files', async () => {
  const display = await startDisplay();
  const dataHome = tempDir('qv-bench-data-');
  const app = await launchApp({ display: display.display, dataHome, home: tempDir('qv-bench-home-') });
  const saves: number[] = [];
  const totals: number[] = [];
  const stalls: number[] = [];
  const pings: number[] = [];
  const timerGaps: number[] = [];
  let idleStall = 0;
  let base64 = { ms: 0, ping: 0 };
  try {
    const s = app.session;
    await waitFor('the library', () => s.run<boolean>('return !!(await window.quizStorage.listQuizzes())'));
    // The page's own frame rhythm with nothing to do, once start-up has settled.
    await new Promise((r) => setTimeout(r, 3000));
    idleStall = await s.run<number>(`
      await new Promise((r) => requestAnimationFrame(() => r()));
      let last = performance.now(), worst = 0;
      const end = last + 2000;
      await new Promise((done) => { const tick = (t) => { worst = Math.max(worst, t - last); last = t;
        t < end ? requestAnimationFrame(tick) : done(); }; requestAnimationFrame(tick); });
      return worst;`);
    for (let run = 0; run < RUNS; run++) {
      await s.execute(`window.AppRouter.navigate('studioLibrary')`);
      await waitFor('the studio library', async () => s.execute<boolean>(`return document.body.dataset.activeScreen === 'studioLibrary'
        && document.getElementById('confirmationModalOverlay').hidden`));
      await s.execute(`document.getElementById('studioCreatePackBtn').click()`);
      // 30 rows, each with a freshly picked file of random bytes (made before the clock starts).
      await s.run(`
        const set = (el, v) => { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true }));
          el.dispatchEvent(new Event('change', { bubbles: true })); };
        set(document.getElementById('creatorQuizName'), 'Bench Night ' + arguments[0]);
        set(document.getElementById('creatorPackId'), 'bench-' + arguments[0]);
        window.__picksStarted = performance.now();`, [run]);
      for (let i = 0; i < FILES; i++) {
        await s.run(`
          const [i, size] = arguments;
          const set = (el, v) => { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true }));
            el.dispatchEvent(new Event('change', { bubbles: true })); };
          if (i > 0) document.getElementById('creatorAddQuestion').click();
          const card = document.querySelector('#creatorQuestionList .creator-card[data-index="' + i + '"]');
          set(card.querySelector('[data-field="type"]'), 'image');
          set(card.querySelector('[data-field="question"]'), 'Question ' + (i + 1));
          set(card.querySelector('[data-field="answer"]'), 'Answer ' + (i + 1));
          const bytes = new Uint8Array(size);
          for (let o = 0; o < size; o += 65536) crypto.getRandomValues(bytes.subarray(o, o + 65536));
          // Picked pictures are checked by their first bytes: these begin as a PNG does.
          bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
          const transfer = new DataTransfer();
          transfer.items.add(new File([bytes], 'pic-' + i + '.png', { type: 'image/png' }));
          const input = card.querySelector('[data-field="file"]');
          input.files = transfer.files;
          input.dispatchEvent(new Event('change', { bubbles: true }));
          return true;`, [i, SIZE]);
      }
      // Save at once: files still on their way (staged from the pick) are waited for by the save.
      const result = await s.run<{ ms: number; fromPicks: number; stall: number; ping: number; timerGap: number; status: string }>(`
        const label = document.getElementById('creatorDraftStatusText');
        let last = performance.now(), worst = 0, running = true;
        const tick = (t) => { worst = Math.max(worst, t - last); last = t; if (running) requestAnimationFrame(tick); };
        requestAnimationFrame(tick);
        // A short host command answered on the GTK main thread: its round trip shows a busy main loop.
        let ping = 0, timerGap = 0, lastTimer = performance.now();
        const timer = setInterval(() => { const t = performance.now(); timerGap = Math.max(timerGap, t - lastTimer); lastTimer = t; }, 5);
        const pings = (async () => { while (running) { const t = performance.now();
          await window.QuorvaneHost.invoke('get_app_local_data_dir'); ping = Math.max(ping, performance.now() - t);
          await new Promise((r) => setTimeout(r, 2)); } })();
        await new Promise((r) => requestAnimationFrame(() => r()));
        const start = performance.now();
        document.getElementById('creatorHeaderFinalizeBtn').click();
        await new Promise((done) => {
          const check = () => (/saved|failed/i.test(label.textContent) && !label.textContent.startsWith('●')) ? done() : setTimeout(check, 5);
          check();
        });
        const ms = performance.now() - start;
        const fromPicks = performance.now() - window.__picksStarted;
        running = false;
        worst = Math.max(worst, performance.now() - last);
        await pings;
        clearInterval(timer);
        return { ms, fromPicks, stall: worst, ping, timerGap, status: label.textContent };`);
      expect(result.status).toBe('✓ All changes saved');
      const media = path.join(dataHome, 'com.quorvane.host', 'quizzes', `bench-${run}`, 'media');
      expect(fs.readdirSync(media)).toHaveLength(FILES);
      saves.push(result.ms);
      totals.push(result.fromPicks);
      stalls.push(result.stall);
      pings.push(result.ping);
      timerGaps.push(result.timerGap);
    }
    // For contrast: the same bytes as one Base64 string each through the command bridge.
    base64 = await s.run<{ ms: number; ping: number }>(`
      const [count, size] = arguments;
      const questions = [];
      for (let i = 0; i < count; i++) {
        const bytes = new Uint8Array(size);
        for (let o = 0; o < size; o += 65536) crypto.getRandomValues(bytes.subarray(o, o + 65536));
        questions.push({ round: 1, type: 'image', question: 'Q', answer: 'A', media: '', _tempFile: { name: 'b' + i + '.png', bytes } });
      }
      let running = true, ping = 0;
      const pings = (async () => { while (running) { const t = performance.now();
        await window.QuorvaneHost.invoke('get_app_local_data_dir'); ping = Math.max(ping, performance.now() - t);
        await new Promise((r) => setTimeout(r, 2)); } })();
      const start = performance.now();
      await window.quizStorage.saveQuiz('bench-base64', { name: 'Base64', questions });
      const ms = performance.now() - start;
      running = false;
      await pings;
      return { ms, ping };`, [FILES, SIZE]);
  } finally {
    if (process.env.QV_BENCH_VERBOSE) console.log(app.output());
    await app.close();
    await display.stop();
  }
  const cps = Array.from({ length: RUNS }, cpOnce);
  const save = median(saves);
  const cp = median(cps);
  const stall = Math.max(...stalls);
  const budget = 3 * cp + 1000;
  console.log([
    `studio save: ${FILES} picked files of 2 MB, ${RUNS} runs`,
    `  app save   median ${save.toFixed(0)} ms (runs ${saves.map((v) => v.toFixed(0)).join(', ')})`,
    `  picks+save median ${median(totals).toFixed(0)} ms (from the first pick, page-side file creation included)`,
    `  cp -r      median ${cp.toFixed(1)} ms (runs ${cps.map((v) => v.toFixed(1)).join(', ')})`,
    `  ratio      ${(save / cp).toFixed(1)}x cp; budget 3x cp + 1 s = ${budget.toFixed(0)} ms: ${save <= budget ? 'within' : 'OVER'}`,
    `  longest frame gap during the save ${stall.toFixed(1)} ms (idle page under this display ${idleStall.toFixed(1)} ms); target < 50 ms: ${stall < 50 ? 'met' : 'MISSED'}`,
    `  longest gap of a 5 ms page timer during the save ${Math.max(...timerGaps).toFixed(1)} ms (the page's own thread)`,
    `  longest host round trip during the save ${Math.max(...pings).toFixed(1)} ms (a short command answered on the GTK main thread)`,
    `  the same files as Base64 through the bridge: save ${base64.ms.toFixed(0)} ms, longest host round trip ${base64.ping.toFixed(1)} ms`,
  ].join('\n'));
});

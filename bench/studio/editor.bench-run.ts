// The studio editor at 200 questions in the real app: opening such a pack (the first screenful,
// then the rest without blocking input) and single-card changes, each beside redrawing all 200
// cards at once in the same page, which is what every change cost when the editor redrew them all.
import { expect, it } from 'vitest';
import { launchApp, startDisplay, tempDir, waitFor } from '../../e2e/desktop/harness';

const QUESTIONS = Number(process.env.QV_BENCH_QUESTIONS || 200);
const RUNS = Number(process.env.QV_BENCH_RUNS || 5);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

it('opens and changes a 200-question pack', async () => {
  const display = await startDisplay();
  const app = await launchApp({ display: display.display, dataHome: tempDir('qv-bench-data-'), home: tempDir('qv-bench-home-') });
  const opens: Array<{ first: number; shown: number; all: number; worstGap: number }> = [];
  const changes: Record<string, number[]> = { add: [], duplicate: [], 'move down': [], delete: [], 'type in a field': [] };
  const redraws: number[] = [];
  try {
    const s = app.session;
    await waitFor('the library', () => s.run<boolean>('return !!(await window.quizStorage.listQuizzes())'));
    await s.run(`
      const count = arguments[0];
      const types = ['text', 'mc', 'text', 'text'];
      const questions = Array.from({ length: count }, (_, i) => ({
        round: 1 + Math.floor(i / 20), type: types[i % 4], category: 'General Knowledge',
        question: 'Question number ' + (i + 1) + ' of the long pack, with a line of text to wrap?',
        answer: types[i % 4] === 'mc' ? 'B' : 'Answer ' + (i + 1), media: '',
        options: types[i % 4] === 'mc' ? { A: 'One', B: 'Two', C: 'Three', D: 'Four' } : { A: '', B: '', C: '', D: '' },
      }));
      await window.quizStorage.saveQuiz('long-pack', { name: 'Long Pack', questions });`, [QUESTIONS]);
    for (let run = 0; run < RUNS; run++) {
      await s.execute(`window.AppRouter.navigate('studioLibrary')`);
      await waitFor('the studio card', () => s.execute<boolean>(`return !!document.querySelector('#studioLibraryGridArea [data-pack-id="long-pack"] .pack-edit-btn')
        && document.getElementById('confirmationModalOverlay').hidden`));
      const open = await s.run<{ first: number; shown: number; all: number; worstGap: number }>(`
        // The editor puts a fresh list in place on every open: always look it up.
        const list = { querySelectorAll: (q) => document.getElementById('creatorQuestionList').querySelectorAll(q),
          getBoundingClientRect: () => document.getElementById('creatorQuestionList').getBoundingClientRect() };
        const total = arguments[0];
        let shown = 0;
        window.addEventListener('app-navigated', () => { shown = performance.now() - start; }, { once: true });
        const start = performance.now();
        document.querySelector('#studioLibraryGridArea [data-pack-id="long-pack"] .pack-edit-btn').click();
        document.getElementById('creatorTabQuestionsBtn').click();
        // The first screenful: the editor shows and its first cards are drawn and painted.
        await new Promise((done) => { const check = () => document.body.dataset.activeScreen === 'creator'
          && list.querySelectorAll('.creator-card').length > 0 && document.getElementById('creatorQuestionsBadge').textContent === '(' + total + ')'
          ? done() : setTimeout(check, 0); check(); });
        document.getElementById('creatorTabQuestionsBtn').click();
        list.getBoundingClientRect();
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const first = performance.now() - start;
        // The rest: a timer that wants to run every 0 ms shows how long input would wait.
        let last = performance.now(), worstGap = 0;
        await new Promise((done) => { const tick = () => { const t = performance.now(); worstGap = Math.max(worstGap, t - last); last = t;
          list.querySelectorAll('.creator-card').length >= total ? done() : setTimeout(tick, 0); }; setTimeout(tick, 0); });
        return { first, shown, all: performance.now() - start, worstGap };`, [QUESTIONS]);
      opens.push(open);
      // Single changes: the handler's own work plus the layout it causes, on the full list.
      const timed = await s.run<Record<string, number>>(`
        const list = document.getElementById('creatorQuestionList');
        const cardAt = (i) => list.querySelector('.creator-card[data-index="' + i + '"]');
        const time = (act) => { const t = performance.now(); act(); list.getBoundingClientRect(); document.body.offsetHeight; return performance.now() - t; };
        const out = {};
        out['add'] = time(() => document.getElementById('creatorAddQuestion').click());
        out['duplicate'] = time(() => cardAt(100).querySelector('[data-action="duplicate"]').click());
        out['move down'] = time(() => cardAt(50).querySelector('[data-action="down"]').click());
        out['delete'] = time(() => cardAt(101).querySelector('[data-action="delete"]').click());
        const field = cardAt(120).querySelector('[data-field="question"]');
        out['type in a field'] = time(() => { field.value += ' more'; field.dispatchEvent(new Event('input', { bubbles: true })); });
        // The anchor: all the cards drawn again at once, as every change did before.
        const html = list.innerHTML;
        const t = performance.now();
        const again = document.createElement('div');
        again.className = list.className;
        again.innerHTML = html;
        list.replaceWith(again);
        again.getBoundingClientRect(); document.body.offsetHeight;
        out['redraw'] = performance.now() - t;
        again.replaceWith(list);
        return out;`);
      for (const name of Object.keys(changes)) changes[name]!.push(timed[name]!);
      redraws.push(timed.redraw!);
      // Leave without saving, so the next run opens the stored pack again.
      await s.execute(`window.AppRouter.navigate('studioLibrary')`);
      await waitFor('the leave question', () => s.execute<boolean>(`return !document.getElementById('confirmationModalOverlay').hidden`));
      await s.execute(`document.getElementById('confirmationModalConfirmBtn').click()`);
    }
  } finally {
    await app.close();
    await display.stop();
  }
  expect(opens).toHaveLength(RUNS);
  const redraw = median(redraws);
  const worstChange = Math.max(...Object.values(changes).map(median));
  const firstScreen = median(opens.map((o) => o.first));
  console.log([
    `studio editor: a pack of ${QUESTIONS} questions in the real app, ${RUNS} runs (medians)`,
    `  open, first screenful drawn ${firstScreen.toFixed(1)} ms (the editor on screen after ${median(opens.map((o) => o.shown)).toFixed(1)} ms, then its first frame); all cards ${median(opens.map((o) => o.all)).toFixed(0)} ms, `
      + `input waited ${median(opens.map((o) => o.worstGap)).toFixed(1)} ms at most meanwhile (worst run ${Math.max(...opens.map((o) => o.worstGap)).toFixed(1)} ms, `
      + `the first open of a run styling the editor for the first time); target < 150 ms: ${firstScreen < 150 ? 'met' : 'MISSED'}`,
    ...Object.entries(changes).map(([name, values]) => `  ${name.padEnd(16)} ${median(values).toFixed(2)} ms`
      + ` (${(median(values) / redraw).toFixed(3)}x the redraw)`),
    `  anchor: all ${QUESTIONS} cards drawn again at once ${redraw.toFixed(1)} ms (what each change cost before)`,
    `  slowest single change ${worstChange.toFixed(2)} ms; target < 16 ms: ${worstChange < 16 ? 'met' : 'MISSED'}`,
  ].join('\n'));
});

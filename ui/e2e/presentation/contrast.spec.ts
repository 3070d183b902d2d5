// Every presentation screen in every theme and both appearances, at 1920 × 1080 and 1280 × 800,
// keeps its main text readable from the back of a room: WCAG 2.2 contrast of at least 4.5:1 for
// normal text and 3:1 for large text. Labels in the accent colour and every button's label are held
// to 4.5:1 whatever their size (at 1280 × 800 a button's label is below the large-text size), and
// so is the confirmation dialog shown over a screen.
//
// Measured: the text the room reads or the host presses: the question, the choices and their
// letters, the round and question counters, the timer, the wait message, the buttons, the screen
// titles and labels, the answers and their questions, the team names and totals of score entry
// and the podium. Left out: decoration that carries no words (glows, confetti, the progress dots,
// the blurred placeholder of a hidden answer) and the hints printed in the secondary colour.
//
// "Behind it" is what is actually painted there: each screen is captured twice, once as shown and
// once with the measured text made transparent, and every text colour is compared with the pixels
// under its own box in the second capture, so gradients, glows and translucent panels count as
// the room sees them. The ratio taken is the one that 95 % of those pixels reach.
import { expect, test, type Page } from '@playwright/test';
import { PNG } from 'pngjs';

const THEMES = ['quorvane-classic', 'classroom', 'kids-party', 'neon-stage', 'disco', 'corporate'];
const APPEARANCES = ['light', 'dark'];

const MEASURED = [
  '.welcome-label', '.welcome-title', '#startQuizButton', '#backToSetupButton',
  '.splash-round-label', '.splash-question-title', '.splash-countdown',
  '.qs-round-line', '.qs-question-line', '#questionText', '.qs-mc-letter', '.qs-mc-text', '#timerText',
  '.qs-wait-message', '.qs-category-text',
  '.break-label', '.break-title',
  '.results-kicker', '.results-title', '.answer-row-question', '.answer-row-value:not(.hidden-answer)',
  '.answer-spotlight-number', '.answer-spotlight-question', '.answer-spotlight-answer',
  '.score-row-name', '.score-row-max', '.podium-name', '.podium-total',
  '.button', '.setup-field select',
  '.round-preview-count', '.round-preview-label', '.qs-timer-caption', '.scoring-guide-intro', '.lb-rank', '.podium-place',
  '#confirmationModalTitle', '#confirmationModalMessage', '.confirm-btn',
].join(', ');

/** Accent-coloured labels and button labels: 4.5:1 at any size. */
const STRICT = [
  '.welcome-label', '.splash-round-label', '.qs-round-line', '.qs-question-line', '.qs-wait-message', '#timerText',
  '.break-label', '.results-kicker', '.round-preview-count', '.round-preview-label', '.scoring-guide-intro',
  '.answer-spotlight-number', '.lb-rank', '.podium-place', '.button', '.confirm-btn', '.qs-timer-caption',
].join(', ');
const SIZES = [[1920, 1080], [1280, 800]] as const;

interface Probe {
  selector: string;
  text: string;
  color: [number, number, number, number];
  opacity: number;
  large: boolean;
  strict: boolean;
  box: { x: number; y: number; width: number; height: number };
}

const TEAMS = ['Quizzly Bears', 'Brainiacs', 'Smarty Pints', 'Fact Hunt'];
const QUESTIONS = [
  { round: 1, type: 'text', category: 'History', question: 'Who painted the Mona Lisa?', answer: 'Leonardo da Vinci' },
  { round: 1, type: 'mc', category: 'Science', question: 'Which planet is known as the Red Planet?', answer: 'C',
    options: { A: 'Venus', B: 'Jupiter', C: 'Mars', D: 'Mercury' } },
  { round: 1, type: 'text', category: 'World Capitals', question: 'What is the capital of Canada?', answer: 'Ottawa' },
  { round: 2, type: 'text', category: 'Music', question: 'How many strings has a standard guitar?', answer: 'Six' },
];

function luminance([r, g, b]: number[]): number {
  const [R, G, B] = [r!, g!, b!].map((v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * R! + 0.7152 * G! + 0.0722 * B!;
}

function ratio(a: number[], b: number[]): number {
  const [l1, l2] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (l1! + 0.05) / (l2! + 0.05);
}

/** The text's boxes and colours on the shown screen (only visible elements with words). */
async function probes(page: Page): Promise<Probe[]> {
  return page.evaluate(([selector, strict]) => {
    // The confirmation dialog, when it is open, is what is read; otherwise the screen shown.
    const screen = document.querySelector<HTMLElement>('#confirmationModalOverlay:not([hidden]) .confirm-box')
      ?? document.querySelector<HTMLElement>('main .screen:not([hidden])');
    if (!screen) return [];
    const out: Probe[] = [];
    for (const el of screen.querySelectorAll<HTMLElement>(selector)) {
      const text = (el instanceof HTMLSelectElement ? el.selectedOptions[0]?.text : el.innerText)?.trim() ?? '';
      const rect = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      if (!/[\p{L}\p{N}]/u.test(text) || rect.width < 2 || rect.height < 2 || style.visibility !== 'visible') continue;
      let opacity = 1;
      for (let e: HTMLElement | null = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
      if (opacity < 0.05) continue;
      const size = parseFloat(style.fontSize);
      const weight = Number(style.fontWeight) || 400;
      // The content box: padding and borders are the element's own background, not behind its text.
      const pl = parseFloat(style.paddingLeft) + parseFloat(style.borderLeftWidth);
      const pt = parseFloat(style.paddingTop) + parseFloat(style.borderTopWidth);
      const pr = parseFloat(style.paddingRight) + parseFloat(style.borderRightWidth);
      const pb = parseFloat(style.paddingBottom) + parseFloat(style.borderBottomWidth);
      // Its middle part: round badges and rounded buttons leave their corners to what is around them.
      const w = rect.width - pl - pr;
      const h = rect.height - pt - pb;
      const box = { x: rect.x + pl + w * 0.15, y: rect.y + pt + h * 0.15, width: w * 0.7, height: h * 0.7 };
      // Only what shows: a scrolling list (the podium's lower places) clips its rows.
      for (let e = el.parentElement; e; e = e.parentElement) {
        if (getComputedStyle(e).overflow === 'visible') continue;
        const clip = e.getBoundingClientRect();
        const right = Math.min(box.x + box.width, clip.right);
        const bottom = Math.min(box.y + box.height, clip.bottom);
        box.x = Math.max(box.x, clip.left);
        box.y = Math.max(box.y, clip.top);
        box.width = right - box.x;
        box.height = bottom - box.y;
      }
      if (box.width < 2 || box.height < 2) continue;
      // Gradient-filled text is measured by each colour of its gradient.
      const clipped = style.backgroundClip === 'text' || style.getPropertyValue('-webkit-background-clip') === 'text';
      const fills = clipped ? [...style.backgroundImage.matchAll(/rgba?\([^)]*\)/g)].map((c) => c[0]) : [style.color];
      for (const fill of fills) {
        const m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(fill);
        if (!m) continue;
        out.push({
          selector: el.id ? `#${el.id}` : `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`,
          text: text.slice(0, 40),
          color: [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])],
          opacity,
          large: size >= 24 || (size >= 18.66 && weight >= 700),
          strict: el.matches(strict!),
          box,
        });
      }
    }
    return out;
  }, [MEASURED, STRICT] as const) as Promise<Probe[]>;
}

/** What is painted behind the measured text: the screen captured with that text made transparent. */
async function backdrop(page: Page): Promise<PNG> {
  await page.addStyleTag({ content: `.qv-contrast-hide, .qv-contrast-hide * { color: transparent !important;
    -webkit-text-fill-color: transparent !important; text-shadow: none !important; caret-color: transparent !important; }
    .qv-contrast-hide::before, .qv-contrast-hide::after { color: transparent !important; }` });
  await page.evaluate((selector) => {
    (document.querySelector('#confirmationModalOverlay:not([hidden]) .confirm-box') ?? document.querySelector('main .screen:not([hidden])'))
      ?.querySelectorAll(selector).forEach((el) => el.classList.add('qv-contrast-hide'));
  }, MEASURED);
  // Gradient-filled text is painted by its background: drop that too, so what is behind it shows.
  await page.evaluate(() => document.querySelectorAll<HTMLElement>('.qv-contrast-hide').forEach((el) => {
    const s = getComputedStyle(el);
    if (s.backgroundClip === 'text' || s.getPropertyValue('-webkit-background-clip') === 'text') el.style.setProperty('background', 'none', 'important');
  }));
  const shot = PNG.sync.read(await page.screenshot({ animations: 'disabled' }));
  await page.evaluate(() => document.querySelectorAll<HTMLElement>('.qv-contrast-hide').forEach((el) => {
    el.classList.remove('qv-contrast-hide');
    el.style.removeProperty('background');
  }));
  return shot;
}

function measure(probe: Probe, shot: PNG): number {
  const ratios: number[] = [];
  const { x, y, width, height } = probe.box;
  const step = Math.max(1, Math.floor(Math.min(width, height) / 12));
  for (let py = Math.ceil(y); py < Math.min(shot.height, y + height); py += step) {
    for (let px = Math.ceil(x); px < Math.min(shot.width, x + width); px += step) {
      const i = (py * shot.width + px) * 4;
      const bg = [shot.data[i]!, shot.data[i + 1]!, shot.data[i + 2]!];
      const alpha = probe.color[3] * probe.opacity;
      const fg = [0, 1, 2].map((k) => probe.color[k]! * alpha + bg[k]! * (1 - alpha));
      ratios.push(ratio(fg, bg));
    }
  }
  ratios.sort((a, b) => a - b);
  return ratios.length ? ratios[Math.floor(ratios.length * 0.05)]! : Infinity;
}

async function checkScreen(page: Page, name: string, failures: string[]): Promise<void> {
  // Let entry animations finish so the capture shows the settled screen (endless pulses excepted).
  await page.waitForFunction(() => document.getAnimations().every((a) =>
    a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity));
  await page.waitForTimeout(100);
  const list = await probes(page);
  expect(list.length, `measured text on ${name}`).toBeGreaterThan(0);
  const shot = await backdrop(page);
  for (const probe of list) {
    const need = probe.large && !probe.strict ? 3 : 4.5;
    const got = measure(probe, shot);
    if (got < need) failures.push(`${name}: ${probe.selector} "${probe.text}" ${got.toFixed(2)}:1 (needs ${need}:1)`);
  }
}

async function show(page: Page, screen: string, prepare: string): Promise<void> {
  await page.evaluate(([s, body]) => {
    const w = window;
    new Function('w', body!)(w);
    w.showScreen(s);
  }, [screen, prepare] as const);
}

for (const [width, height] of SIZES) for (const appearance of APPEARANCES) {
  for (const theme of THEMES) {
    test(`contrast of the presentation screens: ${theme}, ${appearance} appearance, ${width} × ${height}`, async ({ page }) => {
      test.setTimeout(90_000);
      await page.setViewportSize({ width, height });
      await page.addInitScript(([teams, mode]) => {
        localStorage.setItem('triviaNight.teams', JSON.stringify(teams));
        localStorage.setItem('app_appearance', mode as string);
      }, [TEAMS, appearance] as const);
      await page.goto('quorvane-trivia.html');
      await page.waitForFunction(() => document.body.dataset.activeScreen === 'home');
      await page.evaluate(([questions, t]) => {
        const w = window;
        w.setPresentationPack(questions, 'Contrast Night');
        w.updateQuizMetadataUI();
        w.showScreen('setup');
        const select = document.getElementById('themeSelect') as HTMLSelectElement;
        select.value = t as string;
        select.dispatchEvent(new Event('change', { bubbles: true }));
      }, [QUESTIONS, theme] as const);
      await page.waitForFunction((t) => document.body.dataset.theme === t, theme);

      const failures: string[] = [];
      await checkScreen(page, 'setup', failures);
      await show(page, 'welcome', '');
      await checkScreen(page, 'welcome', failures);
      await show(page, 'splash', 'w.PresentationState.currentRound = 0; w.PresentationState.currentIndex = 0;');
      await checkScreen(page, 'splash', failures);
      for (const index of [0, 1]) {
        await show(page, 'question', `w.PresentationState.currentRound = 0; w.PresentationState.currentIndex = ${index};`);
        await page.evaluate(() => window.renderQuestion(false));
        await checkScreen(page, `question ${index + 1}`, failures);
      }
      // The last seconds of a timed question, and a paused timer.
      await page.evaluate(() => {
        document.querySelector<HTMLInputElement>('input[name="progressionMode"][value="timer"]')!.click();
        window.renderQuestion(false);
        window.TimerState.timeLeft = -6;
        document.getElementById('timerAddSecondsBtn')!.click();
        document.getElementById('timerPlayPauseBtn')!.click();
        document.querySelector<HTMLInputElement>('input[name="progressionMode"][value="manual"]')!.click();
      });
      await checkScreen(page, 'question, last seconds', failures);
      await page.evaluate(() => window.stopTimer());
      await show(page, 'break', '');
      await checkScreen(page, 'break', failures);
      await show(page, 'answers', 'w.PresentationState.currentRound = 0;');
      await page.evaluate(() => {
        const w = window as unknown as Record<string, () => void>;
        w.showAnswers();
        w.revealNextAnswer();
        w.revealNextAnswer();
      });
      // The answer just revealed, large on its own over the list; then the list once it has gone.
      await page.evaluate(() => document.querySelectorAll<HTMLElement>('#answersList, .answers-actions')
        .forEach((el) => { el.style.visibility = 'hidden'; }));
      await checkScreen(page, 'answer spotlight', failures);
      await page.evaluate(() => {
        document.querySelectorAll<HTMLElement>('#answersList, .answers-actions').forEach((el) => { el.style.visibility = ''; });
        document.getElementById('answerSpotlight')!.hidden = true;
      });
      await checkScreen(page, 'answers', failures);
      await page.evaluate(() => (window as unknown as Record<string, (r: number) => void>).showScoreEntry(0));
      await page.waitForFunction(() => document.body.dataset.activeScreen === 'scoreEntry');
      await checkScreen(page, 'score entry', failures);
      await show(page, 'final', `const s = w.PresentationState.roundScores;
        Object.assign(s, { 'Quizzly Bears': [3, 1], 'Brainiacs': [2, 1], 'Smarty Pints': [1, 0], 'Fact Hunt': [0, 1] });`);
      await checkScreen(page, 'final', failures);
      await show(page, 'final', 'w.PresentationState.teams.splice(0);');
      await checkScreen(page, 'scoring guide', failures);
      // The confirmation dialog, over the screen it guards.
      await page.evaluate(() => {
        void window.showQuorvaneConfirm({ title: 'Unsaved quiz changes', message: 'You have unsaved quiz changes. If you leave now, those changes will be lost.',
          confirmText: 'Leave without saving', cancelText: 'Stay and save' });
        (document.activeElement as HTMLElement | null)?.blur();
      });
      await checkScreen(page, 'confirmation dialog', failures);
      expect(failures).toEqual([]);
    });
  }
}

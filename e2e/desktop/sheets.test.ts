// Answer sheets printed from the real app (written to PDF files under automation and looked at
// page by page), the print window's life, the checked links and the diagnostics record.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, Display, Session, holdsFor, launchApp, startDisplay, tempDir, waitFor } from './harness';

const PAPERS = { a4: [595, 842], letter: [612, 792] } as const;

let display: Display;
let app: App;
let s: Session;
let home: string;
let dataHome: string;
let pdfPath: string;
let opened: string;
const renders = process.env.QV_SHEET_RENDERS ?? '';

/** A default handler for https addresses that writes down the text it was given. */
function installRecordingBrowser(): void {
  const script = path.join(home, 'record-url.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(dataHome, 'applications'), { recursive: true });
  fs.writeFileSync(path.join(dataHome, 'applications', 'qv-record.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`);
  fs.mkdirSync(path.join(home, '.config'), { recursive: true });
  fs.writeFileSync(path.join(home, '.config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=qv-record.desktop\n');
}

function pdfInfo(file: string): { pages: number; size: [number, number] } | null {
  try {
    const text = execFileSync('pdfinfo', [file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    const pages = Number(/Pages:\s+(\d+)/.exec(text)?.[1]);
    const m = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(text);
    if (!pages || !m) return null;
    return { pages, size: [Math.round(Number(m[1])), Math.round(Number(m[2]))] };
  } catch {
    return null;
  }
}

/** Each page's text without white space (letter-spaced capitals come out with gaps). */
function pageTexts(file: string): string[] {
  return execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }).split('\f').map((p) => p.replace(/\s+/g, ''))
    .filter((p) => p !== '');
}

const squeeze = (text: string): string => text.replace(/\s+/g, '');

/**
 * Every answers heading of every page, with whether it kept to one line: the first word
 * ("YOUR") and the last ("Q20)") of each heading must sit on the same line of the PDF.
 */
function answerHeadings(file: string): Array<{ page: number; text: string; oneLine: boolean }> {
  const xml = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' });
  const out: Array<{ page: number; text: string; oneLine: boolean }> = [];
  xml.split('<page ').slice(1).forEach((page, index) => {
    const words = [...page.matchAll(/<word xMin="[\d.]+" yMin="([\d.]+)"[^>]*>([^<]*)<\/word>/g)]
      .map((m) => ({ y: Number(m[1]), text: m[2] }));
    words.forEach((word, i) => {
      if (word.text !== 'YOUR') return;
      const end = words.findIndex((w, j) => j > i && /^Q\d+\)$/.test(w.text));
      if (end < 0) return;
      out.push({ page: index + 1, text: words.slice(i, end + 1).map((w) => w.text).join(' '),
        oneLine: Math.abs(words[end].y - word.y) < 1 });
    });
  });
  return out;
}

/** Renders every page to PNG (into QV_SHEET_RENDERS when set, to look at) and answers the files. */
function renderPages(file: string, name: string): string[] {
  const dir = renders || tempDir('qv-render-');
  if (renders) fs.mkdirSync(dir, { recursive: true });
  execFileSync('pdftoppm', ['-r', '40', '-png', file, path.join(dir, name)]);
  return fs.readdirSync(dir).filter((f) => f.startsWith(name) && f.endsWith('.png')).sort().map((f) => path.join(dir, f));
}

async function printWindowOpen(): Promise<boolean> {
  const list = (await s.invoke('window.list')).value as Array<{ label: string }>;
  return list.some((w) => w.label === 'print-preview');
}

async function openSheets(query: string): Promise<void> {
  const url = `assets/printable_answer_sheet.html?${query}`;
  if (await printWindowOpen()) {
    expect((await s.invoke('window.navigate', { label: 'print-preview', url })).ok).toBe(true);
  } else {
    expect((await s.invoke('window.create', { label: 'print-preview', url, title: 'Quorvane Print Sheets', width: 1000, height: 800 })).ok).toBe(true);
  }
  await waitFor('the sheets page', async () => {
    const list = (await s.invoke('window.list')).value as Array<{ label: string; url: string }>;
    return list.find((w) => w.label === 'print-preview')?.url.endsWith(query);
  });
  await waitFor('the sheets to be built', () => inPrintWindow(async () =>
    (await s.execute<string>('return document.readyState === "complete" ? document.documentElement.dataset.sheets : ""')) === 'ready'));
}

/** Runs `probe` with the driver switched to the print window's view, then switches back. */
async function inPrintWindow<T>(probe: () => Promise<T>): Promise<T> {
  const main = await s.command('GET', '/window');
  const handles = (await s.command('GET', '/window/handles')) as string[];
  const other = handles.find((h) => h !== main);
  if (!other) throw new Error('no print window view');
  await s.command('POST', '/window', { handle: other });
  try {
    return await probe();
  } finally {
    await s.command('POST', '/window', { handle: main });
  }
}

/** Prints the print window's page to the PDF file and waits until the file is complete. */
async function printToPdf(keepAs: string, from: 'command' | 'button' = 'command'): Promise<{ pages: number; size: [number, number] }> {
  fs.rmSync(pdfPath, { force: true });
  if (from === 'button') {
    await inPrintWindow(() => s.execute('document.getElementById("printSheetsBtn").click()'));
  } else {
    expect(await s.invoke('print_pdf')).toEqual({ ok: true, value: null });
  }
  const info = await waitFor('the printed PDF', async () => pdfInfo(pdfPath), 30_000);
  if (renders) {
    fs.mkdirSync(renders, { recursive: true });
    fs.copyFileSync(pdfPath, path.join(renders, `${keepAs}.pdf`));
  }
  return info;
}

async function startApp(paper: string): Promise<void> {
  home = tempDir('qv-home-');
  dataHome = tempDir('qv-data-');
  pdfPath = path.join(home, 'sheets.pdf');
  opened = path.join(home, 'opened.txt');
  installRecordingBrowser();
  app = await launchApp({
    display: display.display, dataHome, home,
    extraEnv: { QV_PRINT_TO_FILE: pdfPath, QV_PRINT_PAPER: paper },
  });
  s = app.session;
  await waitFor('the start-up', async () => (await s.execute<string>('return document.documentElement.dataset.startup')) === 'ready');
}

beforeAll(async () => {
  display = await startDisplay();
  await startApp('iso_a4');
});

afterAll(async () => {
  await app?.close();
  await display?.stop();
});

describe('print window', () => {
  it('answers "Print preview window not found" while no print window is open', async () => {
    expect(await s.invoke('print_pdf')).toEqual({ ok: false, error: 'Print preview window not found' });
  });

  it('opens from Print Sheets with the active pack and is reused when pressed again', async () => {
    await s.execute('document.getElementById("printSheetsButton").click()');
    const first = await waitFor('the print window', async () => {
      const list = (await s.invoke('window.list')).value as Array<{ label: string; title: string; url: string; width: number }>;
      return list.find((w) => w.label === 'print-preview');
    });
    expect(first.title).toBe('Quorvane Print Sheets');
    expect(first.url).toMatch(/\/assets\/printable_answer_sheet\.html\?quiz=[^&]+&rounds=\d+(,\d+)*$/);
    await s.execute('document.getElementById("printSheetsButton").click()');
    await holdsFor('one print window', async () =>
      ((await s.invoke('window.list')).value as Array<{ label: string }>).map((w) => w.label).join() === 'main,print-preview', 800);
  });

  it('prints rounds of 10, 11 and 20 questions as one A4 sheet each, the tables whole', async () => {
    const name = 'Pub & Quiz #1 Ünïcode <b>x</b>';
    await openSheets(`quiz=${encodeURIComponent(name)}&rounds=10,11,20`);
    const info = await printToPdf('a4-10-11-20');
    expect(info).toEqual({ pages: 3, size: PAPERS.a4 });
    const pages = pageTexts(pdfPath);
    expect(pages).toHaveLength(3);
    const heads = [[[1, 10]], [[1, 6], [7, 11]], [[1, 10], [11, 20]]];
    pages.forEach((text, i) => {
      expect(text).toContain(squeeze(name.toUpperCase()));
      expect(text).toContain(squeeze(`Round ${i + 1} of 3`));
      // pdftotext may drop the dash between two columns.
      for (const [a, b] of heads[i]) expect(text).toMatch(new RegExp(`YOURANSWERS\\(Q${a}-?Q${b}\\)`));
      expect(text).toContain(squeeze('Please submit this answer sheet to the host at the end of the round.'));
    });
    expect(answerHeadings(pdfPath).filter((h) => !h.oneLine)).toEqual([]);
    expect(answerHeadings(pdfPath)).toHaveLength(5);
    expect(renderPages(pdfPath, 'a4-10-11-20')).toHaveLength(3);
  });

  it('prints only the rounds that have questions, numbered against all of them', async () => {
    await openSheets('quiz=Rounds%201%20and%203&rounds=8,0,12');
    // This time from the sheet page's own button, in the print window.
    expect(await printToPdf('a4-rounds-1-3', 'button')).toEqual({ pages: 2, size: PAPERS.a4 });
    const pages = pageTexts(pdfPath);
    expect(pages[0]).toContain('Round1of3');
    expect(pages[1]).toContain('Round3of3');
    expect(renderPages(pdfPath, 'a4-rounds-1-3')).toHaveLength(2);
  });

  it('closes on the first close_print_window and answers null again on the second', async () => {
    expect(await s.invoke('close_print_window')).toEqual({ ok: true, value: null });
    await waitFor('the print window to close', async () => !(await printWindowOpen()));
    expect(await s.invoke('close_print_window')).toEqual({ ok: true, value: null });
    expect(await s.invoke('print_pdf')).toEqual({ ok: false, error: 'Print preview window not found' });
  });
});

describe('links and diagnostics', () => {
  it('refuses every address that is not a plain https address on the trusted domain', async () => {
    const refused: Array<[string, string]> = [
      ['open_etsy_url', 'http://www.etsy.com/listing/1'],
      ['open_etsy_url', 'https://notetsy.com/listing/1'],
      ['open_etsy_url', 'https://www.etsy.com@evil.example/'],
      ['open_etsy_url', 'https://www.etsy.com\\@evil.example/'],
      ['open_etsy_url', 'https://www.et\nsy.com/'],
      ['open_etsy_url', 'https://www%2Eetsy.com/'],
      ['open_etsy_url', 'mailto:shop@etsy.com'],
      ['open_etsy_url', 'not an address'],
      ['open_quorvane_url', 'https://quorvane.com.evil.example/'],
      ['open_quorvane_url', 'https://www.etsy.com/'],
    ];
    for (const [command, url] of refused) {
      const sentence = command === 'open_etsy_url' ? 'Only secure Etsy listing links can be opened.' : 'Only secure Quorvane links can be opened.';
      expect(await s.invoke(command, { url }), url).toEqual({ ok: false, error: sentence });
    }
  });

  it('hands an accepted address to the default handler exactly as written', async () => {
    const urls = ['HTTPS://WWW.ETSY.COM/listing/42/Pub-Quiz?ref=app', 'https://downloads.quorvane.com/linux?v=1.0.4'];
    expect(await s.invoke('open_etsy_url', { url: urls[0] })).toEqual({ ok: true, value: null });
    expect(await s.invoke('open_quorvane_url', { url: urls[1] })).toEqual({ ok: true, value: null });
    const lines = await waitFor('the handler', async () => {
      const got = fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').trim().split('\n') : [];
      return got.length === 2 ? got : null;
    });
    expect(lines.sort()).toEqual([...urls].sort());
  });

  it('answers the diagnostics record with its members in order', async () => {
    const record = await s.run<string>('return JSON.stringify(await QuorvaneHost.invoke("get_diagnostics"))');
    expect(Object.keys(JSON.parse(record))).toEqual(['appLocalData', 'arch', 'platform', 'version']);
    expect(JSON.parse(record)).toEqual({
      appLocalData: path.join(dataHome, 'com.quorvane.host'), arch: 'x86_64', platform: 'linux', version: '1.0.4',
    });
  });
});

describe('about dialog', () => {
  it('shows the host diagnostics in six lines, built-in packs counted', async () => {
    await s.execute('document.getElementById("aboutButton").click()');
    const text = await waitFor('the diagnostics', async () => {
      const t = await s.execute<string>('return document.getElementById("diagnosticsContent").textContent');
      return t.startsWith('Application:') ? t : null;
    });
    expect(text.split('\n')).toEqual([
      'Application: Quorvane Trivia', 'Version: 1.0.4', 'Platform: linux (x86_64)', 'Installed Packs: 3',
      'Storage Driver: NativeFsStorageDriver', `Local Data: ${path.join(dataHome, 'com.quorvane.host')}`,
    ]);
    expect(await s.execute('return document.getElementById("aboutModalOverlay").hidden')).toBe(false);
    // A real click: the clipboard only takes text on a user's gesture.
    const button = await s.command('POST', '/element', { using: 'css selector', value: '#copyDiagnosticsBtn' });
    await s.command('POST', `/element/${Object.values(button as Record<string, string>)[0]}/click`, {});
    await waitFor('the copy toast', async () =>
      (await s.execute<string>('return document.getElementById("toast").textContent')) === 'Diagnostics copied to clipboard');
    // Seen over the dialog, not under its veil: the toast is what lies on top at its own centre.
    await waitFor('the toast on top', async () => s.execute<boolean>(`const t = document.getElementById('toast');
      const r = t.getBoundingClientRect();
      t.style.pointerEvents = 'auto';
      const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
      t.style.pointerEvents = '';
      return r.width > 0 && getComputedStyle(t).opacity === '1' && t.contains(top);`));
    await s.execute('document.getElementById("closeAboutBtn").click()');
    expect(await s.execute('return document.getElementById("aboutModalOverlay").hidden')).toBe(true);
  });
});

describe('US Letter', () => {
  it('prints each round on one Letter sheet too', async () => {
    await app.close();
    await startApp('na_letter');
    await openSheets('quiz=Letter&rounds=10,11,20,60');
    expect(await printToPdf('letter-10-11-20-60')).toEqual({ pages: 4, size: PAPERS.letter });
    const pages = pageTexts(pdfPath);
    expect(pages[2]).toMatch(/YOURANSWERS\(Q11-?Q20\)/);
    // The longest round keeps its last row and its footer on its one sheet.
    expect(pages[3]).toMatch(/YOURANSWERS\(Q31-?Q60\)/);
    expect(pages[3]).toMatch(/60/);
    for (const page of pages) expect(page).toContain('Pleasesubmitthisanswersheet');
    expect(answerHeadings(pdfPath).filter((h) => !h.oneLine)).toEqual([]);
    expect(answerHeadings(pdfPath)).toHaveLength(7);
    expect(renderPages(pdfPath, 'letter-10-11-20-60')).toHaveLength(4);
  });
});

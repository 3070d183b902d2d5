// The answer-sheet address, the pages built from it and opening them from the setup screen.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readSheetQuery, sheetAddress, tableRanges } from '../../src/sheets/sheet-address';
import { buildSheetPages } from '../../src/sheets/sheet-pages';
import { currentSheetAddress, printDynamicAnswerSheets } from '../../src/sheets/open-sheets';
import { setPresentationPack } from '../../src/presentation/flow/state';
import type { QuizQuestion } from '../../src/model/types';
import type { QuorvaneHostApi } from '../../src/host/bridge';

const q = (round: number): QuizQuestion => ({ round, type: 'text', question: 'q', answer: 'a' }) as unknown as QuizQuestion;
const questions = (...counts: number[]): QuizQuestion[] => counts.flatMap((n, i) => Array.from({ length: n }, () => q(i + 1)));

describe('sheet address', () => {
  it('carries the name and counts and reads back with the defaults', () => {
    const name = 'Pub & Quiz #1 — Ünïcode 日本';
    const address = sheetAddress(name, [20, 0, 10]);
    expect(address.startsWith('assets/printable_answer_sheet.html?quiz=Pub%20%26%20Quiz%20%231')).toBe(true);
    expect(readSheetQuery(address.slice(address.indexOf('?')))).toEqual({ quizName: name, counts: [20, 0, 10] });
    expect(readSheetQuery('')).toEqual({ quizName: 'Trivia Quiz Pack', counts: [10, 10, 10] });
    expect(readSheetQuery('?quiz=&rounds=')).toEqual({ quizName: 'Trivia Quiz Pack', counts: [10, 10, 10] });
  });

  it('writes a long run of empty rounds as one piece and prints only the rounds with questions', () => {
    setPresentationPack([...questions(2), q(3), q(30_000_000), q(30_000_000)], 'Typo');
    const address = currentSheetAddress()!;
    expect(address.endsWith('&rounds=2,0,1,0*29999996,2')).toBe(true);
    const request = readSheetQuery(address.slice(address.indexOf('?')));
    expect(request.counts.length).toBe(30_000_000);
    expect(Object.keys(request.counts)).toEqual(['0', '1', '2', '29999999']);
    expect(buildSheetPages(request).map((p) => p.querySelector('.round-value')!.textContent))
      .toEqual(['Round 1 of 30000000', 'Round 3 of 30000000', 'Round 30000000 of 30000000']);
    // A run no array can hold ends the list instead of failing.
    expect(readSheetQuery('?rounds=1,0*9999999999,1').counts).toEqual([1]);
  });

  it('splits rounds longer than 10 into two tables, the first half rounded up', () => {
    expect(tableRanges(1)).toEqual([[1, 1]]);
    expect(tableRanges(10)).toEqual([[1, 10]]);
    expect(tableRanges(11)).toEqual([[1, 6], [7, 11]]);
    expect(tableRanges(20)).toEqual([[1, 10], [11, 20]]);
  });
});

describe('sheet pages', () => {
  it('builds one page per round with questions, numbered against every round, names as text', () => {
    const pages = buildSheetPages({ quizName: '<img src=x onerror="alert(1)">', counts: [5, 0, 11, -1, Number.NaN] });
    expect(pages).toHaveLength(2);
    expect(pages.map((p) => p.querySelector('.round-value')!.textContent)).toEqual(['Round 1 of 5', 'Round 3 of 5']);
    expect(pages[0].querySelector('img.sheet-logo')).not.toBeNull();
    expect(pages[0].querySelectorAll('img')).toHaveLength(1);
    expect(pages[0].querySelector('.sheet-quiz-name')!.textContent).toBe('<img src=x onerror="alert(1)">');
    const heads = pages[1].querySelectorAll('th.col-answer');
    expect([...heads].map((h) => h.textContent)).toEqual(['Your Answers (Q1 - Q6)', 'Your Answers (Q7 - Q11)']);
    expect([...pages[1].querySelectorAll('.number-cell')].map((c) => c.textContent)).toEqual(
      ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11']);
    expect(pages[1].querySelectorAll('.mark-box')).toHaveLength(11);
  });

  it('keeps long rounds whole: tighter rows, and a round too long for one sheet shared over two', () => {
    const [long] = buildSheetPages({ quizName: 'Q', counts: [70] });
    expect(long.classList.contains('rows-tight')).toBe(true);
    expect(long.querySelectorAll('tbody tr')).toHaveLength(70);
    expect(buildSheetPages({ quizName: 'Q', counts: [20] })[0].classList.contains('rows-tight')).toBe(false);
    expect(buildSheetPages({ quizName: 'Q', counts: [71] }).map((p) => p.querySelectorAll('tbody tr').length)).toEqual([36, 35]);
    const split = buildSheetPages({ quizName: 'Q', counts: [150] });
    expect(split.map((p) => p.querySelectorAll('tbody tr').length)).toEqual([50, 50, 50]);
    expect([...split[1].querySelectorAll('th.col-answer')].map((h) => h.textContent))
      .toEqual(['Your Answers (Q51 - Q75)', 'Your Answers (Q76 - Q100)']);
    expect(split.map((p) => p.querySelector('.round-value')!.textContent)).toEqual(['Round 1 of 1', 'Round 1 of 1', 'Round 1 of 1']);
  });
});

describe('printDynamicAnswerSheets', () => {
  const toast = () => document.getElementById('toast')!.textContent;
  beforeEach(() => {
    document.body.innerHTML = '<div id="toast"></div>';
  });
  afterEach(() => {
    vi.restoreAllMocks();
    delete window.QuorvaneHost;
  });

  it('says so when the pack has no rounds and opens nothing', async () => {
    const open = vi.spyOn(window, 'open');
    setPresentationPack([], 'Empty');
    await printDynamicAnswerSheets();
    expect(toast()).toBe('No rounds found in the current quiz pack.');
    expect(open).not.toHaveBeenCalled();
  });

  it('opens the sheets in a browser window, or says the pop-up was blocked', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValueOnce({} as Window).mockReturnValueOnce(null);
    setPresentationPack([...questions(20), ...questions(0, 0, 10)], 'Pub Night');
    await printDynamicAnswerSheets();
    expect(open).toHaveBeenCalledWith('assets/printable_answer_sheet.html?quiz=Pub%20Night&rounds=20,0,10', '_blank');
    expect(toast()).toBe('');
    await printDynamicAnswerSheets();
    expect(toast()).toBe('Pop-up blocked. Please allow pop-ups to view/print answer sheets.');
  });

  it('opens one print window in the host and brings it back with the current quiz', async () => {
    const calls: Array<[string, unknown]> = [];
    let windows = [{ label: 'main' }];
    // The host's window service, as the bridge's commands reach it.
    const invoke = async (name: string, args: Record<string, unknown>) => {
      if (name === 'window.list') return windows;
      if (name === 'window.create') {
        calls.push(['create', args]);
        windows = [...windows, { label: String(args.label) }];
      } else if (name === 'window.navigate') {
        calls.push(['navigate', [args.url, args.label]]);
      } else {
        calls.push([name.replace('window.', ''), args.label]);
      }
      return null;
    };
    window.QuorvaneHost = { invoke, window: { label: 'main' } } as unknown as QuorvaneHostApi;
    setPresentationPack(questions(10, 11), 'A');
    await printDynamicAnswerSheets();
    setPresentationPack(questions(3), 'B');
    await printDynamicAnswerSheets();
    expect(calls).toEqual([
      ['create', { label: 'print-preview', url: 'assets/printable_answer_sheet.html?quiz=A&rounds=10,11',
        title: 'Quorvane Print Sheets', width: 1000, height: 800, resizable: true }],
      ['show', 'print-preview'],
      ['setFocus', 'print-preview'],
      ['navigate', ['assets/printable_answer_sheet.html?quiz=B&rounds=3', 'print-preview']],
    ]);
  });
});

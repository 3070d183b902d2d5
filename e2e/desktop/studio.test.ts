// The studio in the real app: picked media and a cover stream into the library, an id change
// moves the pack with its media, a copy leaves its source alone, export goes through the save
// dialog, another pack's id asks first, and a restart offers unsaved work back.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type App, type Display, answerFileChooser, appEnv, launchApp, startDisplay, tempDir, waitFor } from './harness';

let display: Display;
let app: App;
let dataHome: string;
let home: string;

const library = () => path.join(dataHome, 'com.quorvane.host');
const packDir = (id: string) => path.join(library(), 'quizzes', id);
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

beforeAll(async () => {
  display = await startDisplay();
  dataHome = tempDir('qv-data-');
  home = tempDir('qv-home-');
  app = await launchApp({ display: display.display, dataHome, home });
  await waitFor('the library', () => app.session.run<boolean>('return !!(await window.quizStorage.listQuizzes())'));
});

afterAll(async () => {
  await app?.close();
  await display?.stop();
});

const click = (selector: string) => app.session.execute(`document.querySelector(arguments[0]).click()`, [selector]);
const status = () => app.session.execute<string>(`return document.getElementById('creatorDraftStatusText').textContent`);
const waitStatus = (text: string | RegExp) => waitFor(`the status ${text}`, async () => {
  const now = await status();
  return (typeof text === 'string' ? now === text : text.test(now)) ? now : null;
}, 30_000);
const setValue = (selector: string, value: string) => app.session.execute(`
  const el = document.querySelector(arguments[0]);
  el.value = arguments[1];
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));`, [selector, value]);
/** Puts a file made in the page (a PNG, or `size` filler bytes) into a chooser, as a pick would. */
const pick = (selector: string, name: string, type: string, size = 0) => app.session.execute(`
  const [selector, name, type, size, png] = arguments;
  let bytes = size ? new Uint8Array(size) : Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
  if (size) {
    // A real WAV: 16-bit mono at 44.1 kHz, silence after the header.
    const view = new DataView(bytes.buffer);
    const text = (at, s) => [...s].forEach((ch, i) => view.setUint8(at + i, ch.charCodeAt(0)));
    text(0, 'RIFF'); view.setUint32(4, size - 8, true); text(8, 'WAVEfmt '); view.setUint32(16, 16, true);
    view.setUint16(20, 1, true); view.setUint16(22, 1, true); view.setUint32(24, 44100, true);
    view.setUint32(28, 88200, true); view.setUint16(32, 2, true); view.setUint16(34, 16, true);
    text(36, 'data'); view.setUint32(40, size - 44, true);
  }
  const transfer = new DataTransfer();
  transfer.items.add(new File([bytes], name, { type }));
  const input = document.querySelector(selector);
  input.files = transfer.files;
  input.dispatchEvent(new Event('change', { bubbles: true }));`, [selector, name, type, size, PNG.toString('base64')]);
const row = (n: number, field: string) => `#creatorQuestionList .creator-card[data-index="${n}"] [data-field="${field}"]`;
const confirmShown = () => app.session.execute<string | null>(`
  const o = document.getElementById('confirmationModalOverlay');
  return o.hidden ? null : document.getElementById('confirmationModalTitle').textContent`);
const screen = () => app.session.execute<string>('return document.body.dataset.activeScreen');

async function openStudio(): Promise<void> {
  await app.session.execute(`window.AppRouter.navigate('studioLibrary')`);
  await waitFor('the studio library', async () => (await screen()) === 'studioLibrary');
}

async function writeTwoPictureRows(): Promise<void> {
  await click('#creatorTabQuestionsBtn');
  for (const n of [0, 1]) {
    if (n > 0) await click('#creatorAddQuestion');
    await setValue(row(n, 'type'), 'image');
    await setValue(row(n, 'question'), `Picture ${n + 1}?`);
    await setValue(row(n, 'answer'), `Answer ${n + 1}`);
    await pick(row(n, 'file'), `pic ${n + 1}.png`, 'image/png');
  }
}

describe('the studio over the file-system library', () => {
  it('saves picked media and a cover through the staging folder and leaves nothing staged', async () => {
    await openStudio();
    await click('#studioCreatePackBtn');
    await waitStatus('✏️ New pack — configure details & add questions');
    await setValue('#creatorQuizName', 'Desk Night');
    await setValue('#creatorPackId', 'desk-night');
    await pick('#creatorCoverImageInput', 'My Cover.png', 'image/png');
    await writeTwoPictureRows();
    // A clip of several megabytes goes the same way.
    await setValue(row(1, 'type'), 'music');
    await pick(row(1, 'file'), 'clip.wav', 'audio/wav', 6 * 1024 * 1024);
    // A double click saves once and never reports a failure for a save that worked.
    await app.session.execute(`const b = document.getElementById('creatorHeaderFinalizeBtn'); b.click(); b.click();`);
    await waitStatus('✓ All changes saved');
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(await status()).toBe('✓ All changes saved');
    expect(await app.session.execute<string>(`return document.getElementById('toast').textContent`)).toBe('"Desk Night" saved successfully!');
    const media = path.join(packDir('desk-night'), 'media');
    expect(fs.readdirSync(media).sort()).toEqual(['clip.wav', 'cover_My_Cover.png', 'pic_1.png']);
    expect(fs.readFileSync(path.join(media, 'pic_1.png'))).toEqual(PNG);
    expect(fs.statSync(path.join(media, 'clip.wav')).size).toBe(6 * 1024 * 1024);
    const doc = JSON.parse(fs.readFileSync(path.join(packDir('desk-night'), 'quiz.json'), 'utf8'));
    expect([doc.coverImage, doc.questions.map((q: { media: string }) => q.media)])
      .toEqual(['media/cover_My_Cover.png', ['media/pic_1.png', 'media/clip.wav']]);
    // Stored files leave the staging folder with the save; the replaced picture when it was let go.
    await waitFor('an empty staging folder', async () => fs.readdirSync(path.join(library(), 'studio-staging')).length === 0);
    // The rows name the stored files now: saving again needs nothing staged.
    expect(await app.session.execute<string[]>(`
      return [...document.querySelectorAll('#creatorQuestionList [data-field="media"]')].map((f) => f.value)`))
      .toEqual(['media/pic_1.png', 'media/clip.wav']);
    await setValue(row(0, 'answer'), 'Answer one');
    await click('#creatorFinalizeQuiz');
    await waitStatus('✓ All changes saved');
    expect(fs.readFileSync(path.join(media, 'pic_1.png'))).toEqual(PNG);
  });

  it('refuses a staging request that is not a POST from the app itself', async () => {
    const answer = await app.session.run<number>(`
      return (await fetch('quorvane://localhost/_host/stage-media?name=x')).status;`);
    expect(answer).toBe(405);
  });

  it('moves a pack to a new id with its media, and removes the old one only then', async () => {
    await openStudio();
    await click('#studioLibraryGridArea [data-pack-id="desk-night"] .pack-edit-btn');
    await waitStatus('✏️ Editing "Desk Night"');
    await setValue('#creatorPackId', 'desk-night-2');
    await click('#creatorHeaderFinalizeBtn');
    await waitStatus('✓ All changes saved');
    expect(fs.existsSync(packDir('desk-night'))).toBe(false);
    expect(fs.readdirSync(path.join(packDir('desk-night-2'), 'media')).sort())
      .toEqual(['clip.wav', 'cover_My_Cover.png', 'pic_1.png']);
    // A stored clip plays in the media test through a fetched blob (media elements cannot load the app's schemes).
    await click('#creatorTabQuestionsBtn');
    await click(`#creatorQuestionList .creator-card[data-index="1"] [data-action="test"]`);
    const played = await waitFor('the clip to play', () => app.session.execute<{ src: string; line: string } | null>(`
      const audio = document.querySelector('#mediaPreviewModal audio');
      return audio && !audio.paused ? { src: audio.src, line: document.querySelector('#mediaPreviewModal .media-test-line').textContent } : null`));
    expect(played.src.startsWith('blob:')).toBe(true);
    expect(played.line).toBe('🔊 Playing audio clip...');
    await click('#mediaPreviewModal .media-test-close');
  });

  it('saves a copy with the source media and leaves the source as it was', async () => {
    const before = fs.readFileSync(path.join(packDir('desk-night-2'), 'quiz.json'), 'utf8');
    await openStudio();
    await click('#studioLibraryGridArea [data-pack-id="desk-night-2"] .pack-copy-btn');
    await waitStatus('📋 Copied "Desk Night" — click Save to save as new pack');
    await setValue('#creatorPackId', 'desk-copy');
    await click('#creatorTabQuestionsBtn');
    await setValue(row(0, 'question'), 'Changed in the copy?');
    await click('#creatorHeaderFinalizeBtn');
    await waitStatus('✓ All changes saved');
    expect(fs.readFileSync(path.join(packDir('desk-night-2'), 'quiz.json'), 'utf8')).toBe(before);
    const copy = JSON.parse(fs.readFileSync(path.join(packDir('desk-copy'), 'quiz.json'), 'utf8'));
    expect([copy.name, copy.questions[0].question]).toEqual(['Desk Night-COPY', 'Changed in the copy?']);
    expect(fs.readdirSync(path.join(packDir('desk-copy'), 'media')).sort()).toEqual(['clip.wav', 'cover_My_Cover.png', 'pic_1.png']);
  });

  it('asks before a Pack ID replaces another stored pack, and saves only on yes', async () => {
    await setValue('#creatorPackId', 'desk-night-2');
    await click('#creatorHeaderFinalizeBtn');
    await waitFor('the question', async () => (await confirmShown()) === 'Replace the existing pack?');
    await click('#confirmationModalCancelBtn');
    await waitStatus('Save cancelled — the other pack was not changed. Choose another Pack ID to keep both.');
    expect(JSON.parse(fs.readFileSync(path.join(packDir('desk-night-2'), 'quiz.json'), 'utf8')).name).toBe('Desk Night');
    expect(fs.existsSync(packDir('desk-copy'))).toBe(true);
    await click('#creatorHeaderFinalizeBtn');
    await waitFor('the question', async () => (await confirmShown()) === 'Replace the existing pack?');
    await click('#confirmationModalConfirmBtn');
    await waitStatus('✓ All changes saved');
    expect(JSON.parse(fs.readFileSync(path.join(packDir('desk-night-2'), 'quiz.json'), 'utf8')).name).toBe('Desk Night-COPY');
    expect(fs.existsSync(packDir('desk-copy'))).toBe(false);
  });

  it('exports through the save dialog: cancelled, then written', async () => {
    await click('#creatorHeaderExportBtn');
    await answerFileChooser(app, 'Export Quorvane Pack', 'cancel');
    await waitStatus('Export cancelled — quiz changes were saved.');

    const target = path.join(home, 'desk-night.qvquiz');
    await click('#creatorHeaderExportBtn');
    await answerFileChooser(app, 'Export Quorvane Pack', target);
    await waitStatus('✅ Pack exported successfully!');
    const listing = execFileSync('unzip', ['-Z1', target], { encoding: 'utf8' }).trim().split('\n').sort();
    expect(listing).toEqual(expect.arrayContaining(['manifest.json', 'quiz.json', 'media/pic_1.png', 'media/clip.wav']));
    // After an export the rows name the stored files and hold no picked ones.
    const rows = await app.session.execute<string[]>(`
      return [...document.querySelectorAll('#creatorQuestionList [data-field="media"]')].map((f) => f.value)`);
    expect(rows).toEqual(['media/pic_1.png', 'media/clip.wav']);
  });

  it('exports the questions as a CSV sheet through the save dialog, with its byte-order mark', async () => {
    const target = path.join(home, 'desk-night.csv');
    await click('#creatorExportCSVBtn');
    await answerFileChooser(app, 'Export Questions as CSV', target);
    await waitStatus(/^✅ Exported 2 questions to "/);
    const bytes = fs.readFileSync(target);
    expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(bytes.toString('utf8').split('\r\n').slice(0, 3)).toEqual([
      '\uFEFFround,type,category,question,answer,media,optionA,optionB,optionC,optionD',
      '1,image,General Knowledge,Changed in the copy?,Answer one,media/pic_1.png,,,,',
      '1,music,General Knowledge,Picture 2?,Answer 2,media/clip.wav,,,,',
    ]);
  });

  it('gives back everything that was on screen after the app is killed, picked files included', async () => {
    await openStudio();
    await click('#studioCreatePackBtn');
    await waitStatus('✏️ New pack — configure details & add questions');
    const details: Array<[string, string]> = [['#creatorQuizName', 'Killed Night'], ['#creatorAuthor', 'Sam'],
      ['#creatorPackId', 'killed-night'], ['#creatorCategory', 'Pub'], ['#creatorDescription', 'Every detail.'],
      ['#creatorTags', 'a, b'], ['#creatorDifficulty', 'Hard'], ['#creatorAudience', 'Kids'], ['#creatorPackVersion', '1.2.0']];
    for (const [selector, value] of details) await setValue(selector, value);
    await pick('#creatorCoverImageInput', 'Cover.png', 'image/png');
    await writeTwoPictureRows();
    const staging = path.join(library(), 'studio-staging');
    // The draft the app keeps as a file (Web Storage may not reach the disk before a kill) names all three.
    const draftFile = path.join(library(), 'studio-draft.json');
    await waitFor('the kept draft to name three staged files', async () => {
      if (!fs.existsSync(draftFile)) return false;
      const draft = JSON.parse(fs.readFileSync(draftFile, 'utf8'));
      return draft.coverFile && draft.questions.length === 2 && draft.questions.every((q: { _stagedFile?: unknown }) => q._stagedFile);
    });
    // A past run's file that no draft names goes at the next start.
    fs.writeFileSync(path.join(staging, 'staged-1-1.bin'), 'old');
    const appPid = execFileSync('pgrep', ['-P', String(app.driverPid), '-x', 'quorvane-trivia'], { encoding: 'utf8' }).trim();
    process.kill(Number(appPid), 'SIGKILL');
    await app.close();
    app = await launchApp({ display: display.display, dataHome, home });
    await waitFor('the library', () => app.session.run<boolean>('return !!(await window.quizStorage.listQuizzes())'));
    await waitFor('the stray staged file to go', async () => !fs.existsSync(path.join(staging, 'staged-1-1.bin')));
    expect(fs.readdirSync(staging)).toHaveLength(3);
    await openStudio();
    await waitFor('the offer', async () => (await confirmShown()) === 'Restore unsaved quiz?');
    expect(await app.session.execute<string>(`return document.getElementById('confirmationModalMessage').textContent`))
      .toBe('"Killed Night" (2 questions) has unsaved changes from your last session. Restore it in the editor?');
    await click('#confirmationModalConfirmBtn');
    await waitStatus('● Unsaved changes — restored from your last session');
    for (const [selector, value] of details) {
      expect(await app.session.execute<string>(`return document.querySelector(arguments[0]).value`, [selector]), selector).toBe(value);
    }
    expect(await app.session.execute<string | null>(`return document.querySelector('#creatorCardPreviewContainer img')?.src ?? null`))
      .toMatch(/^blob:/);
    await click('#creatorHeaderFinalizeBtn');
    await waitStatus('✓ All changes saved');
    const media = path.join(packDir('killed-night'), 'media');
    expect(fs.readdirSync(media).sort()).toEqual(['cover_Cover.png', 'pic_1.png', 'pic_2.png']);
    for (const name of fs.readdirSync(media)) expect(fs.readFileSync(path.join(media, name))).toEqual(PNG);
    const doc = JSON.parse(fs.readFileSync(path.join(packDir('killed-night'), 'quiz.json'), 'utf8'));
    expect([doc.author, doc.category, doc.difficulty, doc.audience, doc.tags, doc.packVersion])
      .toEqual(['Sam', 'Pub', 'Hard', 'Kids', ['a', 'b'], '1.2.0']);
    await waitFor('an empty staging folder', async () => fs.readdirSync(staging).length === 0);
    // Saved: what the app keeps says only when the draft went.
    expect(Object.keys(JSON.parse(fs.readFileSync(draftFile, 'utf8')))).toEqual(['removedAt']);
  });

  it('takes an Opus clip, which the engine plays, and refuses a PDF named as a picture', async () => {
    await click('#creatorTabQuestionsBtn');
    await setValue(row(0, 'type'), 'music');
    await app.session.execute(`
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array([0x4f, 0x67, 0x67, 0x53, 0, 2, 0, 0])], 'clip.opus', { type: 'audio/ogg' }));
      const input = document.querySelector(arguments[0]);
      input.files = transfer.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));`, [row(0, 'file')]);
    await waitFor('the clip to be taken', async () =>
      (await app.session.execute<string>(`return document.querySelector(arguments[0]).value`, [row(0, 'media')])).endsWith('/clip.opus'));
    await setValue(row(1, 'type'), 'image');
    await app.session.execute(`
      const transfer = new DataTransfer();
      transfer.items.add(new File([new TextEncoder().encode('%PDF-1.7 not a picture')], 'report.png', { type: 'image/png' }));
      const input = document.querySelector(arguments[0]);
      input.files = transfer.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));`, [row(1, 'file')]);
    await waitFor('the refusal', async () => (await app.session.execute<string>(`return document.getElementById('toast').textContent`))
      === 'The file report.png is not a PNG picture: its content does not match its name.');
  });

  it('offers unsaved work back after a restart', async () => {
    await setValue('#creatorQuizName', 'Half Written');
    await click('#creatorAddQuestion');
    // The draft is kept a moment after the last change: close once it holds this one.
    const draftFile = path.join(library(), 'studio-draft.json');
    await waitFor('the kept draft of the half-written pack', async () => {
      if (!fs.existsSync(draftFile)) return false;
      const draft = JSON.parse(fs.readFileSync(draftFile, 'utf8'));
      return draft.name === 'Half Written' && draft.questions.length === 3;
    });
    await app.close();
    app = await launchApp({ display: display.display, dataHome, home });
    await waitFor('the library', () => app.session.run<boolean>('return !!(await window.quizStorage.listQuizzes())'));
    await openStudio();
    await waitFor('the offer', async () => (await confirmShown()) === 'Restore unsaved quiz?');
    expect(await app.session.execute<string>(`return document.getElementById('confirmationModalMessage').textContent`))
      .toMatch(/^"Half Written" \(3 questions\) has unsaved changes from your last session\./);
    await click('#confirmationModalConfirmBtn');
    await waitStatus('● Unsaved changes — restored from your last session');
    expect(await app.session.execute<string[]>(`return [document.getElementById('creatorQuizName').value,
      document.getElementById('creatorPackId').value]`)).toEqual(['Half Written', 'killed-night']);
    expect(await screen()).toBe('creator');
    // Leaving without saving lets every staged file go, the cover's too.
    await pick('#creatorCoverImageInput', 'Left.png', 'image/png');
    const staging = path.join(library(), 'studio-staging');
    await waitFor('the cover and the clip staged', async () => fs.readdirSync(staging).length === 2);
    await app.session.execute(`window.AppRouter.navigate('studioLibrary')`);
    await waitFor('the leave question', async () => (await confirmShown()) === 'Unsaved quiz changes');
    await click('#confirmationModalConfirmBtn');
    await waitFor('an empty staging folder', async () => fs.readdirSync(staging).length === 0);
  });

  it('writes questions from the real keyboard: Enter goes on to a new question, Ctrl+S saves', async () => {
    await openStudio();
    await click('#studioCreatePackBtn');
    await waitStatus('✏️ New pack — configure details & add questions');
    await setValue('#creatorQuizName', 'Typed Night');
    await click('#creatorTabQuestionsBtn');
    await new Promise((resolve) => setTimeout(resolve, 300));
    await app.session.execute(`document.querySelector(arguments[0]).focus()`, [row(0, 'question')]);
    const xdo = (...args: string[]) => execFileSync('xdotool', args, { env: appEnv(app.env), encoding: 'utf8' });
    xdo('windowfocus', '--sync', xdo('search', '--name', '^Quorvane Trivia Host$').trim().split('\n')[0]!);
    // Enough questions that the new cards start out of view.
    const count = 6;
    for (let n = 1; n <= count; n++) {
      xdo('type', '--delay', '8', `Question ${n}?`);
      xdo('key', 'Tab');
      xdo('type', '--delay', '8', `Answer ${n}`);
      if (n < count) xdo('key', 'Return');
    }
    xdo('key', '--clearmodifiers', 'ctrl+s');
    await waitStatus('✓ All changes saved');
    const id = await app.session.execute<string>(`return document.getElementById('creatorPackId').value`);
    const doc = JSON.parse(fs.readFileSync(path.join(packDir(id), 'quiz.json'), 'utf8'));
    expect(doc.questions.map((q: { question: string; answer: string }) => `${q.question}|${q.answer}`))
      .toEqual(Array.from({ length: count }, (_, i) => `Question ${i + 1}?|Answer ${i + 1}`));
  });
});

import { expect, type Locator, type Page } from '@playwright/test';
import type { QuizPack, QuizQuestion } from '../../src/model/types';

export const DRAFT_KEY = 'triviaNight.creatorDraft';

export interface SeedPack {
  id: string;
  name: string;
  [key: string]: unknown;
}

// Browser mode (IndexedDB store): the shell's start-up wait and page-error record.
export { openApp, pageErrors } from '../shell/helpers';

/** Stores packs through the page's own library service. */
export async function seed(page: Page, packs: SeedPack[]): Promise<void> {
  await page.evaluate(async (list) => {
    for (const { id, ...data } of list) {
      await (window as unknown as { quizStorage: { saveQuiz(id: string, d: unknown): Promise<void> } }).quizStorage.saveQuiz(id, data);
    }
  }, packs);
}

export function stored(page: Page, id: string): Promise<QuizPack | null> {
  return page.evaluate((packId) => window.quizStorage.getQuiz(packId), id);
}

export function storedIds(page: Page): Promise<string[]> {
  return page.evaluate(async () => Object.values(await (window as unknown as {
    quizStorage: { listQuizzes(): Promise<Record<string, { id: string; source: string }>> } }).quizStorage.listQuizzes())
    .filter((e) => e.source === 'local').map((e) => e.id));
}

export async function toStudio(page: Page): Promise<void> {
  await page.evaluate(() => window.AppRouter.navigate('studioLibrary'));
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'studioLibrary');
}

export async function openNew(page: Page): Promise<void> {
  await toStudio(page);
  await page.locator('#studioCreatePackBtn').click();
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'creator');
}

export async function openCard(page: Page, id: string, button: 'edit' | 'copy'): Promise<void> {
  await toStudio(page);
  await page.locator(`#studioLibraryGridArea [data-pack-id="${id}"] .pack-${button}-btn`).click();
  await expect(page.locator('body')).toHaveAttribute('data-active-screen', 'creator');
}

export const status = (page: Page) => page.locator('#creatorDraftStatusText');
export const card = (page: Page, n: number): Locator => page.locator('#creatorQuestionList .creator-card').nth(n);
export const cardField = (page: Page, n: number, name: string): Locator => card(page, n).locator(`[data-field="${name}"]`);

export async function questionsTab(page: Page): Promise<void> {
  await page.locator('#creatorTabQuestionsBtn').click();
  await expect(page.locator('#creatorTabQuestions')).toBeVisible();
}

/** Fills row n as a complete Text question. */
export async function writeTextRow(page: Page, n: number, question: string, answer: string): Promise<void> {
  await cardField(page, n, 'question').fill(question);
  await cardField(page, n, 'answer').fill(answer);
}

/** The editor's rows as the draft record holds them. */
export function draftRows(page: Page): Promise<QuizQuestion[] | null> {
  return page.evaluate((key) => {
    const raw = localStorage.getItem(key);
    return raw ? JSON.parse(raw).questions : null;
  }, DRAFT_KEY);
}

export const confirmDialog = (page: Page) => page.locator('#confirmationModalOverlay');

// A 1 by 1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

// A 2 by 2 JPEG.
const JPEG = Buffer.from('/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/'
  + '2wBDAQMDAwQDBAgEBAgQCwkLEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBD/wAARCAACAAIDAREAAhEBAxEB/8QAFAABAAAAAAAAAAAA'
  + 'AAAAAAAACP/EABQQAQAAAAAAAAAAAAAAAAAAAAD/xAAVAQEBAAAAAAAAAAAAAAAAAAAHCf/EABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAMAwEAAhEDEQA/ADoDFU3/2Q==', 'base64');

/** A short real WAV: 16-bit mono silence. */
function wav(): Buffer {
  const data = Buffer.alloc(64);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0); head.writeUInt32LE(36 + data.length, 4); head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16); head.writeUInt16LE(1, 20); head.writeUInt16LE(1, 22); head.writeUInt32LE(44100, 24);
  head.writeUInt32LE(88200, 28); head.writeUInt16LE(2, 32); head.writeUInt16LE(16, 34); head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

/** A small file for a chooser: a real picture for image types, a real WAV for audio, filler bytes otherwise. */
export function file(name: string, mimeType: string): { name: string; mimeType: string; buffer: Buffer } {
  const buffer = mimeType === 'image/jpeg' ? JPEG : mimeType.startsWith('image/') ? PNG : mimeType.startsWith('audio/') ? wav() : Buffer.alloc(64, 7);
  return { name, mimeType, buffer };
}

// The active pack: which pack the presentation runs, remembered across starts, and how a pack is
// made the active one and shown on the setup screen.
import { Emitter, formatQuizName, type QuizPack, type QuizQuestion } from '../model/index';
import { getCoverArtUrl } from './cover-art';
import { highestRoundOf } from './counts';
import { quizStorage } from './storage';

const ACTIVE_PACK_KEY = 'triviaNight.activePackId';
const DEFAULT_PACK_ID = 'default';

/** The active pack as this module last handed it over. */
export const ActivePack = {
  questions: [] as QuizQuestion[],
  name: '',
};

function byId<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

function setText(id: string, value: string): void {
  const el = byId(id);
  if (el) el.textContent = value;
}

export interface HandedOverPack {
  questions: QuizQuestion[];
  name: string;
  packId: string;
}

/**
 * What follows the active pack, subscribed by the areas that own it (they import this module, so
 * it cannot import them): the presentation takes the pack when it is handed over, the theme
 * follows once the setup screen shows it (awaited), and the round overview is rebuilt last.
 */
export const activePackFollowers = {
  handedOver: new Emitter<HandedOverPack>('Handing over the pack'),
  theme: new Emitter('Applying the pack theme'),
  roundOverview: new Emitter('Rebuilding the round overview'),
};

/** The id of the remembered active pack ("default" when none is remembered). */
export function activePackId(): string {
  try {
    return window.localStorage.getItem(ACTIVE_PACK_KEY) || DEFAULT_PACK_ID;
  } catch {
    return DEFAULT_PACK_ID;
  }
}

function remember(packId: string): void {
  try {
    window.localStorage.setItem(ACTIVE_PACK_KEY, packId);
  } catch {
    /* the pack still loads; it just is not remembered */
  }
}

/** "{name} loaded — {n} question(s) across {r} round(s)". */
export function summaryLine(name: string, questions: unknown): string {
  const count = Array.isArray(questions) ? questions.length : 0;
  const rounds = highestRoundOf(questions);
  return `${name} loaded — ${count} question${count === 1 ? '' : 's'} across ${rounds} round${rounds === 1 ? '' : 's'}`;
}

function handOver(questions: QuizQuestion[], name: string, packId: string): void {
  ActivePack.questions = questions;
  ActivePack.name = name;
  activePackFollowers.handedOver.emit({ questions, name, packId });
}

function refreshRoundOverview(): void {
  activePackFollowers.roundOverview.emit();
}

async function refreshTheme(): Promise<void> {
  await activePackFollowers.theme.emitInOrder();
}

async function findPack(id: string): Promise<QuizPack | null> {
  try {
    return await quizStorage.getQuiz(id);
  } catch (error) {
    console.error(`Failed to read quiz pack "${id}"`, error);
    return null;
  }
}

/** Restores the remembered pack at start-up; a pack that is gone falls back to "default". */
export async function loadActivePack(): Promise<void> {
  const id = activePackId();
  let pack = await findPack(id);
  if (pack && pack.source === 'local') {
    const questions = Array.isArray(pack.questions) ? pack.questions : [];
    const name = formatQuizName(String(pack.name ?? ''));
    handOver(questions, name, String(pack.id ?? id));
    setText('currentQuizName', name);
    setText('questionSource', summaryLine(name, questions));
    await refreshTheme();
  } else {
    if (!pack && id !== DEFAULT_PACK_ID) pack = await findPack(DEFAULT_PACK_ID);
    if (pack) handOver(Array.isArray(pack.questions) ? pack.questions : [], String(pack.name ?? ''), String(pack.id ?? ''));
  }
  refreshRoundOverview();
}

function showCover(pack: QuizPack): void {
  const img = byId<HTMLImageElement>('setupCoverImg');
  const placeholder = byId('setupCoverPlaceholder');
  let url: string | null | undefined = null;
  try {
    url = getCoverArtUrl(pack);
  } catch (error) {
    console.error('Failed to pick the cover picture', error);
  }
  const pictured = !!(url && img);
  if (url && img) img.src = url;
  else img?.removeAttribute('src');
  setShown(img, pictured);
  setShown(placeholder, !pictured);
}

function setShown(el: HTMLElement | null, shown: boolean): void {
  if (!el) return;
  el.hidden = !shown;
  el.style.display = shown ? '' : 'none';
}

/**
 * Makes a pack the active pack and fills the setup screen. Resolves false (and changes nothing)
 * when there is no such pack; a failing library read rejects with its error.
 */
export async function loadQuizPackById(packId: string): Promise<boolean> {
  if (!packId) return false;
  const pack = await quizStorage.getQuiz(packId);
  if (!pack) return false;
  remember(packId);

  const questions = Array.isArray(pack.questions) ? pack.questions : [];
  const name = typeof pack.name === 'string' && pack.name ? pack.name : 'Quiz';
  handOver(questions, name, packId);

  setText('currentQuizName', name);
  setText('setupQuizTitle', name);
  setText('setupQuizDesc', typeof pack.description === 'string' ? pack.description : '');
  setText('setupBadgeCategory', `🌐 ${pack.category || 'General'}`);
  setText('setupBadgeDifficulty', `📶 ${pack.difficulty || 'Medium'}`);
  setText('setupBadgeAudience', `👥 ${pack.audience || 'General'}`);
  setText('setupBadgeQuestions', `❓ ${questions.length} Qs`);
  showCover({ ...pack, id: packId });
  setText('questionSource', summaryLine(name, questions));

  const select = byId<HTMLSelectElement>('themeSelect');
  if (select) select.value = 'auto';
  await refreshTheme();
  refreshRoundOverview();
  return true;
}

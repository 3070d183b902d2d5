// The studio editor screen: pack details, the live poster card, the question cards with their
// media pickers and tester, the cover, the opens (new, edit, copy, restored draft) and the
// one-question preview.
import { DEFAULT_THEME_ID, resolveTheme } from '../appearance/index';
import { isHostPresent, leaveQuestionText } from '../host/index';
import { stageFileWithHost } from '../host/index';
import { packMediaUrl, resolveLibraryMediaUrl } from '../library/index';
import { quizStorage } from '../library/index';
import { libraryRoundCount } from '../model/index';
import type { QuizPack } from '../model/index';
import { startPreviewMode } from '../presentation/index';
import { validateMediaFile } from '../presentation/index';
import { AppRouter, STUDIO_LEAVE_QUESTION } from '../shell/index';
import { showToast } from '../shell/index';
import { escapeHtml } from '../model/index';
import {
  DRAFT_KEY, Editor, blankRow, clearCreatorTempUrls, draftQuestions, emptyOptions, forgetRowFile, markCreatorSaved,
  normalizeMediaPath,
  releaseCoverUrl, releaseRowUrl, removeDraft, slugify, type CreatorRow, type DraftRecord, type PickedFile,
} from './state';

export const DIFFICULTIES = ['Easy', 'Medium', 'Hard', 'Mixed'];
export const AUDIENCES = ['All Ages', 'Kids', 'Family', 'Adults'];
const LETTERS = ['A', 'B', 'C', 'D'] as const;

function byId<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

function field(id: string): HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement | null {
  return byId<HTMLInputElement>(id);
}

export function fieldValue(id: string): string {
  return field(id)?.value ?? '';
}

function setField(id: string, value: string): void {
  const el = field(id);
  if (el) el.value = value;
}

/** A selector set to a value it does not offer is left without a selection (empty value). */
function setChoice(id: string, value: string): void {
  const el = byId<HTMLSelectElement>(id);
  if (!el) return;
  el.value = value;
  if (el.value !== value) el.selectedIndex = -1;
}

// ---------------------------------------------------------------------------------------------
// Status pill and draft.

export function setCreatorStatus(text: string): void {
  const pill = byId('creatorDraftStatus');
  const label = byId('creatorDraftStatusText');
  if (label) label.textContent = text;
  if (pill) pill.hidden = false;
}

function themeValue(): string {
  return fieldValue('creatorThemeSelect') || DEFAULT_THEME_ID;
}

/** Marks the editor changed and writes the draft record. */
export function saveCreatorDraft(): void {
  Editor.hasUnsavedChanges = true;
  const record: DraftRecord = {
    editingId: Editor.editingId,
    name: fieldValue('creatorQuizName').trim(),
    packVersion: fieldValue('creatorPackVersion').trim() || '1.0.0',
    theme: themeValue(),
    questions: draftQuestions(Editor.rows),
  };
  try {
    localStorage.setItem(DRAFT_KEY, JSON.stringify(record));
    setCreatorStatus('● Unsaved changes');
  } catch {
    setCreatorStatus('⚠️ Could not save draft');
  }
}

// ---------------------------------------------------------------------------------------------
// Details.

interface DetailValues {
  name: string;
  author: string;
  packId: string;
  packVersion: string;
  category: string;
  difficulty: string;
  audience: string;
  theme: string;
  description: string;
  tags: string;
}

function tagsText(tags: unknown): string {
  if (Array.isArray(tags)) return tags.join(', ');
  return typeof tags === 'string' ? tags : '';
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function newValues(): DetailValues {
  return {
    name: '', author: '', packId: '', packVersion: '1.0.0', category: '', difficulty: 'Easy', audience: 'All Ages',
    theme: DEFAULT_THEME_ID, description: '', tags: '',
  };
}

function packValues(pack: QuizPack, copy: boolean): DetailValues {
  return {
    name: copy ? `${text(pack.name)}-COPY` : text(pack.name),
    author: text(pack.author),
    packId: copy ? '' : pack.id,
    packVersion: copy ? '1.0.0' : (text(pack.packVersion) || '1.0.0'),
    category: text(pack.category),
    difficulty: text(pack.difficulty) || 'Easy',
    audience: text(pack.audience) || 'All Ages',
    theme: resolveTheme(pack.theme),
    description: text(pack.description),
    tags: tagsText(pack.tags),
  };
}

function fillDetails(values: DetailValues): void {
  setField('creatorQuizName', values.name);
  setField('creatorAuthor', values.author);
  setField('creatorPackId', values.packId);
  setField('creatorPackVersion', values.packVersion);
  setField('creatorCategory', values.category);
  setChoice('creatorDifficulty', values.difficulty);
  setChoice('creatorAudience', values.audience);
  setChoice('creatorThemeSelect', values.theme);
  setField('creatorDescription', values.description);
  setField('creatorTags', values.tags);
}

const DETAIL_IDS = ['creatorQuizName', 'creatorAuthor', 'creatorPackId', 'creatorPackVersion', 'creatorCategory',
  'creatorDifficulty', 'creatorAudience', 'creatorThemeSelect', 'creatorDescription', 'creatorTags'];

// ---------------------------------------------------------------------------------------------
// Tabs and the poster card.

export function switchCreatorTab(tab: 'details' | 'questions'): void {
  const details = tab === 'details';
  const panels: Array<[string, string, boolean]> = [
    ['creatorTabDetailsBtn', 'creatorTabDetails', details],
    ['creatorTabQuestionsBtn', 'creatorTabQuestions', !details],
  ];
  for (const [buttonId, panelId, active] of panels) {
    const button = byId(buttonId);
    button?.classList.toggle('is-active', active);
    button?.setAttribute('aria-selected', active ? 'true' : 'false');
    const panel = byId(panelId);
    if (panel) panel.hidden = !active;
  }
  if (details) updateCreatorCardPreview();
}

export function activeCreatorTab(): 'details' | 'questions' {
  return byId('creatorTabQuestions')?.hidden === false ? 'questions' : 'details';
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

function updateCreatorCardPreview(): void {
  const name = fieldValue('creatorQuizName').trim() || 'My Quiz Pack';
  const rawDescription = fieldValue('creatorDescription');
  const description = rawDescription.trim();
  const category = fieldValue('creatorCategory').trim() || 'General Knowledge';
  const difficulty = fieldValue('creatorDifficulty') || 'Easy';
  // Only a picture of the pack itself is shown; any other address is never loaded.
  const cover = packMediaUrl(Editor.coverUrl, 'picture');
  const count = Editor.rows.length;
  const rounds = libraryRoundCount(Editor.rows);

  const title = byId('creatorHeaderPackTitle');
  if (title) title.textContent = name;
  const counter = byId('creatorDescCounter');
  if (counter) counter.textContent = `${rawDescription.length}/500`;
  const badge = byId('creatorQuestionsBadge');
  if (badge) badge.textContent = `(${count})`;

  const container = byId('creatorCardPreviewContainer');
  if (!container) return;
  const coverTip = cover ? 'Click to change cover artwork' : 'Click to add cover artwork';
  const coverInner = cover
    ? `<img class="pack-card-cover-img" src="${escapeHtml(cover)}" alt="${escapeHtml(name)}">`
    : '<div class="creator-cover-empty"><span class="creator-cover-symbol" aria-hidden="true">🖼️</span><span>Click to select artwork</span></div>';
  container.innerHTML = `
    <article class="pack-card pack-card--studio creator-poster">
      <div class="pack-card-cover creator-poster-cover${cover ? '' : ' pack-card-cover--empty'}" role="button" tabindex="0"
        title="${escapeHtml(coverTip)}" aria-label="${escapeHtml(coverTip)}" data-cover-pick="true">
        ${coverInner}
        <div class="pack-card-badges">
          <span class="pack-badge pack-badge-category">🌐 ${escapeHtml(category)}</span>
          <span class="pack-badge pack-badge-difficulty">📶 ${escapeHtml(difficulty)}</span>
        </div>
        <button type="button" class="creator-poster-change" title="Change Cover Image" data-cover-pick="true">📷 Change Image</button>
      </div>
      <div class="pack-card-body">
        <div class="pack-card-title-row"><h3 class="pack-card-title" title="${escapeHtml(name)}">${escapeHtml(name)}</h3></div>
        <p class="pack-card-desc">${escapeHtml(description || 'No description provided.')}</p>
      </div>
      <div class="pack-card-meta">
        <span class="pack-card-count">❓ ${escapeHtml(plural(count, 'Question'))} (${escapeHtml(plural(rounds, 'Round'))})</span>
        <span class="pack-card-kind">👥 Custom</span>
      </div>
      <div class="pack-card-actions">
        <button type="button" class="pack-play-btn" title="Save and play quiz" data-play-now="true">Play Now</button>
        <button type="button" class="pack-btn" data-cover-pick="true">📷 Change Cover</button>
      </div>
    </article>`;
}

// ---------------------------------------------------------------------------------------------
// Question cards.

function typeOptions(type: string): string {
  const types: Array<[string, string]> = [['text', 'Text'], ['image', 'Image'], ['music', 'Audio/Music'], ['mc', 'Multiple Choice']];
  return types.map(([value, label]) => `<option value="${value}"${value === type ? ' selected' : ''}>${label}</option>`).join('');
}

function roundOptions(): string {
  return Array.from({ length: 20 }, (_, i) => `<option value="${i + 1}"></option>`).join('');
}

function cardMarkup(row: CreatorRow, index: number): string {
  const mc = row.type === 'mc';
  const media = row.type === 'image' || row.type === 'music';
  const options = LETTERS.map((letter) => `
      <label class="creator-mc-option">
        <span class="creator-mc-letter creator-mc-letter--${letter.toLowerCase()}">${letter}</span>
        <input type="text" class="creator-input" data-field="option" data-letter="${letter}"
          value="${escapeHtml(row.options?.[letter] ?? '')}" placeholder="Option ${letter} text…">
      </label>`).join('');
  const answerChoices = LETTERS.map((letter) =>
    `<option value="${letter}"${row.answer === letter ? ' selected' : ''}>${letter}</option>`).join('');
  return `
    <div class="creator-card-head">
      <h3 class="creator-card-title">Question ${index + 1}</h3>
      <div class="creator-card-actions">
        <button type="button" class="creator-btn creator-btn--small" data-action="preview" title="Preview this question">👁️ Preview</button>
        <button type="button" class="creator-btn creator-btn--small creator-btn--danger" data-action="delete" title="Delete this question">🗑 Delete</button>
      </div>
    </div>
    <div class="creator-card-grid">
      <label class="creator-field"><span class="creator-label">Round</span>
        <input type="number" class="creator-input" data-field="round" min="1" max="20" list="creatorRoundChoices"
          value="${escapeHtml(String(row.round ?? ''))}"></label>
      <label class="creator-field"><span class="creator-label">Category</span>
        <input type="text" class="creator-input" data-field="category" value="${escapeHtml(row.category ?? '')}" placeholder="Category name…"></label>
      <label class="creator-field"><span class="creator-label">Type</span>
        <select class="creator-input" data-field="type">${typeOptions(row.type)}</select></label>
      <label class="creator-field creator-field--wide"><span class="creator-label">Question</span>
        <input type="text" class="creator-input" data-field="question" value="${escapeHtml(row.question ?? '')}" placeholder="Enter the question text…"></label>
      <label class="creator-field creator-field--wide" data-block="answer"${mc ? ' hidden' : ''}><span class="creator-label">Answer</span>
        <input type="text" class="creator-input" data-field="answer" value="${mc ? '' : escapeHtml(row.answer ?? '')}" placeholder="Enter the correct answer…"></label>
    </div>
    <div class="creator-mc-block" data-block="mc"${mc ? '' : ' hidden'}>
      <div class="creator-mc-grid">${options}</div>
      <label class="creator-mc-correct"><span class="creator-label">✅ Correct Answer:</span>
        <select class="creator-input" data-field="mcAnswer">${answerChoices}</select></label>
    </div>
    <div class="creator-media-block" data-block="media"${media ? '' : ' hidden'}>
      <span class="creator-label">Media File <span class="creator-hint">(select file or type path)</span></span>
      <div class="creator-media-row">
        <input type="text" class="creator-input" data-field="media" value="${escapeHtml(row.media ?? '')}" placeholder="e.g. media/my-pack/file.ext">
        <button type="button" class="creator-btn" data-action="browse">Browse...</button>
        <button type="button" class="creator-btn" data-action="test">Test Media</button>
        <input type="file" data-field="file" accept="${row.type === 'image' ? 'image/*' : 'audio/*'}" hidden>
      </div>
    </div>`;
}

function applyTypeInPlace(card: HTMLElement, row: CreatorRow): void {
  const mc = row.type === 'mc';
  const block = (name: string) => card.querySelector<HTMLElement>(`[data-block="${name}"]`);
  const mcBlock = block('mc');
  const answerBlock = block('answer');
  const mediaBlock = block('media');
  if (mcBlock) mcBlock.hidden = !mc;
  if (answerBlock) answerBlock.hidden = mc;
  if (mediaBlock) mediaBlock.hidden = !(row.type === 'image' || row.type === 'music');
  const chooser = card.querySelector<HTMLInputElement>('[data-field="file"]');
  if (chooser) chooser.accept = row.type === 'image' ? 'image/*' : 'audio/*';
  const answerInput = card.querySelector<HTMLInputElement>('[data-field="answer"]');
  if (mc) {
    if (!(LETTERS as readonly string[]).includes(row.answer)) row.answer = 'A';
    const select = card.querySelector<HTMLSelectElement>('[data-field="mcAnswer"]');
    if (select) select.value = row.answer;
    if (answerInput) answerInput.value = '';
  } else if (answerInput) {
    answerInput.value = row.answer;
  }
}

function onFieldEdit(card: HTMLElement, row: CreatorRow, target: HTMLInputElement | HTMLSelectElement): void {
  const name = target.dataset.field;
  switch (name) {
    case 'option': {
      const letter = target.dataset.letter as (typeof LETTERS)[number];
      row.options = { ...(row.options ?? emptyOptions()), [letter]: target.value };
      break;
    }
    case 'round': {
      const value = target.value.trim();
      const n = value === '' ? 0 : Number(value);
      row.round = Number.isFinite(n) ? n : 0;
      break;
    }
    case 'mcAnswer':
      row.answer = target.value;
      break;
    case 'type':
      row.type = target.value;
      applyTypeInPlace(card, row);
      break;
    case 'category':
    case 'question':
    case 'answer':
    case 'media':
      row[name] = target.value;
      break;
    default:
      return;
  }
  if (name === 'round') updateCreatorCardPreview();
  saveCreatorDraft();
}

/** Inside the host a picked file starts its way into the library at once; the save waits for it. */
function prestage(file: PickedFile): void {
  if (!isHostPresent()) return;
  stageFileWithHost(file, file.name).catch((error) => console.error('A picked file could not be staged yet:', error));
}

/** The path a picked file proposes: the folder of the first row that has one, else the pack's own. */
function proposeMediaPath(rows: CreatorRow[], fileName: string, packName: string): string {
  const withFolder = rows.find((r) => typeof r.media === 'string' && r.media.trim() !== '' && r.media.includes('/'));
  if (withFolder) return `${withFolder.media.slice(0, withFolder.media.lastIndexOf('/'))}/${fileName}`;
  return `media/${slugify(packName.trim()) || 'custom-pack'}/${fileName}`;
}

function onMediaPicked(card: HTMLElement, row: CreatorRow, chooser: HTMLInputElement): void {
  const file = chooser.files?.[0];
  if (!file) return;
  const check = validateMediaFile(file, row.type === 'music' ? 'audio' : 'image');
  if (!check.valid) {
    showToast(check.error);
    chooser.value = '';
    return;
  }
  const proposal = proposeMediaPath(Editor.rows, file.name, fieldValue('creatorQuizName'));
  row.media = proposal;
  if (row._tempFile !== file) forgetRowFile(row);
  row._tempFile = file;
  releaseRowUrl(row);
  row._tempObjectUrl = URL.createObjectURL(file);
  prestage(file);
  const pathField = card.querySelector<HTMLInputElement>('[data-field="media"]');
  if (pathField) pathField.value = proposal;
  saveCreatorDraft();
}

/** Where "Test Media" loads the row's file from; empty when there is nothing to test. */
function mediaTestSource(row: CreatorRow, typedPath: string): string {
  if (row._tempObjectUrl) return row._tempObjectUrl;
  const path = typedPath.trim();
  if (isHostPresent() && Editor.editingId) return resolveLibraryMediaUrl(Editor.editingId, path);
  if (path.startsWith('media/')) return `assets/packs/${path}`;
  return path;
}

function onTestMedia(card: HTMLElement, row: CreatorRow): void {
  const typed = card.querySelector<HTMLInputElement>('[data-field="media"]')?.value ?? '';
  const source = mediaTestSource(row, typed);
  if (!source) {
    showToast('Please select a file or enter a valid file path first.');
    return;
  }
  openMediaTestDialog(row.type === 'music' ? 'music' : 'image', source, row.media || source);
}

function buildCard(row: CreatorRow, index: number): HTMLElement {
  const card = document.createElement('article');
  card.className = 'creator-card';
  card.dataset.index = String(index);
  card.innerHTML = cardMarkup(row, index);
  const edit = (event: Event) => {
    const target = event.target as HTMLInputElement | HTMLSelectElement;
    if (!target?.dataset?.field || target.dataset.field === 'file') return;
    onFieldEdit(card, row, target);
  };
  card.addEventListener('input', edit);
  card.addEventListener('change', (event) => {
    const target = event.target as HTMLInputElement;
    if (target?.dataset?.field === 'file') onMediaPicked(card, row, target);
    else edit(event);
  });
  card.addEventListener('click', (event) => {
    const action = (event.target as HTMLElement | null)?.closest<HTMLElement>('[data-action]')?.dataset.action;
    if (action === 'delete') deleteCreatorRow(row);
    else if (action === 'preview') previewRow(row);
    else if (action === 'browse') card.querySelector<HTMLInputElement>('[data-field="file"]')?.click();
    else if (action === 'test') onTestMedia(card, row);
  });
  return card;
}

export function renderCreatorRows(): void {
  updateCreatorCardPreview();
  const list = byId('creatorQuestionList');
  if (!list) return;
  list.replaceChildren();
  if (!Editor.rows.length) {
    const line = document.createElement('p');
    line.className = 'creator-empty-line';
    line.textContent = 'No questions yet. Click ➕ Add Question to get started.';
    list.append(line);
    return;
  }
  const cards = document.createDocumentFragment();
  Editor.rows.forEach((row, index) => cards.append(buildCard(row, index)));
  list.append(cards);
}

function cardAt(index: number): HTMLElement | null {
  return document.querySelector<HTMLElement>(`#creatorQuestionList .creator-card[data-index="${index}"]`);
}

export function scrollToCreatorRow(index: number): void {
  const card = cardAt(index);
  if (card && typeof card.scrollIntoView === 'function') card.scrollIntoView({ behavior: 'smooth', block: 'center' });
}

function addCreatorRow(): void {
  const last = Editor.rows[Editor.rows.length - 1];
  Editor.rows.push(blankRow(last ? last.round : 1));
  renderCreatorRows();
  saveCreatorDraft();
  scrollToCreatorRow(Editor.rows.length - 1);
}

function deleteCreatorRow(row: CreatorRow): void {
  const index = Editor.rows.indexOf(row);
  if (index < 0) return;
  releaseRowUrl(row);
  forgetRowFile(row);
  Editor.rows.splice(index, 1);
  renderCreatorRows();
  saveCreatorDraft();
}

// ---------------------------------------------------------------------------------------------
// Media test dialog.

let closeOpenDialog: (() => void) | null = null;

function sourceForDialog(source: string): string {
  if (source.startsWith('blob:') || source.startsWith('asset://')) return source;
  if (source.startsWith('media/')) return `assets/packs/${source}`;
  return source;
}

function openMediaTestDialog(kind: 'image' | 'music', rawSource: string, title: string): void {
  closeOpenDialog?.();
  const source = sourceForDialog(rawSource);
  const overlay = document.createElement('div');
  overlay.id = 'mediaPreviewModal';
  overlay.className = 'media-test-overlay';
  const panel = document.createElement('div');
  panel.className = 'media-test-panel';
  panel.setAttribute('role', 'dialog');
  panel.setAttribute('aria-modal', 'true');
  const heading = document.createElement('h2');
  heading.className = 'media-test-title';
  heading.textContent = `Testing Media: ${title}`;
  const body = document.createElement('div');
  body.className = 'media-test-body';
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'creator-btn creator-btn--primary media-test-close';
  close.textContent = 'Close Test';
  panel.append(heading, body, close);
  overlay.append(panel);

  let blobUrl: string | null = null;
  let audio: HTMLAudioElement | null = null;
  const failLine = (message: string) => {
    const line = document.createElement('p');
    line.className = 'media-test-error';
    line.textContent = message;
    return line;
  };

  // The one rule for pack media: an address outside the pack fails here, unrequested.
  const allowed = packMediaUrl(source, kind === 'image' ? 'picture' : 'audio') !== null;
  if (kind === 'image' && !allowed) {
    body.append(failLine(`❌ Unable to load image: ${source}`));
  } else if (kind === 'image') {
    const img = document.createElement('img');
    img.className = 'media-test-image';
    img.alt = title;
    img.addEventListener('error', () => img.replaceWith(failLine(`❌ Unable to load image: ${source}`)), { once: true });
    img.src = source;
    body.append(img);
  } else {
    const line = document.createElement('p');
    line.className = 'media-test-line';
    line.textContent = '🔊 Playing audio clip...';
    audio = document.createElement('audio');
    audio.controls = true;
    audio.className = 'media-test-audio';
    body.append(line, audio);
    const player = audio;
    const fail = () => {
      if (!overlay.isConnected) return;
      line.classList.add('media-test-error');
      line.textContent = `❌ Unable to play audio: ${source}`;
      player.hidden = true;
    };
    player.addEventListener('error', fail);
    // Media elements cannot load the app's own schemes: the clip is fetched and played from a blob.
    const load = async () => {
      if (!allowed) throw new Error('The clip is not a file of the pack.');
      let url = source;
      if (!source.startsWith('blob:') && !source.startsWith('data:')) {
        const response = await fetch(source);
        if (!response.ok) throw new Error(`HTTP ${response.status}`);
        blobUrl = URL.createObjectURL(await response.blob());
        if (!overlay.isConnected) {
          URL.revokeObjectURL(blobUrl);
          blobUrl = null;
          return;
        }
        url = blobUrl;
      }
      player.src = url;
      await player.play();
    };
    load().catch((error) => {
      console.error('Media test: the clip could not be played', error);
      fail();
    });
  }

  const finish = () => {
    if (closeOpenDialog !== finish) return;
    closeOpenDialog = null;
    if (audio) {
      audio.pause();
      audio.removeAttribute('src');
      audio.load();
    }
    if (blobUrl) URL.revokeObjectURL(blobUrl);
    overlay.remove();
  };
  closeOpenDialog = finish;
  close.addEventListener('click', finish);
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) finish();
  });
  document.body.append(overlay);
  close.focus();
}

// ---------------------------------------------------------------------------------------------
// Cover.

export function openCreatorCoverPicker(): void {
  const chooser = byId<HTMLInputElement>('creatorCoverImageInput');
  if (!chooser) return;
  chooser.value = '';
  chooser.click();
}

function onCoverPicked(chooser: HTMLInputElement): void {
  const file = chooser.files?.[0];
  if (!file) return;
  const check = validateMediaFile(file, 'image');
  if (!check.valid) {
    showToast(check.error);
    chooser.value = '';
    return;
  }
  releaseCoverUrl();
  Editor.coverFile = file;
  Editor.coverUrl = URL.createObjectURL(file);
  Editor.coverPath = null;
  prestage(file);
  updateCreatorCardPreview();
  saveCreatorDraft();
}

function removeCover(): void {
  releaseCoverUrl();
  Editor.coverFile = null;
  Editor.coverUrl = null;
  Editor.coverPath = null;
  const chooser = byId<HTMLInputElement>('creatorCoverImageInput');
  if (chooser) chooser.value = '';
  updateCreatorCardPreview();
  saveCreatorDraft();
}

// ---------------------------------------------------------------------------------------------
// Opens.

function resetCover(pack: QuizPack | null): void {
  releaseCoverUrl();
  Editor.coverFile = null;
  const stored = pack ? text(pack.coverImage) : '';
  Editor.coverPath = stored || null;
  Editor.coverUrl = pack ? (text(pack.resolvedCoverImage) || stored || '') : null;
  if (pack && stored.startsWith('media/') && !pack.resolvedCoverImage && isHostPresent()) {
    Editor.coverUrl = resolveLibraryMediaUrl(pack.id, stored);
  }
}

function rowsOf(pack: QuizPack): CreatorRow[] {
  const questions = Array.isArray(pack.questions) ? pack.questions : [];
  return questions.map((q) => {
    const copy = { ...q } as CreatorRow;
    delete copy.resolvedMedia;
    copy.media = normalizeMediaPath(q.media);
    copy.options = q.options && typeof q.options === 'object' ? { ...emptyOptions(), ...q.options } : emptyOptions();
    return copy;
  });
}

function show(): void {
  AppRouter.navigate('creator');
}

export function openCreatorNew(): void {
  clearCreatorTempUrls();
  Editor.editingId = null;
  Editor.sourceQuizId = null;
  Editor.rows = [];
  resetCover(null);
  Editor.coverUrl = null;
  fillDetails(newValues());
  removeDraft();
  Editor.rows.push(blankRow(1));
  markCreatorSaved();
  renderCreatorRows();
  switchCreatorTab('details');
  updateCreatorCardPreview();
  setCreatorStatus('✏️ New pack — configure details & add questions');
  show();
}

async function fetchPack(id: string): Promise<QuizPack | null> {
  try {
    return await quizStorage.getQuiz(id);
  } catch (error) {
    console.error('Failed to load the pack for the studio:', error);
    return null;
  }
}

export async function openCreatorEdit(id: string): Promise<void> {
  const pack = await fetchPack(id);
  if (!pack) {
    showToast('Quiz pack not found.');
    return;
  }
  clearCreatorTempUrls();
  markCreatorSaved();
  Editor.editingId = id;
  Editor.sourceQuizId = null;
  resetCover(pack);
  Editor.rows = rowsOf(pack);
  fillDetails(packValues(pack, false));
  renderCreatorRows();
  switchCreatorTab('details');
  updateCreatorCardPreview();
  setCreatorStatus(`✏️ Editing "${text(pack.name)}"`);
  show();
}

export async function openCreatorCopy(id: string): Promise<void> {
  const pack = await fetchPack(id);
  if (!pack) {
    showToast('Quiz pack not found.');
    return;
  }
  clearCreatorTempUrls();
  Editor.editingId = null;
  Editor.sourceQuizId = id;
  resetCover(pack);
  Editor.rows = rowsOf(pack);
  fillDetails(packValues(pack, true));
  renderCreatorRows();
  saveCreatorDraft();
  switchCreatorTab('details');
  updateCreatorCardPreview();
  setCreatorStatus(`📋 Copied "${text(pack.name)}" — click Save to save as new pack`);
  show();
}

/**
 * Reopens the editor on a draft the app kept when it was closed with unsaved work: its rows,
 * name, release version, theme and editing id; the other details come from the stored pack.
 */
export async function restoreCreatorDraft(draft: DraftRecord): Promise<void> {
  const pack = draft.editingId ? await fetchPack(draft.editingId) : null;
  clearCreatorTempUrls();
  Editor.editingId = pack ? draft.editingId : null;
  Editor.sourceQuizId = null;
  resetCover(pack);
  if (!pack) Editor.coverUrl = null;
  Editor.rows = draft.questions.map((q) => {
    const row = { ...blankRow(1), ...q } as CreatorRow;
    delete row._unsavedFile;
    delete row._tempFile;
    delete row._tempObjectUrl;
    row.options = { ...emptyOptions(), ...(q.options ?? {}) };
    return row;
  });
  fillDetails({
    ...(pack ? packValues(pack, false) : newValues()),
    name: draft.name,
    packVersion: draft.packVersion,
    theme: resolveTheme(draft.theme),
  });
  renderCreatorRows();
  saveCreatorDraft();
  switchCreatorTab('details');
  updateCreatorCardPreview();
  setCreatorStatus('● Unsaved changes — restored from your last session');
  show();
}

// ---------------------------------------------------------------------------------------------
// Preview.

let previewReturn: { tab: 'details' | 'questions'; quizName: string | null } | null = null;

function previewRow(row: CreatorRow): void {
  const index = Editor.rows.indexOf(row);
  if (index < 0) return;
  // The top bar names the pack being previewed, not the active one, until the editor is back.
  const name = byId('currentQuizName');
  previewReturn = { tab: activeCreatorTab(), quizName: name ? name.textContent : null };
  if (name) name.textContent = fieldValue('creatorQuizName').trim() || 'My Quiz Pack';
  startPreviewMode(index, row);
}

function endPreviewReturn(): { tab: 'details' | 'questions' } | null {
  const back = previewReturn;
  previewReturn = null;
  const name = byId('currentQuizName');
  if (back && name && back.quizName !== null) name.textContent = back.quizName;
  return back;
}

function onNavigated(event: Event): void {
  const name = (event as CustomEvent<{ screenName?: string }>).detail?.screenName;
  // Back from the preview: the tab it was opened from (the preview restores the scroll itself).
  if (name === 'creator' && previewReturn) {
    const back = endPreviewReturn();
    if (back && activeCreatorTab() !== back.tab) switchCreatorTab(back.tab);
  } else if (name && name !== 'question' && previewReturn) {
    endPreviewReturn();
  }
}

// ---------------------------------------------------------------------------------------------
// Wiring.

interface EditorActions {
  save(redirectToSetup: boolean): unknown;
  exportPack(): unknown;
  importCSV(event: Event): unknown;
}

export function bindEditor(actions: EditorActions): void {
  const screen = byId('creatorScreen');
  if (!screen || screen.dataset.bound === 'true') return;
  screen.dataset.bound = 'true';

  const click = (id: string, action: () => unknown) => byId(id)?.addEventListener('click', () => void action());
  click('creatorBackToStudioBtn', () => AppRouter.navigate('studioLibrary'));
  click('creatorHeaderFinalizeBtn', () => actions.save(false));
  click('creatorFinalizeQuiz', () => actions.save(false));
  click('creatorHeaderPlayBtn', () => actions.save(true));
  click('creatorHeaderExportBtn', () => actions.exportPack());
  click('creatorAddQuestion', addCreatorRow);
  click('creatorLoadCSVBtn', () => byId<HTMLInputElement>('creatorImportCSV')?.click());
  click('creatorTabDetailsBtn', () => switchCreatorTab('details'));
  click('creatorTabQuestionsBtn', () => switchCreatorTab('questions'));
  click('creatorChooseCoverBtn', openCreatorCoverPicker);
  click('creatorRemoveCoverBtn', removeCover);
  click('creatorStatusDismissBtn', () => {
    const pill = byId('creatorDraftStatus');
    if (pill) pill.hidden = true;
  });
  byId('creatorImportCSV')?.addEventListener('change', (event) => void actions.importCSV(event));
  byId('creatorCoverImageInput')?.addEventListener('change', (event) => onCoverPicked(event.target as HTMLInputElement));

  for (const id of DETAIL_IDS) {
    const control = byId(id);
    const changed = () => {
      updateCreatorCardPreview();
      saveCreatorDraft();
    };
    control?.addEventListener('input', changed);
    control?.addEventListener('change', changed);
  }

  const preview = byId('creatorCardPreviewContainer');
  preview?.addEventListener('click', (event) => {
    const target = event.target as HTMLElement | null;
    if (target?.closest('[data-play-now]')) void actions.save(true);
    else if (target?.closest('[data-cover-pick]')) openCreatorCoverPicker();
  });
  preview?.addEventListener('keydown', (event) => {
    const target = event.target as HTMLElement | null;
    if ((event.key === 'Enter' || event.key === ' ') && target?.matches('.creator-poster-cover')) {
      event.preventDefault();
      openCreatorCoverPicker();
    }
  });

  // Round choices 1 to 20 for every round field.
  if (!byId('creatorRoundChoices')) {
    const list = document.createElement('datalist');
    list.id = 'creatorRoundChoices';
    list.innerHTML = roundOptions();
    screen.append(list);
  }

  window.addEventListener('app-navigated', onNavigated);
  window.addEventListener('beforeunload', (event) => {
    if (!Editor.hasUnsavedChanges) return;
    event.preventDefault();
    event.returnValue = leaveQuestionText(STUDIO_LEAVE_QUESTION);
  });
  renderCreatorRows();
}


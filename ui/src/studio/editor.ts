// The studio editor screen: pack details, the live poster card, the question cards with their
// media pickers and tester, the cover, the opens (new, edit, copy, restored draft) and the
// one-question preview.
import { DEFAULT_THEME_ID, resolveTheme } from '../appearance/index';
import {
  adoptStagedFile, convertFileSrc, isHostPresent, leaveQuestionText, stageFileWithHost, stagedPathOf,
} from '../host/index';
import { packMediaUrl, resolveLibraryMediaUrl } from '../library/index';
import { quizStorage } from '../library/index';
import { escapeHtml, libraryRoundCount } from '../model/index';
import type { QuizPack } from '../model/index';
import { startPreviewMode, validateMediaFile } from '../presentation/index';
import { AppRouter, STUDIO_LEAVE_QUESTION, showQuorvaneConfirm, showToast } from '../shell/index';
import {
  SCALED_LONGEST_SIDE, checkFileContent, isOversizedPicture, playableAudioCheck, scaleDownPicture,
} from './media-check';
import {
  Editor, blankRow, clearCreatorTempUrls, draftQuestions, emptyOptions, forgetRowFile, markCreatorSaved,
  normalizeMediaPath, releaseCoverUrl, releaseRowUrl, removeDraft, slugify, stagedRef, writeDraftText, type CreatorRow, type DetailValues,
  type DraftRecord, type PickedFile, type StagedFileRef,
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

function draftRecord(): DraftRecord {
  const details = currentDetails();
  const cover = Editor.coverFile;
  const coverStaged = cover ? stagedRef(cover, stagedPathOf(cover)) : null;
  const stored = Editor.coverPath ?? '';
  return {
    savedAt: Date.now(),
    editingId: Editor.editingId,
    sourceQuizId: Editor.sourceQuizId,
    name: details.name.trim(),
    packVersion: details.packVersion.trim() || '1.0.0',
    theme: themeValue(),
    questions: draftQuestions(Editor.rows, stagedPathOf),
    details,
    // An embedded picture of the stored pack is too large for the draft: the restore takes the pack's.
    coverImage: cover ? '' : (stored.startsWith('data:') ? null : stored),
    coverFile: coverStaged,
    ...(cover && !coverStaged ? { coverUnsavedFile: cover.name } : {}),
  };
}

function writeDraftRecord(): boolean {
  return writeDraftText(JSON.stringify(draftRecord()));
}

/** Marks the editor changed and writes the draft record. */
export function saveCreatorDraft(): void {
  Editor.hasUnsavedChanges = true;
  Editor.changeCount++;
  setCreatorStatus(writeDraftRecord() ? '● Unsaved changes' : '⚠️ Could not save draft');
}

/** A picked file reached the staging folder: the draft names its copy from now on. */
function noteStaged(file: PickedFile): void {
  const held = Editor.coverFile === file || Editor.rows.some((row) => row._tempFile === file);
  if (held && Editor.hasUnsavedChanges) writeDraftRecord();
}

// ---------------------------------------------------------------------------------------------
// Details.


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

function currentDetails(): DetailValues {
  return {
    name: fieldValue('creatorQuizName'),
    author: fieldValue('creatorAuthor'),
    packId: fieldValue('creatorPackId'),
    packVersion: fieldValue('creatorPackVersion'),
    category: fieldValue('creatorCategory'),
    difficulty: fieldValue('creatorDifficulty'),
    audience: fieldValue('creatorAudience'),
    theme: fieldValue('creatorThemeSelect'),
    description: fieldValue('creatorDescription'),
    tags: fieldValue('creatorTags'),
  };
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
  const toolbar = byId('creatorQuestionsToolbar');
  if (toolbar) toolbar.hidden = details;
  if (details) updateCreatorCardPreview();
}

export function activeCreatorTab(): 'details' | 'questions' {
  return byId('creatorTabQuestions')?.hidden === false ? 'questions' : 'details';
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

export function updateCreatorCardPreview(): void {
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

/** Rows a question's text needs, guessed without a layout (drawing 200 cards must not measure each). */
function estimatedRows(text: unknown): number {
  if (typeof text !== 'string' || text === '') return 1;
  return Math.min(12, text.split('\n').reduce((n, line) => n + Math.max(1, Math.ceil(line.length / 90)), 0));
}

/** The question field grows with its text as it is typed. */
function growTextArea(area: HTMLTextAreaElement): void {
  area.style.height = 'auto';
  area.style.height = `${area.scrollHeight + 2}px`;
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
      <span class="creator-drag-handle" draggable="true" title="Drag to move this question" aria-hidden="true">⠿</span>
      <h3 class="creator-card-title">Question ${index + 1}</h3>
      <div class="creator-card-actions">
        <button type="button" class="creator-btn creator-btn--small creator-btn--icon" data-action="up" title="Move up" aria-label="Move up">↑</button>
        <button type="button" class="creator-btn creator-btn--small creator-btn--icon" data-action="down" title="Move down" aria-label="Move down">↓</button>
        <button type="button" class="creator-btn creator-btn--small" data-action="duplicate" title="Duplicate this question">⧉ Duplicate</button>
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
        <textarea class="creator-input creator-question-text" data-field="question" rows="${estimatedRows(row.question)}"
          placeholder="Enter the question text…">${escapeHtml(row.question ?? '')}</textarea></label>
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
  stageFileWithHost(file, file.name).then(
    () => noteStaged(file),
    (error) => console.error('A picked file could not be staged yet:', error),
  );
}

/** The path a picked file proposes: the folder of the first row that has one, else the pack's own. */
function proposeMediaPath(rows: CreatorRow[], fileName: string, packName: string): string {
  const withFolder = rows.find((r) => typeof r.media === 'string' && r.media.trim() !== '' && r.media.includes('/'));
  if (withFolder) return `${withFolder.media.slice(0, withFolder.media.lastIndexOf('/'))}/${fileName}`;
  return `media/${slugify(packName.trim()) || 'custom-pack'}/${fileName}`;
}

/** What the engine's media element says of a clip type ("", "maybe" or "probably"). */
function engineCanPlay(type: string): string {
  try {
    return document.createElement('audio').canPlayType(type);
  } catch {
    return '';
  }
}

/**
 * The pick checks: extension and size, then the bytes themselves. A picture over the size limit
 * is offered scaled down instead. Shows any refusal; answers the file to keep, or null.
 */
async function acceptPicked(file: PickedFile, kind: 'image' | 'audio', chooser: HTMLInputElement): Promise<PickedFile | null> {
  const refuse = (text: string) => {
    showToast(text);
    chooser.value = '';
    return null;
  };
  const further = kind === 'audio' ? playableAudioCheck(file, engineCanPlay) : undefined;
  const check = further === undefined ? validateMediaFile(file, kind) : further === null ? { valid: true as const } : { valid: false as const, error: further };
  if (!check.valid && kind === 'image' && isOversizedPicture(file)) {
    const contentProblem = await checkFileContent(file);
    if (contentProblem) return refuse(contentProblem);
    const yes = await showQuorvaneConfirm({
      title: 'Scale the picture down?',
      message: `${file.name} is ${(file.size / 1048576).toFixed(1)} MB, over the 5 MB limit for pictures. Use a copy scaled down `
        + `to at most ${SCALED_LONGEST_SIDE} pixels on its longest side instead? The file itself is not changed.`,
      confirmText: 'Scale down',
      cancelText: 'Cancel',
      focus: 'confirm',
    });
    if (!yes) {
      chooser.value = '';
      return null;
    }
    const scaled = await scaleDownPicture(file);
    return scaled ?? refuse(`The picture ${file.name} could not be scaled down below 5 MB.`);
  }
  const refusal = check.valid ? await checkFileContent(file) : check.error;
  return refusal ? refuse(refusal) : file;
}

async function onMediaPicked(card: HTMLElement, row: CreatorRow, chooser: HTMLInputElement): Promise<void> {
  const picked = chooser.files?.[0];
  if (!picked) return;
  const file = await acceptPicked(picked, row.type === 'music' ? 'audio' : 'image', chooser);
  if (!file) return;
  if (!Editor.rows.includes(row)) return;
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

/** The field after which Enter goes on to the next question: the card's last one for its type. */
function isLastField(row: CreatorRow, target: HTMLElement): boolean {
  const field = target.dataset.field;
  if (row.type === 'mc') return field === 'mcAnswer' || (field === 'option' && target.dataset.letter === 'D');
  if (row.type === 'image' || row.type === 'music') return field === 'media';
  return field === 'answer';
}

function buildCard(row: CreatorRow, index: number): HTMLElement {
  const card = document.createElement('article');
  card.className = 'creator-card';
  card.dataset.index = String(index);
  card.innerHTML = cardMarkup(row, index);
  const edit = (event: Event) => {
    const target = event.target as HTMLInputElement | HTMLSelectElement;
    if (!target?.dataset?.field || target.dataset.field === 'file') return;
    if (target instanceof HTMLTextAreaElement && event.type === 'input') growTextArea(target);
    onFieldEdit(card, row, target);
  };
  card.addEventListener('input', edit);
  card.addEventListener('change', (event) => {
    const target = event.target as HTMLInputElement;
    if (target?.dataset?.field === 'file') void onMediaPicked(card, row, target);
    else edit(event);
  });
  card.addEventListener('keydown', (event) => {
    const target = event.target as HTMLElement;
    if (event.key !== 'Enter' || event.shiftKey || event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return;
    if (!target.dataset?.field || !isLastField(row, target)) return;
    event.preventDefault();
    nextQuestionAfter(row);
  });
  card.addEventListener('click', (event) => {
    const action = (event.target as HTMLElement | null)?.closest<HTMLElement>('[data-action]')?.dataset.action;
    if (action === 'delete') deleteCreatorRow(row);
    else if (action === 'preview') previewRow(row);
    else if (action === 'duplicate') duplicateCreatorRow(row);
    else if (action === 'up') moveCreatorRow(row, -1);
    else if (action === 'down') moveCreatorRow(row, 1);
    else if (action === 'browse') card.querySelector<HTMLInputElement>('[data-field="file"]')?.click();
    else if (action === 'test') onTestMedia(card, row);
  });
  const handle = card.querySelector<HTMLElement>('.creator-drag-handle');
  handle?.addEventListener('dragstart', (event) => {
    dragged = row;
    card.classList.add('is-dragging');
    event.dataTransfer?.setData('text/plain', `question ${Editor.rows.indexOf(row) + 1}`);
    if (event.dataTransfer) event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer?.setDragImage(card, 24, 24);
  });
  handle?.addEventListener('dragend', () => {
    dragged = null;
    card.classList.remove('is-dragging');
    clearDropMarks();
  });
  card.addEventListener('dragover', (event) => {
    if (!dragged || dragged === row) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
    const after = dropsAfter(card, event.clientY);
    clearDropMarks();
    card.classList.add(after ? 'is-drop-after' : 'is-drop-before');
  });
  card.addEventListener('drop', (event) => {
    if (!dragged || dragged === row) return;
    event.preventDefault();
    const after = dropsAfter(card, event.clientY);
    clearDropMarks();
    const moving = dragged;
    dragged = null;
    moveCreatorRowTo(moving, row, after);
  });
  cardOf.set(row, card);
  return card;
}

// ---------------------------------------------------------------------------------------------
// The card list. Each change touches only the cards it changes (and the numbers of the cards
// after them); opening a long pack draws the first screenful at once and the rest in slices
// between input events.

const cardOf = new WeakMap<CreatorRow, HTMLElement>();
const FIRST_SCREEN = 8;
const SLICE_MS = 8;
let pendingFrom: number | null = null;
let pendingTimer: ReturnType<typeof setTimeout> | null = null;
let dragged: CreatorRow | null = null;

function questionList(): HTMLElement | null {
  return byId('creatorQuestionList');
}

function dropsAfter(card: HTMLElement, y: number): boolean {
  const box = card.getBoundingClientRect();
  return y > box.top + box.height / 2;
}

function clearDropMarks(): void {
  questionList()?.querySelectorAll('.is-drop-before, .is-drop-after')
    .forEach((el) => el.classList.remove('is-drop-before', 'is-drop-after'));
}

function cancelPendingRows(): void {
  if (pendingTimer !== null) clearTimeout(pendingTimer);
  pendingTimer = null;
  pendingFrom = null;
  sliceRun++;
}

// One slice after each painted frame, so the first screenful shows at once and input runs in
// between; a timer stands in where no frame comes (a hidden window).
let sliceRun = 0;
function scheduleSlice(): void {
  const run = ++sliceRun;
  const go = () => {
    if (run !== sliceRun) return;
    sliceRun++;
    if (pendingTimer !== null) clearTimeout(pendingTimer);
    drawPendingSlice();
  };
  requestAnimationFrame(() => setTimeout(go, 0));
  pendingTimer = setTimeout(go, 100);
}

function appendCards(list: HTMLElement, from: number, to: number): void {
  const cards = document.createDocumentFragment();
  for (let i = from; i < to; i++) cards.append(buildCard(Editor.rows[i]!, i));
  list.append(cards);
}

function drawPendingSlice(): void {
  pendingTimer = null;
  const list = questionList();
  if (pendingFrom === null || !list) return;
  const start = performance.now();
  let next = pendingFrom;
  while (next < Editor.rows.length && performance.now() - start < SLICE_MS) {
    appendCards(list, next, next + 1);
    next++;
  }
  if (next < Editor.rows.length) {
    pendingFrom = next;
    scheduleSlice();
  } else {
    pendingFrom = null;
    markEnds();
  }
}

/** Draws whatever cards a long open has not drawn yet, before anything changes the list. */
function flushCreatorRows(): void {
  const list = questionList();
  if (pendingFrom === null || !list) return;
  const from = pendingFrom;
  cancelPendingRows();
  appendCards(list, from, Editor.rows.length);
  markEnds();
}


function emptyLine(): HTMLElement {
  const line = document.createElement('p');
  line.className = 'creator-empty-line';
  line.textContent = 'No questions yet. Click ➕ Add Question to get started.';
  return line;
}

/** The first and last cards cannot move further up or down. */
function markEnds(): void {
  const rows = Editor.rows;
  for (const row of [rows[0], rows[1], rows[rows.length - 2], rows[rows.length - 1]]) {
    const card = row ? cardOf.get(row) : undefined;
    if (!card) continue;
    const index = rows.indexOf(row!);
    const up = card.querySelector<HTMLButtonElement>('[data-action="up"]');
    const down = card.querySelector<HTMLButtonElement>('[data-action="down"]');
    if (up) up.disabled = index === 0;
    if (down) down.disabled = index === rows.length - 1;
  }
}

/** Gives the cards from `from` to `to` (inclusive) their positions and headings again. */
function renumber(from: number, to = Editor.rows.length - 1): void {
  for (let i = Math.max(0, from); i <= Math.min(to, Editor.rows.length - 1); i++) {
    const card = cardOf.get(Editor.rows[i]!);
    if (!card || !card.isConnected) continue;
    card.dataset.index = String(i);
    const title = card.querySelector('.creator-card-title');
    if (title) title.textContent = `Question ${i + 1}`;
  }
  markEnds();
}

export function renderCreatorRows(): void {
  cancelPendingRows();
  updateCreatorCardPreview();
  const list = questionList();
  if (!list) return;
  list.replaceChildren();
  if (!Editor.rows.length) {
    list.append(emptyLine());
    return;
  }
  const first = Math.min(Editor.rows.length, FIRST_SCREEN);
  appendCards(list, 0, first);
  if (first < Editor.rows.length) {
    pendingFrom = first;
    scheduleSlice();
  }
  markEnds();
}

function cardAt(index: number): HTMLElement | null {
  const row = Editor.rows[index];
  return row ? cardOf.get(row) ?? null : null;
}

/** Shows a row's media path in its card without drawing the card again. */
export function setCreatorRowMediaField(index: number, media: string): void {
  const input = cardAt(index)?.querySelector<HTMLInputElement>('[data-field="media"]');
  if (input) input.value = media;
}

export function scrollToCreatorRow(index: number): void {
  flushCreatorRows();
  const card = cardAt(index);
  if (card && typeof card.scrollIntoView === 'function') card.scrollIntoView({ behavior: 'smooth', block: 'center' });
}

function focusQuestion(row: CreatorRow): void {
  const card = cardOf.get(row);
  const field = card?.querySelector<HTMLElement>('[data-field="question"]');
  if (!card || !field) return;
  // A card out of view is not laid out (content-visibility); focusing a field inside it would
  // lose the caret once it is drawn. It is drawn first, and stays so while it has the focus.
  card.style.contentVisibility = 'visible';
  card.getBoundingClientRect();
  card.addEventListener('focusout', (event) => {
    if (!card.contains(event.relatedTarget as Node | null)) card.style.removeProperty('content-visibility');
  });
  field.focus({ preventScroll: true });
  if (typeof card.scrollIntoView === 'function') card.scrollIntoView({ behavior: 'smooth', block: 'center' });
}

/** Puts a new row at `index` with its card, and says the rows changed. */
function insertRow(row: CreatorRow, index: number): void {
  flushCreatorRows();
  const list = questionList();
  Editor.rows.splice(index, 0, row);
  if (list) {
    if (Editor.rows.length === 1) list.replaceChildren();
    const next = Editor.rows[index + 1];
    const before = next ? cardOf.get(next) ?? null : null;
    list.insertBefore(buildCard(row, index), before);
    renumber(index);
  }
  updateCreatorCardPreview();
  saveCreatorDraft();
}

function addCreatorRow(): void {
  const last = Editor.rows[Editor.rows.length - 1];
  const row = blankRow(last ? last.round : 1);
  insertRow(row, Editor.rows.length);
  focusQuestion(row);
}

/** Enter in a card's last field: on to the next card's question, or a new question after the last. */
function nextQuestionAfter(row: CreatorRow): void {
  const index = Editor.rows.indexOf(row);
  const next = Editor.rows[index + 1];
  if (next) {
    flushCreatorRows();
    focusQuestion(next);
    return;
  }
  const added = blankRow(row.round);
  insertRow(added, index + 1);
  focusQuestion(added);
}

/** A copy of the question right after it, with its own preview address for a picked file. */
function duplicateCreatorRow(row: CreatorRow): void {
  const index = Editor.rows.indexOf(row);
  if (index < 0) return;
  const { _tempObjectUrl: _url, ...fields } = row;
  const copy = { ...fields, options: { ...(row.options ?? emptyOptions()) } } as CreatorRow;
  if (copy._tempFile) copy._tempObjectUrl = URL.createObjectURL(copy._tempFile);
  insertRow(copy, index + 1);
  focusQuestion(copy);
}

function moveCreatorRow(row: CreatorRow, step: -1 | 1): void {
  const index = Editor.rows.indexOf(row);
  const other = Editor.rows[index + step];
  if (index < 0 || !other) return;
  moveCreatorRowTo(row, other, step > 0);
  cardOf.get(row)?.querySelector<HTMLElement>(`[data-action="${step < 0 ? 'up' : 'down'}"]:not(:disabled)`)?.focus();
}

/** Moves a question before or after another; it keeps every field, its round included. */
function moveCreatorRowTo(row: CreatorRow, target: CreatorRow, after: boolean): void {
  flushCreatorRows();
  const from = Editor.rows.indexOf(row);
  if (from < 0 || row === target) return;
  Editor.rows.splice(from, 1);
  const at = Editor.rows.indexOf(target) + (after ? 1 : 0);
  Editor.rows.splice(at, 0, row);
  const card = cardOf.get(row);
  const list = questionList();
  if (card && list) {
    const next = Editor.rows[at + 1];
    list.insertBefore(card, next ? cardOf.get(next) ?? null : null);
  }
  renumber(Math.min(from, at), Math.max(from, at));
  saveCreatorDraft();
}

function deleteCreatorRow(row: CreatorRow): void {
  flushCreatorRows();
  const index = Editor.rows.indexOf(row);
  if (index < 0) return;
  releaseRowUrl(row);
  forgetRowFile(row);
  Editor.rows.splice(index, 1);
  cardOf.get(row)?.remove();
  const list = questionList();
  if (list && !Editor.rows.length) list.replaceChildren(emptyLine());
  renumber(index);
  updateCreatorCardPreview();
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

interface MediaTestPanel {
  overlay: HTMLDivElement;
  body: HTMLDivElement;
  close: HTMLButtonElement;
}

function mediaTestPanel(title: string): MediaTestPanel {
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
  return { overlay, body, close };
}

function mediaTestFailure(message: string): HTMLParagraphElement {
  const line = document.createElement('p');
  line.className = 'media-test-error';
  line.textContent = message;
  return line;
}

function showTestPicture(body: HTMLElement, source: string, title: string, allowed: boolean): void {
  const failure = `❌ Unable to load image: ${source}`;
  if (!allowed) {
    body.append(mediaTestFailure(failure));
    return;
  }
  const img = document.createElement('img');
  img.className = 'media-test-image';
  img.alt = title;
  img.addEventListener('error', () => img.replaceWith(mediaTestFailure(failure)), { once: true });
  img.src = source;
  body.append(img);
}

/** Plays the clip in the panel; the answer stops it and lets its fetched copy go. */
function playTestClip(panel: MediaTestPanel, source: string, allowed: boolean): () => void {
  const line = document.createElement('p');
  line.className = 'media-test-line';
  line.textContent = '🔊 Playing audio clip...';
  const player = document.createElement('audio');
  player.controls = true;
  player.className = 'media-test-audio';
  panel.body.append(line, player);
  let blobUrl: string | null = null;
  const fail = () => {
    if (!panel.overlay.isConnected) return;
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
      if (!panel.overlay.isConnected) {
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
  return () => {
    player.pause();
    player.removeAttribute('src');
    player.load();
    if (blobUrl) URL.revokeObjectURL(blobUrl);
  };
}

function openMediaTestDialog(kind: 'image' | 'music', rawSource: string, title: string): void {
  closeOpenDialog?.();
  const source = sourceForDialog(rawSource);
  const panel = mediaTestPanel(title);
  // The one rule for pack media: an address outside the pack fails here, unrequested.
  const allowed = packMediaUrl(source, kind === 'image' ? 'picture' : 'audio') !== null;
  let stopClip: (() => void) | null = null;
  if (kind === 'image') showTestPicture(panel.body, source, title, allowed);
  else stopClip = playTestClip(panel, source, allowed);

  const finish = () => {
    if (closeOpenDialog !== finish) return;
    closeOpenDialog = null;
    stopClip?.();
    panel.overlay.remove();
  };
  closeOpenDialog = finish;
  panel.close.addEventListener('click', finish);
  panel.overlay.addEventListener('click', (event) => {
    if (event.target === panel.overlay) finish();
  });
  document.body.append(panel.overlay);
  panel.close.focus();
}

// ---------------------------------------------------------------------------------------------
// Cover.

export function openCreatorCoverPicker(): void {
  const chooser = byId<HTMLInputElement>('creatorCoverImageInput');
  if (!chooser) return;
  chooser.value = '';
  chooser.click();
}

async function onCoverPicked(chooser: HTMLInputElement): Promise<void> {
  const picked = chooser.files?.[0];
  if (!picked) return;
  const file = await acceptPicked(picked, 'image', chooser);
  if (!file) return;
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

/** A file staged in an earlier run, read back from the staging folder; null when it is gone. */
async function fileFromStaged(ref: StagedFileRef): Promise<PickedFile | null> {
  if (!isHostPresent()) return null;
  try {
    const response = await fetch(convertFileSrc(ref.path));
    if (!response.ok) return null;
    const file = new File([await response.blob()], ref.name, { type: ref.type });
    adoptStagedFile(file, ref.path);
    return file;
  } catch (error) {
    console.error('A staged file could not be read back:', error);
    return null;
  }
}

function restoredStatus(lost: number): string {
  const base = '● Unsaved changes — restored from your last session';
  if (!lost) return base;
  return `${base}; ${plural(lost, 'picked media file')} could not come back: pick ${lost === 1 ? 'it' : 'them'} again.`;
}

/**
 * Reopens the editor on the draft the app kept when it was closed or stopped with unsaved work:
 * every detail field, the rows, the cover and the picked files the host had staged.
 */
export async function restoreCreatorDraft(draft: DraftRecord): Promise<void> {
  const pack = draft.editingId ? await fetchPack(draft.editingId) : null;
  const source = !pack && draft.sourceQuizId ? await fetchPack(draft.sourceQuizId) : null;
  const files = await Promise.all(draft.questions.map((q) => (q._stagedFile ? fileFromStaged(q._stagedFile) : null)));
  const coverFile = draft.coverFile ? await fileFromStaged(draft.coverFile) : null;
  let lost = 0;

  clearCreatorTempUrls();
  Editor.editingId = pack ? draft.editingId : null;
  Editor.sourceQuizId = source ? draft.sourceQuizId ?? null : null;
  resetCover(pack ?? source);
  if (coverFile) {
    Editor.coverFile = coverFile;
    Editor.coverUrl = URL.createObjectURL(coverFile);
    Editor.coverPath = null;
  } else if (draft.coverImage !== null && draft.coverImage !== undefined) {
    // null: the stored pack's own embedded cover, which resetCover has taken already.
    const owner = Editor.editingId ?? Editor.sourceQuizId;
    Editor.coverPath = draft.coverImage || null;
    Editor.coverUrl = draft.coverImage && owner && isHostPresent() && draft.coverImage.startsWith('media/')
      ? resolveLibraryMediaUrl(owner, draft.coverImage) : (draft.coverImage || null);
    if (draft.coverFile || draft.coverUnsavedFile) lost++;
  }
  Editor.rows = draft.questions.map((q, index) => {
    const row = { ...blankRow(1), ...q } as CreatorRow;
    if (row._unsavedFile !== undefined) lost++;
    delete row._unsavedFile;
    delete row._stagedFile;
    delete row._tempFile;
    delete row._tempObjectUrl;
    row.options = { ...emptyOptions(), ...(q.options ?? {}) };
    const file = files[index];
    if (file) {
      row._tempFile = file;
      row._tempObjectUrl = URL.createObjectURL(file);
    } else if (q._stagedFile) {
      lost++;
    }
    return row;
  });
  fillDetails({
    ...(pack ? packValues(pack, false) : source ? packValues(source, true) : newValues()),
    ...(draft.details ?? {}),
    name: draft.name,
    packVersion: draft.packVersion,
    theme: resolveTheme(draft.theme),
  });
  renderCreatorRows();
  saveCreatorDraft();
  switchCreatorTab('details');
  updateCreatorCardPreview();
  setCreatorStatus(restoredStatus(lost));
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

/** What the page-leave question says while the editor has unsaved work. */
function leaveMessage(): string {
  const name = fieldValue('creatorQuizName').trim() || 'My Quiz Pack';
  return `Your unsaved changes to "${name}" (${plural(Editor.rows.length, 'question')}) will be lost.`;
}

// ---------------------------------------------------------------------------------------------
// Wiring.

interface EditorActions {
  save(redirectToSetup: boolean): unknown;
  exportPack(): unknown;
  importCSV(event: Event): unknown;
  exportCSV(): unknown;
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
  click('creatorExportCSVBtn', () => actions.exportCSV());
  // Ctrl+S (Cmd+S) saves while the editor is on screen and no dialog is asking.
  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || event.key.toLowerCase() !== 's') return;
    if (document.body.dataset.activeScreen !== 'creator' || screen.hidden) return;
    event.preventDefault();
    if (byId('confirmationModalOverlay')?.hidden === false || byId('mediaPreviewModal')) return;
    void actions.save(false);
  });
  click('creatorTabDetailsBtn', () => switchCreatorTab('details'));
  click('creatorTabQuestionsBtn', () => switchCreatorTab('questions'));
  click('creatorChooseCoverBtn', openCreatorCoverPicker);
  click('creatorRemoveCoverBtn', removeCover);
  click('creatorStatusDismissBtn', () => {
    const pill = byId('creatorDraftStatus');
    if (pill) pill.hidden = true;
  });
  byId('creatorImportCSV')?.addEventListener('change', (event) => void actions.importCSV(event));
  byId('creatorCoverImageInput')?.addEventListener('change', (event) => void onCoverPicked(event.target as HTMLInputElement));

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
    // The host's page-leave dialog asks this: its title, what leaving would lose, and its labels.
    event.returnValue = leaveQuestionText({ ...STUDIO_LEAVE_QUESTION, message: leaveMessage() });
  });
  renderCreatorRows();
}


// Poster cards for the three grids. Every pack text is set as plain text or through escapeHtml.
import { getCoverArtUrl } from '../library/index';
import { escapeHtml } from '../model/index';
import {
  DELETE_TOOLTIPS, KIND_LABELS, countLine, displayName, isStudioEditable, packKind, type CardEntry,
} from './pack-info';

interface LibraryCardActions {
  play(entry: CardEntry): void;
  toggleFavorite(entry: CardEntry): void;
  remove(entry: CardEntry): void;
  /** The catalogue offers a newer version of this official pack: go where it is installed. */
  showUpdate?(entry: CardEntry): void;
}

interface StudioCardActions {
  play(entry: CardEntry): void;
  edit(entry: CardEntry): void;
  copy(entry: CardEntry): void;
  remove(entry: CardEntry): void;
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function button(className: string, label: string, tooltip: string, onClick: () => void): HTMLButtonElement {
  const b = el('button', className, label);
  b.type = 'button';
  b.title = tooltip;
  b.setAttribute('aria-label', tooltip);
  b.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick();
  });
  return b;
}

function cover(entry: CardEntry): HTMLElement {
  const box = el('div', 'pack-card-cover');
  const url = getCoverArtUrl(entry);
  if (url) {
    const img = el('img', 'pack-card-cover-img');
    img.src = url;
    img.alt = displayName(entry);
    img.loading = 'lazy';
    img.decoding = 'async';
    box.append(img);
  } else {
    box.classList.add('pack-card-cover--empty');
  }
  const badges = el('div', 'pack-card-badges');
  if (typeof entry.category === 'string' && entry.category) {
    badges.append(el('span', 'pack-badge pack-badge-category', `🌐 ${entry.category}`));
  }
  if (typeof entry.difficulty === 'string' && entry.difficulty) {
    badges.append(el('span', 'pack-badge pack-badge-difficulty', `📶 ${entry.difficulty}`));
  }
  if (badges.childElementCount) box.append(badges);
  return box;
}

function body(entry: CardEntry): HTMLElement {
  const box = el('div', 'pack-card-body');
  const row = el('div', 'pack-card-title-row');
  const name = displayName(entry);
  const title = el('h3', 'pack-card-title', name);
  title.title = name;
  row.append(title);
  if (packKind(entry) !== 'custom') {
    const logo = el('img', 'pack-card-logo');
    logo.src = 'assets/logo-dark.png';
    logo.alt = 'Quorvane';
    row.append(logo);
  }
  const description = typeof entry.description === 'string' && entry.description
    ? entry.description : 'No description provided.';
  const desc = el('p', 'pack-card-desc', description);
  desc.title = description;
  box.append(row, desc);
  return box;
}

function meta(entry: CardEntry): HTMLElement {
  const bar = el('div', 'pack-card-meta');
  bar.append(el('span', 'pack-card-count', countLine(entry)), el('span', 'pack-card-kind', `👥 ${KIND_LABELS[packKind(entry)]}`));
  return bar;
}

function deleteButton(entry: CardEntry, remove: (entry: CardEntry) => void): HTMLButtonElement | null {
  const tooltip = DELETE_TOOLTIPS[packKind(entry)];
  return tooltip ? button('pack-btn pack-delete-btn', '🗑️', tooltip, () => remove(entry)) : null;
}

function shell(entry: CardEntry, studio: boolean): HTMLElement {
  const card = el('article', studio ? 'pack-card pack-card--studio' : 'pack-card');
  card.dataset.packId = entry.id;
  card.dataset.packKind = packKind(entry);
  card.tabIndex = 0;
  card.setAttribute('aria-label', displayName(entry));
  card.append(cover(entry), body(entry), meta(entry));
  return card;
}

/** A click or Enter on the card itself (not on one of its buttons). */
function onCardActivate(card: HTMLElement, action: () => void): void {
  card.addEventListener('click', (event) => {
    if ((event.target as Element | null)?.closest('button')) return;
    action();
  });
  card.addEventListener('keydown', (event) => {
    if (event.target !== card || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    action();
  });
}

/** `updateVersion`: the newer version the catalogue offers for this pack, or null. */
export function buildLibraryCard(entry: CardEntry, actions: LibraryCardActions,
  updateVersion: string | null = null): HTMLElement {
  const card = shell(entry, false);
  if (updateVersion) {
    card.dataset.updateVersion = updateVersion;
    const mark = button('pack-badge pack-badge-update', `⬆️ Update to ${updateVersion}`,
      `Version ${updateVersion} of ${displayName(entry)} is available`, () => actions.showUpdate?.(entry));
    card.querySelector('.pack-card-cover')?.append(mark);
  }
  const bar = el('div', 'pack-card-actions');
  const right = el('div', 'pack-card-actions-right');
  const remove = deleteButton(entry, actions.remove);
  if (remove) right.append(remove);
  const favourite = button(`pack-btn pack-fav-btn${entry.isFavorite ? ' is-favorite' : ''}`,
    entry.isFavorite ? '★' : '☆', 'Toggle Favorite', () => actions.toggleFavorite(entry));
  favourite.setAttribute('aria-pressed', entry.isFavorite ? 'true' : 'false');
  right.append(favourite);
  bar.append(button('pack-play-btn', 'Play Now', 'Play Quiz', () => actions.play(entry)), right);
  card.append(bar);
  onCardActivate(card, () => actions.play(entry));
  return card;
}

export function buildStudioCard(entry: CardEntry, actions: StudioCardActions, options: { showId?: boolean } = {}): HTMLElement {
  const card = shell(entry, true);
  // Two packs of one name are told apart by their ids.
  if (options.showId) card.querySelector('.pack-card-body')?.append(el('p', 'pack-card-id', `ID: ${entry.id}`));
  const editable = isStudioEditable(entry);
  const bar = el('div', 'pack-card-actions');
  bar.append(button('pack-play-btn', 'Play', 'Play Quiz', () => actions.play(entry)));
  if (editable) {
    bar.append(
      button('pack-btn pack-copy-btn', '📋 Copy', 'Copy / Duplicate Pack', () => actions.copy(entry)),
      button('pack-btn pack-edit-btn', '✏️ Edit', 'Edit Pack', () => actions.edit(entry)),
    );
  }
  const remove = deleteButton(entry, actions.remove);
  if (remove) bar.append(remove);
  card.append(bar);
  onCardActivate(card, () => (editable ? actions.edit(entry) : actions.play(entry)));
  return card;
}

/** One full-width line in place of the cards (empty library or a failed listing). */
export function gridLine(grid: HTMLElement, text: string, isError: boolean): void {
  grid.innerHTML = `<p class="grid-line${isError ? ' grid-line--error' : ''}">${escapeHtml(text)}</p>`;
}

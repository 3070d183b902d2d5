// The final leaderboard: podium of the three top ranks, the lower places and the tiebreak banner.
import { listedRounds } from '../flow/state';
import { scoreTable, teamList } from './state';

interface Standing {
  name: string;
  scores: (number | undefined)[];
  total: number;
  rank: number;
}

/**
 * Indices of the rounds a score list holds a score for, in order. A list's length is its highest
 * round, so the holes are never walked (a round numbered in millions costs one entry).
 */
export function scoredRounds(scores: readonly (number | undefined)[]): number[] {
  const out: number[] = [];
  for (const key of Object.keys(scores)) {
    const i = Number(key);
    if (Number.isInteger(i) && i >= 0 && typeof scores[i] === 'number') out.push(i);
  }
  return out.sort((a, b) => a - b);
}

/** Totals, a stable sort (ties keep the list order) and rank = 1 + teams strictly higher. */
export function computeStandings(names: readonly string[],
  scores: Readonly<Record<string, readonly (number | undefined)[] | undefined>>): Standing[] {
  const rows = names.map((name) => {
    const own = Object.prototype.hasOwnProperty.call(scores, name) ? scores[name] : undefined;
    const list: (number | undefined)[] = [];
    let total = 0;
    if (Array.isArray(own)) {
      for (const i of scoredRounds(own)) {
        const s = own[i] as number;
        list[i] = s;
        if (Number.isFinite(s)) total += s;
      }
    }
    return { name, scores: list, total, rank: 0 };
  });
  // Array.prototype.sort is stable, so equal totals keep the order of the list of teams.
  rows.sort((a, b) => b.total - a.total);
  for (const row of rows) row.rank = 1 + rows.filter((other) => other.total > row.total).length;
  return rows;
}

/**
 * Badge texts from round 1 to the team's last scored round; "–" for a round it skipped. `listed`
 * names the rounds the summaries show one by one (a long run of empty rounds has no badges).
 */
export function roundBadges(scores: readonly (number | undefined)[], listed: readonly number[] = listedRounds()): string[] {
  const scored = scoredRounds(scores);
  if (scored.length === 0) return [];
  const last = scored[scored.length - 1];
  const rounds = new Set(scored);
  for (const r of listed) if (r <= last) rounds.add(r);
  return [...rounds].sort((a, b) => a - b).map((i) => {
    const s = scores[i];
    return `R${i + 1}: ${typeof s === 'number' ? s : '–'}`;
  });
}

const MEDALS: Record<number, string> = { 1: '🥇', 2: '🥈', 3: '🥉' };

function badgeStrip(scores: readonly (number | undefined)[], listed: readonly number[]): HTMLElement {
  const strip = document.createElement('div');
  strip.className = 'round-badges';
  for (const text of roundBadges(scores, listed)) {
    const badge = document.createElement('span');
    badge.className = 'round-badge';
    badge.textContent = text;
    strip.append(badge);
  }
  return strip;
}

function totalBlock(total: number, className: string): HTMLElement {
  const block = document.createElement('div');
  block.className = className;
  block.append(String(total));
  const pts = document.createElement('small');
  pts.textContent = 'pts';
  block.append(' ', pts);
  return block;
}

/** Long names (up to 30 characters) step down in size so a podium card shows them whole. */
function podiumNameSize(names: readonly string[]): '' | 'long' | 'longer' {
  const longest = Math.max(0, ...names.map((n) => Array.from(n).length));
  if (longest > 22) return 'longer';
  if (longest > 14) return 'long';
  return '';
}

const ORDINALS: Record<number, string> = { 1: '1st', 2: '2nd', 3: '3rd' };

/**
 * One podium place. Tied teams stand on it one per line, each still and with its own round
 * scores, under the shared place ("=2nd"); the total they share is shown once.
 */
function podiumCard(rank: number, holders: Standing[], listed: readonly number[]): HTMLElement {
  const card = document.createElement('div');
  card.className = `leaderboard-row rank-${rank} podium-card`;
  if (holders.length === 0) {
    // Keeps the podium's shape when a tie leaves this place empty.
    card.classList.add('podium-empty');
    card.setAttribute('aria-hidden', 'true');
    return card;
  }
  const medal = document.createElement('div');
  medal.className = 'podium-medal';
  medal.textContent = MEDALS[rank] ?? '';
  const place = document.createElement('div');
  place.className = 'podium-place';
  place.textContent = `${holders.length > 1 ? '=' : ''}${ORDINALS[rank] ?? `#${rank}`}`;
  const head = document.createElement('div');
  head.className = 'podium-head';
  head.append(medal, place);
  const entries = document.createElement('div');
  entries.className = 'podium-names';
  const size = podiumNameSize(holders.map((h) => h.name));
  if (size) entries.classList.add(`podium-names--${size}`);
  if (holders.length > 1) entries.classList.add('podium-names--tied');
  if (holders.length > 3) entries.classList.add('podium-names--many');
  for (const holder of holders) {
    const entry = document.createElement('div');
    entry.className = 'podium-entry';
    const name = document.createElement('div');
    name.className = 'podium-name';
    name.textContent = holder.name;
    name.title = holder.name;
    entry.append(name, badgeStrip(holder.scores, listed));
    entries.append(entry);
  }
  card.append(head, entries, totalBlock(holders[0].total, 'podium-total'));
  return card;
}

function lowerRow(s: Standing, listed: readonly number[]): HTMLElement {
  const row = document.createElement('div');
  row.className = `leaderboard-row rank-${s.rank}`;
  const rank = document.createElement('span');
  rank.className = 'lb-rank';
  rank.textContent = `#${s.rank}`;
  const name = document.createElement('span');
  name.className = 'lb-name';
  if (Array.from(s.name).length > 18) name.classList.add('lb-name--long');
  name.textContent = s.name;
  name.title = s.name;
  row.append(rank, name, badgeStrip(s.scores, listed), totalBlock(s.total, 'lb-total'));
  return row;
}

/**
 * Columns of the lower places: every row stays on screen (no scrolling list), so a long field
 * takes more, smaller columns.
 */
function lowerPlacesColumns(count: number): number {
  return count > 10 ? 3 : 2;
}

export function buildLeaderboard(): void {
  const standings = computeStandings(teamList(), scoreTable());
  const listed = listedRounds();
  const podium = document.getElementById('leaderboardList');
  if (podium) {
    podium.replaceChildren();
    for (const rank of [1, 2, 3]) podium.append(podiumCard(rank, standings.filter((s) => s.rank === rank), listed));
    let grid = podium.parentElement?.querySelector<HTMLElement>('.leaderboard-grid') ?? null;
    if (!grid) {
      grid = document.createElement('div');
      grid.className = 'leaderboard-grid';
      grid.setAttribute('aria-label', 'Other places');
    }
    if (podium.nextElementSibling !== grid) podium.after(grid);
    const lower = standings.filter((s) => s.rank > 3);
    grid.replaceChildren(...lower.map((s) => lowerRow(s, listed)));
    const columns = lowerPlacesColumns(lower.length);
    grid.dataset.columns = String(columns);
    grid.style.setProperty('--lb-columns', String(columns));
    grid.style.setProperty('--lb-rows', String(Math.max(1, Math.ceil(lower.length / columns))));
    // A long field (or a crowded podium) leaves out the trophy and lowers the podium to make room.
    const crowded = lower.length > 4 || standings.filter((s) => s.rank <= 3).length > 4;
    podium.closest('.final-panel')?.classList.toggle('final-panel--dense', crowded);
  }
  const banner = document.getElementById('tiebreakBanner');
  if (banner) {
    const top = standings.length ? standings[0].total : 0;
    banner.hidden = standings.filter((s) => s.total === top).length < 2;
  }
}

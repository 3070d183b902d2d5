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
  const window_ = document.createElement('div');
  window_.className = 'podium-names';
  const track = document.createElement('div');
  track.className = 'podium-names-track';
  const names = holders.map((h) => h.name);
  const size = podiumNameSize(names);
  if (size) window_.classList.add(`podium-names--${size}`);
  // Several names scroll as two copies so the loop wraps without a jump.
  const lines = names.length > 1 ? [...names, ...names] : names;
  if (names.length > 1) {
    track.classList.add('scrolling');
    track.style.setProperty('--podium-lines', String(lines.length));
    window_.setAttribute('aria-label', names.join(', '));
  }
  lines.forEach((name, i) => {
    const line = document.createElement('div');
    line.className = 'podium-name';
    line.textContent = name;
    if (i >= names.length) line.setAttribute('aria-hidden', 'true');
    track.append(line);
  });
  window_.append(track);
  card.append(medal, window_, badgeStrip(holders[0].scores, listed), totalBlock(holders[0].total, 'podium-total'));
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
  name.textContent = s.name;
  name.title = s.name;
  row.append(rank, name, badgeStrip(s.scores, listed), totalBlock(s.total, 'lb-total'));
  return row;
}

let scrollDelay: ReturnType<typeof setTimeout> | undefined;
let scrollTick: ReturnType<typeof setInterval> | undefined;

function stopAutoScroll(): void {
  if (scrollDelay !== undefined) clearTimeout(scrollDelay);
  if (scrollTick !== undefined) clearInterval(scrollTick);
  scrollDelay = undefined;
  scrollTick = undefined;
}

function isDisplayed(node: HTMLElement): boolean {
  return node.isConnected && node.getClientRects().length > 0;
}

/** After 3 s, a list taller than its box creeps down 0.5 px every 30 ms, wrapping to the top. */
function startAutoScroll(grid: HTMLElement): void {
  stopAutoScroll();
  scrollDelay = setTimeout(() => {
    scrollDelay = undefined;
    if (!isDisplayed(grid) || grid.scrollHeight <= grid.clientHeight) return;
    let position = 0;
    grid.scrollTop = 0;
    scrollTick = setInterval(() => {
      if (!isDisplayed(grid)) {
        stopAutoScroll();
        return;
      }
      const bottom = grid.scrollHeight - grid.clientHeight;
      position += 0.5;
      if (position > bottom) position = 0;
      grid.scrollTop = position;
    }, 30);
  }, 3000);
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
    grid.replaceChildren(...standings.filter((s) => s.rank > 3).map((s) => lowerRow(s, listed)));
    grid.scrollTop = 0;
    startAutoScroll(grid);
  }
  const banner = document.getElementById('tiebreakBanner');
  if (banner) {
    const top = standings.length ? standings[0].total : 0;
    banner.hidden = standings.filter((s) => s.total === top).length < 2;
  }
}

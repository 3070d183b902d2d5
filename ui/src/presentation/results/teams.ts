// The list of teams: unique by exact name, kept in Web Storage, edited on the setup screen.
import { nightChanged } from '../flow/changes';
import { scoreTable, teamList, toast } from './state';

const TEAMS_KEY = 'triviaNight.teams';

/**
 * How another area takes part in the list without this one knowing it: teams that joined on a
 * phone are marked on their chip, and the removal of any team is told.
 */
export const teamHooks: {
  /** A short mark and its description for a team's chip, or null for a team typed here. */
  mark?: (name: string) => { text: string; title: string; rename?: (chip: HTMLElement) => void } | null;
  removed?: (names: string[]) => void;
} = {};


function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** Parses the stored value; anything but a JSON array gives no teams. */
export function parseStoredTeams(raw: string | null): string[] {
  if (raw == null) return [];
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const item of value) {
    // A hand-edited store may hold numbers or repeats; keep the list usable and unique.
    if (item == null || typeof item === 'object') continue;
    const name = String(item).trim();
    if (name && !out.includes(name)) out.push(name);
  }
  return out;
}

export function loadTeams(): void {
  let raw: string | null = null;
  try {
    raw = storage()?.getItem(TEAMS_KEY) ?? null;
  } catch {
    raw = null;
  }
  const list = teamList();
  list.splice(0, list.length, ...parseStoredTeams(raw));
}

export function saveTeams(): void {
  try {
    storage()?.setItem(TEAMS_KEY, JSON.stringify(teamList()));
  } catch {
    // Storage full or refused: the list lasts until the application closes.
  }
  nightChanged();
}

function byId<T extends HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

export function renderTeamChips(): void {
  const list = byId('teamList');
  if (list) {
    list.replaceChildren();
    teamList().forEach((name, index) => {
      const chip = document.createElement('span');
      chip.className = 'team-chip';
      const label = document.createElement('span');
      label.className = 'team-chip-name';
      label.textContent = name;
      const mark = teamHooks.mark?.(name);
      if (mark) {
        const badge = document.createElement('span');
        badge.className = 'team-chip-phone';
        badge.textContent = mark.text;
        badge.title = mark.title;
        chip.append(badge);
        chip.classList.add('team-chip--phone');
      }
      const rename = mark?.rename;
      const edit = rename ? document.createElement('button') : null;
      if (edit && rename) {
        edit.type = 'button';
        edit.className = 'team-chip-rename';
        edit.textContent = '✏️';
        edit.title = 'Rename';
        edit.setAttribute('aria-label', `Rename ${name}`);
        edit.addEventListener('click', () => rename(chip));
      }
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'team-chip-remove';
      remove.textContent = '×';
      remove.title = 'Remove';
      remove.setAttribute('aria-label', `Remove ${name}`);
      remove.addEventListener('click', () => removeTeam(index));
      chip.append(label, ...(edit ? [edit] : []), remove);
      list.append(chip);
    });
  }
  const note = byId('teamCountNote');
  if (note) {
    const n = teamList().length;
    note.textContent = n === 0 ? 'No players added — scoring will be skipped'
      : `${n} player${n === 1 ? '' : 's'} registered`;
  }
  const removeAll = byId<HTMLButtonElement>('removeAllTeamsButton');
  if (removeAll) removeAll.disabled = teamList().length === 0;
}

export function addTeam(): void {
  const input = byId<HTMLInputElement>('teamNameInput');
  if (!input) return;
  const name = input.value.trim();
  if (!name) return;
  if (teamList().includes(name)) {
    toast(`"${name}" is already added`);
    return;
  }
  teamList().push(name);
  saveTeams();
  renderTeamChips();
  input.value = '';
  input.focus();
}

function removeTeam(index: number): void {
  if (!Number.isInteger(index) || index < 0 || index >= teamList().length) return;
  const removed = teamList().splice(index, 1);
  saveTeams();
  renderTeamChips();
  teamHooks.removed?.(removed);
}

/** Renames a team, keeping its place and its scores; false when `to` is empty or taken. */
export function renameTeam(from: string, to: string): boolean {
  const list = teamList();
  const index = list.indexOf(from);
  if (index < 0 || !to || (to !== from && list.includes(to))) return false;
  list[index] = to;
  const scores = scoreTable();
  if (to !== from && Object.prototype.hasOwnProperty.call(scores, from)) {
    scores[to] = scores[from];
    delete scores[from];
  }
  saveTeams();
  renderTeamChips();
  return true;
}

/** A team that joined on a phone; false when the name is already on the list. */
export function addJoinedTeam(name: string): boolean {
  if (teamList().includes(name)) return false;
  teamList().push(name);
  saveTeams();
  renderTeamChips();
  return true;
}

export function removeAllTeams(): void {
  if (teamList().length === 0) return;
  const list = teamList();
  const removed = list.splice(0, list.length);
  saveTeams();
  renderTeamChips();
  toast('Player list cleared.');
  teamHooks.removed?.(removed);
}

let restored = false;

/** Start-up: read the stored list (once per document) and draw the chips. */
export function restoreTeams(): void {
  if (!restored) {
    restored = true;
    loadTeams();
  }
  renderTeamChips();
}

export function bindTeamControls(): void {
  byId('addTeamButton')?.addEventListener('click', () => addTeam());
  byId('teamNameInput')?.addEventListener('keydown', (event) => {
    if ((event as KeyboardEvent).key === 'Enter') {
      event.preventDefault();
      addTeam();
    }
  });
  byId('removeAllTeamsButton')?.addEventListener('click', () => removeAllTeams());
}

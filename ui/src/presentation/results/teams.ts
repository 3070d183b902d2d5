// The list of teams: unique by exact name, kept in Web Storage, edited on the setup screen.
import { nightChanged } from '../flow/changes';
import { teamList, toast } from './state';

export const TEAMS_KEY = 'triviaNight.teams';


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
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'team-chip-remove';
      remove.textContent = '×';
      remove.title = 'Remove';
      remove.setAttribute('aria-label', `Remove ${name}`);
      remove.addEventListener('click', () => removeTeam(index));
      chip.append(label, remove);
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

export function removeTeam(index: number): void {
  if (!Number.isInteger(index) || index < 0 || index >= teamList().length) return;
  teamList().splice(index, 1);
  saveTeams();
  renderTeamChips();
}

export function removeAllTeams(): void {
  if (teamList().length === 0) return;
  const list = teamList();
  list.splice(0, list.length);
  saveTeams();
  renderTeamChips();
  toast('Player list cleared.');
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

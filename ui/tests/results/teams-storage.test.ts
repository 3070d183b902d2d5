import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { addTeam, loadTeams, removeAllTeams, renderTeamChips } from '../../src/presentation/results/teams';
import { teamList } from '../../src/presentation/results/state';

let spies: MockInstance[] = [];
afterEach(() => {
  for (const spy of spies) spy.mockRestore();
  spies = [];
});

beforeEach(() => {
  localStorage.clear();
  document.body.innerHTML = `<input id="teamNameInput"><button id="removeAllTeamsButton"></button>
    <div id="teamList"></div><p id="teamCountNote"></p>`;
  teamList().splice(0);
});

function type(name: string): void {
  (document.getElementById('teamNameInput') as HTMLInputElement).value = name;
  addTeam();
}

describe('teams when storage fails', () => {
  it('keeps working for the session when writing is refused', () => {
    spies.push(vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => { throw new Error('QuotaExceededError'); }));
    type('Owls');
    type('Bats');
    expect(teamList()).toEqual(['Owls', 'Bats']);
    expect(document.querySelectorAll('.team-chip')).toHaveLength(2);
    expect(() => removeAllTeams()).not.toThrow();
    expect(teamList()).toEqual([]);
  });

  it('starts empty when reading is refused', () => {
    localStorage.setItem('triviaNight.teams', '["Owls"]');
    spies.push(vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => { throw new Error('SecurityError'); }));
    loadTeams();
    renderTeamChips();
    expect(teamList()).toEqual([]);
    expect(document.getElementById('teamCountNote')!.textContent).toBe('No players added — scoring will be skipped');
    expect((document.getElementById('removeAllTeamsButton') as HTMLButtonElement).disabled).toBe(true);
  });

  it('writes the list in order after every change', () => {
    type('Owls');
    type('  Bats  ');
    expect(localStorage.getItem('triviaNight.teams')).toBe('["Owls","Bats"]');
    (document.querySelector('.team-chip-remove') as HTMLButtonElement).click();
    expect(localStorage.getItem('triviaNight.teams')).toBe('["Bats"]');
  });
});

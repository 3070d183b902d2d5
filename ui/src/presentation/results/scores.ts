// Round scores: entered per team after each round, held in memory for one run.
import { flowSteps } from '../flow/steps';
import { nightChanged } from '../flow/changes';
import { goTo, questionsOfRound, runState, scoreTable, teamList, toast } from './state';

/** Leading base-10 digits, as a host would type them ("7.9" reads 7); null when there are none. */
export function parseScore(text: string): number | null {
  const n = Number.parseInt(String(text), 10);
  return Number.isNaN(n) ? null : n;
}

/** True when the field text is a score the round allows. */
export function isValidScore(text: string, max: number): boolean {
  const n = parseScore(text);
  return n !== null && n >= 0 && n <= max;
}

function storedScore(team: string, round: number): number | undefined {
  const list = scoreTable()[team];
  return Array.isArray(list) ? list[round] : undefined;
}

function setScore(team: string, round: number, value: number): void {
  const table = scoreTable();
  let list = table[team];
  if (!Array.isArray(list)) {
    list = [];
    table[team] = list;
  }
  list[round] = value;
  nightChanged();
}

/** The phones' marking fills in a phone team's round score (zero-based round); typed teams get nothing. */
export const scoreHooks = { proposed: null as ((round: number) => Map<string, number>) | null };

// The field of each row is tied to its team by reference, never by a selector built from the name.
const fieldTeams = new WeakMap<HTMLInputElement, string>();

function scoreFields(): HTMLInputElement[] {
  const list = document.getElementById('scoreInputList');
  return list ? Array.from(list.querySelectorAll<HTMLInputElement>('input.score-row-input')) : [];
}

export function showScoreEntry(round: number): void {
  const n = round + 1;
  const max = questionsOfRound(round).length;
  const label = document.getElementById('scoreEntryRoundLabel');
  if (label) label.textContent = `Round ${n} Scores`;
  const subtitle = document.getElementById('scoreEntrySubtitle');
  if (subtitle) subtitle.textContent = `Enter each team's correct answers for Round ${n} (max: ${max})`;
  const list = document.getElementById('scoreInputList');
  let proposed = new Map<string, number>();
  try {
    proposed = scoreHooks.proposed?.(round) ?? proposed;
  } catch (error) {
    console.error('The phones\' marks could not fill in the scores', error);
  }
  if (list) {
    list.replaceChildren();
    for (const team of teamList()) {
      const row = document.createElement('div');
      row.className = 'score-row';
      const name = document.createElement('span');
      name.className = 'score-row-name';
      name.textContent = team;
      name.title = team;
      const input = document.createElement('input');
      input.type = 'number';
      input.className = 'score-row-input';
      input.min = '0';
      input.max = String(max);
      input.step = '1';
      input.inputMode = 'numeric';
      input.setAttribute('aria-label', `Score for ${team}`);
      const stored = storedScore(team, round);
      const fromPhone = stored === undefined ? proposed.get(team) : undefined;
      input.value = stored !== undefined ? String(stored) : fromPhone !== undefined ? String(Math.min(fromPhone, max)) : '';
      if (fromPhone !== undefined) {
        input.dataset.fromPhone = 'true';
        input.title = 'Filled in from the phone marks';
      }
      input.addEventListener('input', () => input.classList.remove('input-error'));
      fieldTeams.set(input, team);
      const maxText = document.createElement('span');
      maxText.className = 'score-row-max';
      maxText.textContent = `/ ${max}`;
      row.append(name, input, maxText);
      list.append(row);
    }
  }
  goTo('scoreEntry');
  scoreFields()[0]?.focus();
}

function saveScores(): void {
  const round = runState().pendingScoreRound;
  for (const field of scoreFields()) {
    const team = fieldTeams.get(field);
    if (team === undefined) continue;
    const n = parseScore(field.value);
    setScore(team, round, n === null || n < 0 ? 0 : n);
  }
}

/** Marks the invalid fields; true when every field holds an allowed score. */
function validateScoreFields(max: number): boolean {
  let ok = true;
  for (const field of scoreFields()) {
    const valid = isValidScore(field.value, max);
    field.classList.toggle('input-error', !valid);
    if (!valid) ok = false;
  }
  return ok;
}

/** Leaves score entry: the flow's rule picks the next round with questions, or the final screen. */
function continueAfterScores(): void {
  flowSteps.continueAfterScoreEntry();
}

function saveAndContinue(): void {
  const max = questionsOfRound(runState().pendingScoreRound).length;
  if (!validateScoreFields(max)) {
    toast(`Scores must be between 0 and ${max} (questions in this round)`);
    return;
  }
  saveScores();
  continueAfterScores();
}

function skipScoring(): void {
  continueAfterScores();
}

export function bindScoreControls(): void {
  document.getElementById('saveScoresButton')?.addEventListener('click', () => saveAndContinue());
  document.getElementById('skipScoresButton')?.addEventListener('click', () => skipScoring());
}

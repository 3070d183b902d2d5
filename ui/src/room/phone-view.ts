// What the phones may see of the night, taken from the night's record and nothing else: the round
// in play, whether it is handed in, the questions the room has been shown in it (text and choice
// texts), and the names on the team list (so a phone cannot take a name already in use). Revealed
// answers and scores are left out: a phone never receives an answer, even a revealed one. Pictures
// go only when the host turns them on, and then only as the night's opaque id, never a file name.
import type { NightState, ShownQuestionType } from '../presentation/index';

interface PhoneQuestion {
  number: number;
  type: ShownQuestionType;
  text: string;
  choices?: string[];
  picture?: string;
}

interface PhoneView {
  round: number;
  locked: boolean;
  questions: PhoneQuestion[];
  teams: string[];
}

/** Screens on which the round in play is still open for answers. */
const OPEN_SCREENS: ReadonlySet<string> = new Set(['welcome', 'splash', 'question']);
/** Screens after the round's last question: the sheets are handed in. */
const HANDED_IN_SCREENS: ReadonlySet<string> = new Set(['break', 'answers', 'scoreEntry', 'final']);

export function phoneViewOf(state: NightState, pictures = false): PhoneView {
  const teams = state.teams.map((t) => t.name);
  const playing = state.round > 0 && (OPEN_SCREENS.has(state.screen) || HANDED_IN_SCREENS.has(state.screen));
  if (!playing) return { round: 0, locked: false, questions: [], teams };
  const questions = state.shownInRound
    .filter((q) => q.round === state.round)
    .map((q) => {
      const row: PhoneQuestion = { number: q.number, type: q.type, text: q.text };
      if (q.type === 'mc') row.choices = (q.choices ?? []).slice(0, 4).map(String);
      if (pictures && q.type === 'image' && q.picture) row.picture = q.picture;
      return row;
    });
  return { round: state.round, locked: HANDED_IN_SCREENS.has(state.screen), questions, teams };
}

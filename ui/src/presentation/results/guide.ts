// The scoring guide shown on the final screen when no teams were registered.
import { totalQuestions } from './state';

interface ScoreBand {
  low: number;
  high: number;
  label: string;
}

// Thresholds in whole per cent, so rounding never trips over binary fractions (0.35 × 10).
const BANDS: readonly [number, string][] = [
  [90, 'Trivia royalty'],
  [75, 'Quorvane heroes'],
  [55, 'Strong showing'],
  [35, 'Respectable effort'],
  [0, 'Excellent team name'],
];

/** The bands for a pack of `total` questions. Each band starts at its share of the total (halves
 *  round up) and ends just below the band above. With very few questions a band can come out
 *  empty (high below low); it is left out, so every score appears once, in the highest band that
 *  holds it. */
export function scoringBands(total: number): ScoreBand[] {
  const t = Math.max(0, Math.floor(Number.isFinite(total) ? total : 0));
  const out: ScoreBand[] = [];
  let high = t;
  for (const [percent, label] of BANDS) {
    const low = Math.floor((percent * t + 50) / 100);
    if (low <= high) out.push({ low, high, label });
    high = Math.min(high, low - 1);
  }
  return out;
}

export function buildFallbackScoringGuide(): void {
  const total = totalQuestions();
  const intro = document.getElementById('scoringGuideIntro');
  if (intro) intro.textContent = `Scoring guide for ${total} questions:`;
  const ranges = document.getElementById('scoringGuideRanges');
  if (!ranges) return;
  ranges.replaceChildren();
  for (const band of scoringBands(total)) {
    const cell = document.createElement('div');
    cell.className = 'scoring-band';
    const range = document.createElement('strong');
    range.className = 'scoring-band-range';
    range.textContent = `${band.low}–${band.high}`;
    const label = document.createElement('span');
    label.className = 'scoring-band-label';
    label.textContent = band.label;
    cell.append(range, label);
    ranges.append(cell);
  }
}

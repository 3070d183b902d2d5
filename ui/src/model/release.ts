// The pack version rule: three dot-separated numbers with an optional pre-release label.
// No leading "v" and no "+build" suffix, so versions compare the same everywhere.
const PACK_VERSION_PATTERN = Object.freeze(/^\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?$/);

function isValidPackVersion(value: unknown): boolean {
  return typeof value === 'string' && PACK_VERSION_PATTERN.test(value.trim());
}

export interface PackReleaseRule {
  readonly PACK_VERSION_PATTERN: RegExp;
  isValidPackVersion(value: unknown): boolean;
}

export const QuorvanePackRelease: PackReleaseRule = Object.freeze({
  PACK_VERSION_PATTERN,
  isValidPackVersion,
});

function preReleaseOrder(a: string, b: string): number {
  const x = a.split('.');
  const y = b.split('.');
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const numeric = [/^\d+$/.test(x[i]), /^\d+$/.test(y[i])];
    if (numeric[0] && numeric[1]) {
      const d = Number(x[i]) - Number(y[i]);
      if (d !== 0) return Math.sign(d);
    } else if (numeric[0] !== numeric[1]) {
      return numeric[0] ? -1 : 1; // numeric labels sort before words
    } else if (x[i] !== y[i]) {
      return x[i] < y[i] ? -1 : 1;
    }
  }
  return Math.sign(x.length - y.length);
}

/**
 * Orders two versions by the rule's precedence (numbers first; a pre-release comes before its
 * release): negative, 0 or positive; null when either is not a valid version.
 */
export function comparePackVersions(a: unknown, b: unknown): number | null {
  if (!isValidPackVersion(a) || !isValidPackVersion(b)) return null;
  const split = (v: string) => {
    const text = v.trim();
    const dash = text.indexOf('-');
    const core = (dash < 0 ? text : text.slice(0, dash)).split('.').map(BigInt);
    return { core, pre: dash < 0 ? null : text.slice(dash + 1) };
  };
  const x = split(a as string);
  const y = split(b as string);
  for (let i = 0; i < 3; i++) {
    if (x.core[i] !== y.core[i]) return x.core[i] < y.core[i] ? -1 : 1;
  }
  if (x.pre === null || y.pre === null) return x.pre === y.pre ? 0 : x.pre === null ? 1 : -1;
  return preReleaseOrder(x.pre, y.pre);
}

/** Whether `offered` is a valid version newer than the valid version `current`. */
export function isNewerPackVersion(offered: unknown, current: unknown): boolean {
  const order = comparePackVersions(offered, current);
  return order !== null && order > 0;
}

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

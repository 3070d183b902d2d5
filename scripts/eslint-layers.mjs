// The UI's layer rule, as an ESLint plugin: an area of ui/src imports another area only through
// that area's index.ts, and only when the other area sits on a lower layer. docs/architecture.md
// explains the layers; a new area gets its line in LAYERS below.
import path from 'node:path';

/** Lower number, lower layer. Areas on the same layer do not import each other. */
export const LAYERS = {
  model: 0,
  host: 1,
  library: 2,
  shell: 3,
  appearance: 4,
  presentation: 5,
  presenter: 6,
  room: 7,
  sheets: 7,
  about: 7,
  import: 7,
  catalogue: 8,
  studio: 8,
  views: 9,
};

/** The phone pages are a bundle of their own: they may use the plain pack model and nothing else. */
const PHONE_MAY_IMPORT = new Set(['model']);

/** The composition root: main.ts, startup.ts and globals.ts may import any area's index.ts. */
const ROOT = 'root';

function locate(file, uiRoot) {
  const src = path.join(uiRoot, 'src');
  const phone = path.join(uiRoot, 'phone');
  if (file.startsWith(phone + path.sep)) return { bundle: 'phone' };
  if (!file.startsWith(src + path.sep)) return null;
  const parts = path.relative(src, file).split(path.sep);
  if (parts.length === 1) return { bundle: 'app', area: ROOT };
  return { bundle: 'app', area: parts[0], rest: parts.slice(1).join('/') };
}

const rule = {
  meta: {
    type: 'problem',
    docs: { description: 'UI areas import each other only through index.ts, and only downwards.' },
    schema: [{ type: 'object', properties: { uiRoot: { type: 'string' } }, additionalProperties: false }],
  },
  create(context) {
    const uiRoot = path.resolve(context.options[0]?.uiRoot ?? 'ui');
    const file = path.resolve(context.filename);
    const from = locate(file, uiRoot);
    if (!from) return {};

    function check(node, spec) {
      if (typeof spec !== 'string' || !spec.startsWith('.')) return;
      const target = locate(path.resolve(path.dirname(file), spec.replace(/\.(ts|js)$/, '')) + '.ts', uiRoot);
      if (!target || target.bundle !== 'app') return;
      const report = (message) => context.report({ node, message });
      if (from.bundle === 'phone') {
        if (!PHONE_MAY_IMPORT.has(target.area) || target.rest !== 'index.ts') {
          report(`The phone pages may import only ${[...PHONE_MAY_IMPORT].map((a) => `${a}/index`).join(', ')} of the app's areas.`);
        }
        return;
      }
      if (target.area === from.area) return;
      if (target.area === ROOT) {
        report(`Areas never import ${spec}: main.ts, startup.ts and globals.ts sit above every area.`);
        return;
      }
      if (!(target.area in LAYERS)) {
        report(`"${target.area}" has no layer: add it to LAYERS in scripts/eslint-layers.mjs.`);
        return;
      }
      if (target.rest !== 'index.ts') {
        report(`Import the ${target.area} area through its index.ts, not ${target.rest}.`);
        return;
      }
      if (from.area === ROOT) return;
      if (!(from.area in LAYERS)) {
        report(`"${from.area}" has no layer: add it to LAYERS in scripts/eslint-layers.mjs.`);
        return;
      }
      if (LAYERS[target.area] >= LAYERS[from.area]) {
        report(`${from.area} (layer ${LAYERS[from.area]}) may not import ${target.area} (layer ${LAYERS[target.area]}): `
          + 'only lower layers; announce upwards with an event instead.');
      }
    }

    return {
      ImportDeclaration: (node) => check(node, node.source.value),
      ExportAllDeclaration: (node) => check(node, node.source.value),
      ExportNamedDeclaration: (node) => node.source && check(node, node.source.value),
      ImportExpression: (node) => node.source.type === 'Literal' && check(node, node.source.value),
    };
  },
};

export default { rules: { boundaries: rule } };

// What a pack's summary reads as when the pack does not say: the one list for every store and view.
// The host's package export uses the same values (held together by testdata/pack-rules.json).
export const PACK_DEFAULTS = Object.freeze({
  packVersion: '1.0.0',
  name: 'Quorvane Quiz',
  description: '',
  author: '',
  category: '',
  difficulty: 'Easy',
  audience: 'All Ages',
  tags: Object.freeze([] as string[]),
  coverImage: '',
  theme: 'quorvane-classic',
});

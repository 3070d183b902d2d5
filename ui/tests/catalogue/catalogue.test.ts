// The catalogue's payload rules, its filter and sort, and the client's cache and revalidation.
import { describe, expect, it, vi } from 'vitest';
import {
  CACHE_KEY, createCatalogueClient, filterAndSortPacks, isApprovedEtsyUrl, validatePayload,
  type CatalogueEntry, type StorageLike,
} from '../../src/catalogue/catalogue';

const BASE = 'https://packs.example.com';

function entry(over: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    packId: 'pub-night', packVersion: '1.2.0', name: 'Pub Night', description: 'A night at the pub.',
    author: 'Quorvane', category: 'General', difficulty: 'Medium', audience: ['Adults'], tags: ['pub quiz'],
    questionCount: 40, roundCount: 4, coverUrl: `${BASE}/covers/pub-night.png`,
    etsyUrl: 'https://www.etsy.com/listing/1/pub-night', isFeatured: false, featuredRank: null,
    publishedAt: '2026-05-01T10:00:00Z', ...over,
  };
}
const payload = (...packs: unknown[]) => ({ schemaVersion: 1, packs });

describe('validatePayload', () => {
  const without = (field: string) => {
    const e = entry();
    delete e[field];
    return e;
  };
  it.each<[string, unknown]>([
    ['schemaVersion 2', { schemaVersion: 2, packs: [entry()] }],
    ['schemaVersion "1"', { schemaVersion: '1', packs: [entry()] }],
    ['packs that is not an array', { schemaVersion: 1, packs: { a: entry() } }],
    ['a payload that is not an object', [entry()]],
    ['an entry that is not an object', payload('pub-night')],
    ['an upper-case letter in packId', payload(entry({ packId: 'Pub-night' }))],
    ['a double hyphen in packId', payload(entry({ packId: 'pub--night' }))],
    ['a trailing hyphen in packId', payload(entry({ packId: 'pub-' }))],
    ['a missing field', payload(without('author'))],
    ['a questionCount of 0', payload(entry({ questionCount: 0 }))],
    ['a fractional roundCount', payload(entry({ roundCount: 2.5 }))],
    ['a questionCount written as text', payload(entry({ questionCount: '40' }))],
    ['a cover on another origin', payload(entry({ coverUrl: 'https://cdn.example.com/c.png' }))],
    ['a cover on another port', payload(entry({ coverUrl: 'https://packs.example.com:8443/c.png' }))],
    ['a cover over plain http', payload(entry({ coverUrl: 'http://packs.example.com/c.png' }))],
    ['a cover that is not a URL', payload(entry({ coverUrl: 'covers/c.png' }))],
    ['a listing on another marketplace', payload(entry({ etsyUrl: 'https://www.example.com/listing/1' }))],
    ['a listing over http', payload(entry({ etsyUrl: 'http://www.etsy.com/listing/1' }))],
    ['a look-alike listing host', payload(entry({ etsyUrl: 'https://notetsy.com/listing/1' }))],
    ['a featured entry with featuredRank null', payload(entry({ isFeatured: true, featuredRank: null }))],
    ['a featured entry with featuredRank 0', payload(entry({ isFeatured: true, featuredRank: 0 }))],
    ['a non-featured entry with a rank', payload(entry({ isFeatured: false, featuredRank: 3 }))],
    ['isFeatured written as text', payload(entry({ isFeatured: 'true' }))],
    ['a publishedAt that does not parse', payload(entry({ publishedAt: 'last Tuesday' }))],
    ['a name of 161 characters', payload(entry({ name: 'n'.repeat(161) }))],
    ['a name of only spaces', payload(entry({ name: '   ' }))],
    ['a packVersion of 81 characters', payload(entry({ packVersion: '1'.repeat(81) }))],
    ['a description of 2001 characters', payload(entry({ description: 'd'.repeat(2001) }))],
    ['an author of 121 characters', payload(entry({ author: 'a'.repeat(121) }))],
    ['a category of 81 characters', payload(entry({ category: 'c'.repeat(81) }))],
    ['a difficulty of 41 characters', payload(entry({ difficulty: 'd'.repeat(41) }))],
    ['an audience that is not a list', payload(entry({ audience: 'Adults' }))],
    ['a blank tag', payload(entry({ tags: ['pub', ' '] }))],
    ['an audience value of 81 characters', payload(entry({ audience: ['a'.repeat(81)] }))],
    ['two entries with the same packId', payload(entry(), entry({ name: 'Another' }))],
  ])('rejects the whole payload for %s', (_, body) => {
    expect(() => validatePayload(body, BASE)).toThrow(expect.objectContaining({ code: 'catalogue_invalid_response' }));
  });

  it('accepts the limits and keeps only the listed fields, with URLs normalised', () => {
    const result = validatePayload(payload(
      entry({ name: 'n'.repeat(160), extra: 'dropped', coverUrl: 'HTTPS://Packs.Example.com/covers/a%20b.png',
        etsyUrl: 'https://Shop.Etsy.com/listing/1', audience: [], tags: [] }),
      entry({ packId: 'b2', isFeatured: true, featuredRank: 1, description: 'd'.repeat(2000) }),
    ), BASE + '/');
    expect(result.packs).toHaveLength(2);
    const [a] = result.packs;
    expect(a).not.toHaveProperty('extra');
    expect(Object.keys(a)).toHaveLength(16);
    expect(a.coverUrl).toBe('https://packs.example.com/covers/a%20b.png');
    expect(a.etsyUrl).toBe('https://shop.etsy.com/listing/1');
    expect(result.packs[1].featuredRank).toBe(1);
  });

  it('takes loopback services over plain http as secure, and nothing else', () => {
    for (const base of ['http://127.0.0.1:8787', 'http://localhost:9000', 'http://[::1]:8080']) {
      expect(validatePayload(payload(entry({ coverUrl: `${base}/covers/x.png` })), base).packs).toHaveLength(1);
    }
    expect(() => validatePayload(payload(entry({ coverUrl: 'http://192.168.1.5/x.png' })), 'http://192.168.1.5'))
      .toThrow();
  });
});

it.each([
  ['https://www.etsy.com/listing/1', true], ['https://etsy.com/shop/x', true], ['https://ETSY.com/', true],
  ['http://www.etsy.com/listing/1', false], ['https://etsy.com.evil.example/', false],
  ['https://www.etsy.com@evil.example/', false], ['javascript:alert(1)', false], ['', false], [42, false],
])('isApprovedEtsyUrl(%j) is %s', (value, expected) => {
  expect(isApprovedEtsyUrl(value)).toBe(expected);
});

describe('filterAndSortPacks', () => {
  const make = (packId: string, over: Partial<CatalogueEntry> = {}): CatalogueEntry =>
    ({ ...(entry({ packId, name: packId })), ...over }) as unknown as CatalogueEntry;
  const ids = (list: CatalogueEntry[]) => list.map((e) => e.packId);

  it('featured: featured by rank first, then newest, then name, then id', () => {
    const packs = [
      make('plain-old', { publishedAt: '2025-01-01T00:00:00Z' }),
      make('zulu', { publishedAt: '2026-03-01T12:00:00Z', name: 'Zulu' }),
      make('rank-two', { isFeatured: true, featuredRank: 2, publishedAt: '2020-01-01T00:00:00Z' }),
      make('alpha', { publishedAt: '2026-03-01T12:00:00Z', name: 'Alpha' }),
      make('rank-one', { isFeatured: true, featuredRank: 1, publishedAt: '2019-01-01T00:00:00Z' }),
    ];
    expect(ids(filterAndSortPacks(packs, { sort: 'featured' }))).toEqual(['rank-one', 'rank-two', 'alpha', 'zulu', 'plain-old']);
    expect(ids(filterAndSortPacks(packs, { sort: 'unknown' }))).toEqual(['rank-one', 'rank-two', 'alpha', 'zulu', 'plain-old']);
    expect(ids(filterAndSortPacks(packs, { sort: 'newest' }))).toEqual(['alpha', 'zulu', 'plain-old', 'rank-two', 'rank-one']);
    expect(ids(packs)).toEqual(['plain-old', 'zulu', 'rank-two', 'alpha', 'rank-one']);
  });

  it('A–Z: by name, same names by id', () => {
    const packs = [make('b-pack', { name: 'Same' }), make('c', { name: 'apple' }), make('a-pack', { name: 'Same' })];
    expect(ids(filterAndSortPacks(packs, { sort: 'az' }))).toEqual(['c', 'a-pack', 'b-pack']);
  });

  it('searches name, description, category and tags with a tidied, case-free query', () => {
    const packs = [
      make('tagged', { tags: ['music', 'pop quiz'] }),
      make('named', { name: 'Rock Night' }),
      make('described', { description: 'Questions on SPACE travel.' }),
      make('categorised', { category: 'Geography' }),
    ];
    expect(ids(filterAndSortPacks(packs, { query: '  Pop   QUIZ ' }))).toEqual(['tagged']);
    expect(ids(filterAndSortPacks(packs, { query: 'rock' }))).toEqual(['named']);
    expect(ids(filterAndSortPacks(packs, { query: 'space travel' }))).toEqual(['described']);
    expect(ids(filterAndSortPacks(packs, { query: 'geog' }))).toEqual(['categorised']);
    expect(filterAndSortPacks(packs, { query: 'opera' })).toEqual([]);
  });

  it('filters by exact category and difficulty and by membership of the audience list', () => {
    const packs = [
      make('kids', { category: 'Family', difficulty: 'Easy', audience: ['Kids', 'All Ages'] }),
      make('adults', { category: 'Family', difficulty: 'Hard', audience: ['Adults'] }),
      make('other', { category: 'Family Fun', difficulty: 'Easy', audience: [] }),
    ];
    expect(ids(filterAndSortPacks(packs, { category: 'Family', sort: 'az' }))).toEqual(['adults', 'kids']);
    expect(ids(filterAndSortPacks(packs, { difficulty: 'Easy', sort: 'az' }))).toEqual(['kids', 'other']);
    expect(ids(filterAndSortPacks(packs, { audience: 'All Ages' }))).toEqual(['kids']);
    expect(ids(filterAndSortPacks(packs, { audience: 'All' }))).toEqual([]);
    expect(ids(filterAndSortPacks(packs, { category: 'Family', difficulty: 'Easy', audience: 'Kids' }))).toEqual(['kids']);
  });
});

describe('createCatalogueClient', () => {
  function memoryStorage(initial: Record<string, string> = {}): StorageLike & { data: Record<string, string> } {
    const data = { ...initial };
    return { data, getItem: (k) => (k in data ? data[k] : null), setItem: (k, v) => { data[k] = v; } };
  }
  const json = (body: unknown, status = 200, etag?: string) =>
    new Response(JSON.stringify(body), { status, headers: etag ? { ETag: etag } : {} });
  const cacheRecord = (etag: string, packs = [entry()]) =>
    JSON.stringify({ etag, fetchedAt: '2026-01-01T00:00:00.000Z', payload: payload(...packs) });

  it('loads from the network, caches with the entity tag, and revalidates with If-None-Match', async () => {
    const storage = memoryStorage();
    const fetchImpl = vi.fn<(url: string, init?: RequestInit) => Promise<Response>>()
      .mockResolvedValueOnce(json(payload(entry()), 200, '"v1"'))
      .mockResolvedValueOnce(new Response(null, { status: 304 }));
    const client = createCatalogueClient({ serverUrl: BASE + '//', storage, fetchImpl });
    expect(client.serverUrl).toBe(BASE);

    const first = await client.load();
    expect(first).toMatchObject({ status: 'ready', source: 'network', isStale: false });
    expect(first.packs.map((p) => p.packId)).toEqual(['pub-night']);
    expect(fetchImpl.mock.calls[0][0]).toBe(`${BASE}/api/v1/catalogue/packs`);
    expect(fetchImpl.mock.calls[0][1]?.headers).toEqual({});
    expect(JSON.parse(storage.data[CACHE_KEY])).toMatchObject({ etag: '"v1"', fetchedAt: first.fetchedAt });

    const second = await client.load();
    expect(fetchImpl.mock.calls[1][1]?.headers).toEqual({ 'If-None-Match': '"v1"' });
    expect(second).toMatchObject({ status: 'ready', source: 'cache', fetchedAt: first.fetchedAt, isStale: false });
    expect(second.packs).toEqual(first.packs);
  });

  it.each<[string, () => Promise<Response>]>([
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['a server error', () => Promise.resolve(json({}, 503))],
    ['an invalid payload', () => Promise.resolve(json({ schemaVersion: 2, packs: [] }))],
    ['a body that is not JSON', () => Promise.resolve(new Response('<html>', { status: 200 }))],
  ])('falls back to the cache, stale, on %s', async (_, answer) => {
    const storage = memoryStorage({ [CACHE_KEY]: cacheRecord('"old"') });
    const result = await createCatalogueClient({ serverUrl: BASE, storage, fetchImpl: answer }).load();
    expect(result).toMatchObject({ status: 'offline', source: 'cache', isStale: true, errorCode: 'catalogue_offline',
      fetchedAt: '2026-01-01T00:00:00.000Z' });
    expect(result.packs).toHaveLength(1);
    // A failed load leaves the last good record in place.
    expect(JSON.parse(storage.data[CACHE_KEY]).etag).toBe('"old"');
  });

  it.each<[string, () => Promise<Response>, string]>([
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch')), 'catalogue_unavailable'],
    ['a 304 with nothing cached', () => Promise.resolve(new Response(null, { status: 304 })), 'catalogue_unavailable'],
    ['an invalid payload', () => Promise.resolve(json(payload(entry({ questionCount: 0 })))), 'catalogue_invalid_response'],
  ])('without a cache, %s is an error (%s)', async (_, answer, code) => {
    const result = await createCatalogueClient({ serverUrl: BASE, storage: memoryStorage(), fetchImpl: answer }).load();
    expect(result).toEqual({ status: 'error', source: null, packs: [], fetchedAt: null, isStale: false, errorCode: code });
  });

  it.each([
    ['a record from another service', cacheRecord('"x"', [entry({ coverUrl: 'https://other.example/c.png' })])],
    ['a record that is not JSON', '{oops'],
    ['a record without a fetchedAt', JSON.stringify({ etag: '"x"', payload: payload(entry()) })],
  ])('ignores %s: no If-None-Match, and no offline fallback', async (_, record) => {
    const fetchImpl = vi.fn(() => Promise.reject(new TypeError('offline')));
    const result = await createCatalogueClient({ serverUrl: BASE, storage: memoryStorage({ [CACHE_KEY]: record }), fetchImpl }).load();
    expect((fetchImpl.mock.calls[0] as unknown[])[1]).toMatchObject({ headers: {} });
    expect(result.status).toBe('error');
  });

  it('aborts a request that takes longer than the time-out', async () => {
    vi.useFakeTimers();
    try {
      const fetchImpl = (_: string, init?: RequestInit) => new Promise<Response>((_resolve, reject) => {
        init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      });
      const pending = createCatalogueClient({ serverUrl: BASE, storage: memoryStorage(), fetchImpl }).load();
      await vi.advanceTimersByTimeAsync(7999);
      let settled = false;
      void pending.then(() => { settled = true; });
      await Promise.resolve();
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(await pending).toMatchObject({ status: 'error', errorCode: 'catalogue_unavailable' });
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps working when storage refuses to write', async () => {
    const storage: StorageLike = { getItem: () => null, setItem: () => { throw new Error('QuotaExceededError'); } };
    const result = await createCatalogueClient({ serverUrl: BASE, storage, fetchImpl: async () => json(payload(entry())) }).load();
    expect(result.status).toBe('ready');
  });
});

it('reads QV_SERVER_URL from the page when no server is given', async () => {
  window.QV_SERVER_URL = 'https://venue.example.org/';
  const fetchImpl = vi.fn(async () => new Response(null, { status: 500 }));
  const client = createCatalogueClient({ storage: null, fetchImpl });
  expect(client.serverUrl).toBe('https://venue.example.org');
  await client.load();
  expect((fetchImpl.mock.calls[0] as unknown[])[0]).toBe('https://venue.example.org/api/v1/catalogue/packs');
});

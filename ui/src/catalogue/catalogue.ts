// The official pack catalogue: the client that loads it from the pack service (with the entity
// tag and the Web Storage cache), the strict payload check, and the search, filter and sort rule.
// Nothing here touches the page.
import { isNewerPackVersion } from '../model/index';
import { serverBaseUrl, trimBaseUrl } from './config';

export const CACHE_KEY = 'quorvane.catalogue.v1';
const DEFAULT_TIMEOUT_MS = 8000;
const CATALOGUE_PATH = '/api/v1/catalogue/packs';

export interface CatalogueEntry {
  packId: string;
  packVersion: string;
  name: string;
  description: string;
  author: string;
  category: string;
  difficulty: string;
  audience: string[];
  tags: string[];
  questionCount: number;
  roundCount: number;
  coverUrl: string;
  etsyUrl: string;
  isFeatured: boolean;
  featuredRank: number | null;
  publishedAt: string;
}

interface CataloguePayload {
  schemaVersion: 1;
  packs: CatalogueEntry[];
}

type CatalogueErrorCode = 'catalogue_offline' | 'catalogue_invalid_response' | 'catalogue_unavailable';

class CatalogueError extends Error {
  constructor(readonly code: CatalogueErrorCode, detail: string) {
    super(detail);
    this.name = 'CatalogueError';
  }
}

export interface CatalogueLoadResult {
  status: 'ready' | 'offline' | 'error';
  source: 'network' | 'cache' | null;
  packs: CatalogueEntry[];
  fetchedAt: string | null;
  isStale: boolean;
  errorCode?: CatalogueErrorCode;
}

export type CatalogueSort = 'featured' | 'newest' | 'az';

interface CatalogueFilters {
  query?: string;
  category?: string;
  difficulty?: string;
  audience?: string;
  sort?: CatalogueSort | string;
}

interface CacheRecord {
  etag: string;
  fetchedAt: string;
  payload: CataloguePayload;
}

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

interface CatalogueClientOptions {
  serverUrl?: string;
  storage?: StorageLike | null;
  timeoutMs?: number;
  fetchImpl?: FetchLike;
}

interface CatalogueClient {
  readonly serverUrl: string;
  load(): Promise<CatalogueLoadResult>;
}

const PACK_ID = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);
const ETSY_DOMAIN = 'etsy.com';

function invalid(detail: string): never {
  throw new CatalogueError('catalogue_invalid_response', detail);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function parseUrl(value: unknown): URL | null {
  if (typeof value !== 'string') return null;
  try {
    return new URL(value);
  } catch {
    return null;
  }
}

/**
 * https, or plain http on a loopback address (a service on the same machine is as private as a
 * secure one, which is how the web platform treats it too).
 */
function isSecureServiceUrl(url: URL): boolean {
  return url.protocol === 'https:' || (url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname));
}

/** A listing page on the Etsy marketplace, over https. */
export function isApprovedEtsyUrl(value: unknown): boolean {
  const url = parseUrl(value);
  if (!url || url.protocol !== 'https:') return false;
  const host = url.hostname.toLowerCase();
  return host === ETSY_DOMAIN || host.endsWith('.' + ETSY_DOMAIN);
}

/** Not blank after trimming, at most `max` characters as written. */
function isText(value: unknown, max: number): value is string {
  return typeof value === 'string' && value.trim() !== '' && [...value].length <= max;
}

function isPositiveInteger(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value > 0;
}

function textList(value: unknown, where: string): string[] {
  if (!Array.isArray(value)) invalid(`${where} is not a list.`);
  return value.map((item, i) => {
    if (!isText(item, 80)) invalid(`${where}[${i}] is not a text of at most 80 characters.`);
    return item;
  });
}

function validateEntry(raw: unknown, index: number, base: URL): CatalogueEntry {
  const where = `Entry ${index}`;
  if (!isObject(raw)) invalid(`${where} is not an object.`);
  const text = (field: string, max: number): string => {
    const value = raw[field];
    if (!isText(value, max)) invalid(`${where}: ${field} is not a text of at most ${max} characters.`);
    return value;
  };
  const packId = raw.packId;
  if (typeof packId !== 'string' || !PACK_ID.test(packId)) invalid(`${where}: packId is not a valid pack id.`);
  const questionCount = raw.questionCount;
  const roundCount = raw.roundCount;
  if (!isPositiveInteger(questionCount)) invalid(`${where}: questionCount is not a whole number above 0.`);
  if (!isPositiveInteger(roundCount)) invalid(`${where}: roundCount is not a whole number above 0.`);

  const cover = parseUrl(raw.coverUrl);
  if (!cover || !isSecureServiceUrl(cover) || cover.origin !== base.origin) {
    invalid(`${where}: coverUrl is not a secure address on the pack service.`);
  }
  if (!isApprovedEtsyUrl(raw.etsyUrl)) invalid(`${where}: etsyUrl is not a secure Etsy address.`);

  const isFeatured = raw.isFeatured;
  if (typeof isFeatured !== 'boolean') invalid(`${where}: isFeatured is not true or false.`);
  const rank = raw.featuredRank;
  if (isFeatured ? !isPositiveInteger(rank) : rank !== null) {
    invalid(`${where}: featuredRank must be a whole number above 0 when featured and null otherwise.`);
  }
  const publishedAt = raw.publishedAt;
  if (typeof publishedAt !== 'string' || Number.isNaN(Date.parse(publishedAt))) {
    invalid(`${where}: publishedAt is not a date and time.`);
  }

  return {
    packId,
    packVersion: text('packVersion', 80),
    name: text('name', 160),
    description: text('description', 2000),
    author: text('author', 120),
    category: text('category', 80),
    difficulty: text('difficulty', 40),
    audience: textList(raw.audience, `${where}: audience`),
    tags: textList(raw.tags, `${where}: tags`),
    questionCount,
    roundCount,
    coverUrl: cover.href,
    etsyUrl: new URL(raw.etsyUrl as string).href,
    isFeatured,
    featuredRank: isFeatured ? (rank as number) : null,
    publishedAt,
  };
}

/**
 * The normalised payload; throws a CatalogueError `catalogue_invalid_response` (whose message
 * names the first fault, for the console) when any rule fails: one bad entry spoils the whole.
 */
export function validatePayload(payload: unknown, baseUrl: string): CataloguePayload {
  const base = parseUrl(baseUrl);
  if (!base || !isSecureServiceUrl(base)) invalid('The pack service address is not a secure address.');
  if (!isObject(payload)) invalid('The catalogue is not an object.');
  if (payload.schemaVersion !== 1) invalid('The catalogue schemaVersion is not 1.');
  if (!Array.isArray(payload.packs)) invalid('The catalogue packs are not a list.');
  const seen = new Set<string>();
  const packs = payload.packs.map((raw, i) => {
    const entry = validateEntry(raw, i, base);
    if (seen.has(entry.packId)) invalid(`Entry ${i}: packId ${entry.packId} is listed twice.`);
    seen.add(entry.packId);
    return entry;
  });
  return { schemaVersion: 1, packs };
}

function normalisedQuery(text: unknown): string {
  return String(text ?? '').trim().replace(/\s+/g, ' ').toLocaleLowerCase();
}

function publishedTime(entry: CatalogueEntry): number {
  const t = Date.parse(entry.publishedAt);
  return Number.isNaN(t) ? 0 : t;
}

function byId(a: CatalogueEntry, b: CatalogueEntry): number {
  return a.packId < b.packId ? -1 : a.packId > b.packId ? 1 : 0;
}

const byName = (a: CatalogueEntry, b: CatalogueEntry): number => a.name.localeCompare(b.name);
const byNewest = (a: CatalogueEntry, b: CatalogueEntry): number => publishedTime(b) - publishedTime(a);

function featuredOrder(a: CatalogueEntry, b: CatalogueEntry): number {
  if (a.isFeatured !== b.isFeatured) return a.isFeatured ? -1 : 1;
  if (a.isFeatured && b.isFeatured) {
    const rank = (a.featuredRank ?? Infinity) - (b.featuredRank ?? Infinity);
    if (rank) return rank;
  }
  return byNewest(a, b) || byName(a, b) || byId(a, b);
}

/** The visible entries in display order; the entries themselves are not changed. */
export function filterAndSortPacks(entries: readonly CatalogueEntry[], filters: CatalogueFilters = {}): CatalogueEntry[] {
  const query = normalisedQuery(filters.query);
  const { category = '', difficulty = '', audience = '' } = filters;
  const visible = entries.filter((entry) => {
    if (query) {
      const haystack = [entry.name, entry.description, entry.category, ...entry.tags].join(' ').toLocaleLowerCase();
      if (!haystack.includes(query)) return false;
    }
    if (category && entry.category !== category) return false;
    if (difficulty && entry.difficulty !== difficulty) return false;
    if (audience && !entry.audience.includes(audience)) return false;
    return true;
  });
  const order = filters.sort === 'newest'
    ? (a: CatalogueEntry, b: CatalogueEntry) => byNewest(a, b) || byName(a, b)
    : filters.sort === 'az'
      ? (a: CatalogueEntry, b: CatalogueEntry) => byName(a, b) || byId(a, b)
      : featuredOrder;
  return visible.sort(order);
}

function defaultStorage(): StorageLike | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function readCache(storage: StorageLike | null, baseUrl: string): CacheRecord | null {
  if (!storage) return null;
  try {
    const raw = storage.getItem(CACHE_KEY);
    if (!raw) return null;
    const record: unknown = JSON.parse(raw);
    if (!isObject(record) || typeof record.etag !== 'string' || typeof record.fetchedAt !== 'string') return null;
    return { etag: record.etag, fetchedAt: record.fetchedAt, payload: validatePayload(record.payload, baseUrl) };
  } catch {
    // An unreadable record, or one from another service, counts as none.
    return null;
  }
}

/** The entries of the last catalogue seen from the current service (none without a valid cache). */
export function cachedCatalogueEntries(storage: StorageLike | null = defaultStorage(),
  baseUrl: string = serverBaseUrl()): CatalogueEntry[] {
  return readCache(storage, baseUrl)?.payload.packs ?? [];
}

/**
 * The version an installed pack can be updated to: the entry's, when the pack in the library is
 * the official one and the entry offers a newer version than the one recorded with it.
 */
export function updateVersionFor(installed: { source?: unknown; packVersion?: unknown } | undefined,
  entry: CatalogueEntry): string | null {
  if (!installed || installed.source !== 'official') return null;
  return isNewerPackVersion(entry.packVersion, installed.packVersion) ? entry.packVersion.trim() : null;
}

function writeCache(storage: StorageLike | null, record: CacheRecord): void {
  try {
    storage?.setItem(CACHE_KEY, JSON.stringify(record));
  } catch (error) {
    console.warn('The catalogue could not be cached', error);
  }
}

export function createCatalogueClient(options: CatalogueClientOptions = {}): CatalogueClient {
  const given = options.serverUrl;
  const serverUrl = typeof given === 'string' ? trimBaseUrl(given) : serverBaseUrl();
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
  const fetchImpl: FetchLike = options.fetchImpl ?? ((input, init) => window.fetch(input, init));

  async function request(cached: CacheRecord | null): Promise<CatalogueLoadResult> {
    const headers: Record<string, string> = {};
    if (cached && cached.etag) headers['If-None-Match'] = cached.etag;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    try {
      // The cache record is the only cache: the web view's own HTTP cache stays out of the way.
      const response = await fetchImpl(serverUrl + CATALOGUE_PATH, {
        method: 'GET', headers, signal: controller.signal, cache: 'no-store',
      });
      if (response.status === 304 && cached) {
        return { status: 'ready', source: 'cache', packs: cached.payload.packs, fetchedAt: cached.fetchedAt, isStale: false };
      }
      if (response.status < 200 || response.status > 299) {
        throw new CatalogueError('catalogue_unavailable', `The catalogue request answered ${response.status}.`);
      }
      const etag = response.headers.get('ETag') ?? '';
      let body: unknown;
      try {
        body = JSON.parse(await response.text());
      } catch (error) {
        if (controller.signal.aborted || !(error instanceof SyntaxError)) throw error;
        invalid('The catalogue is not JSON.');
      }
      const payload = validatePayload(body, serverUrl);
      const fetchedAt = new Date().toISOString();
      writeCache(storage, { etag, fetchedAt, payload });
      return { status: 'ready', source: 'network', packs: payload.packs, fetchedAt, isStale: false };
    } finally {
      clearTimeout(timer);
    }
  }

  async function load(): Promise<CatalogueLoadResult> {
    const cached = readCache(storage, serverUrl);
    try {
      return await request(cached);
    } catch (error) {
      const code = error instanceof CatalogueError ? error.code : 'catalogue_unavailable';
      console.warn('The quiz catalogue could not be loaded', error);
      if (cached) {
        return {
          status: 'offline', source: 'cache', packs: cached.payload.packs, fetchedAt: cached.fetchedAt,
          isStale: true, errorCode: 'catalogue_offline',
        };
      }
      return {
        status: 'error', source: null, packs: [], fetchedAt: null, isStale: false,
        errorCode: code === 'catalogue_invalid_response' ? code : 'catalogue_unavailable',
      };
    }
  }

  return { serverUrl, load };
}

/** The catalogue's operations as one object. */
export const QuorvaneCatalogue = Object.freeze({
  createCatalogueClient,
  validatePayload,
  filterAndSortPacks,
  isApprovedEtsyUrl,
  CACHE_KEY,
});

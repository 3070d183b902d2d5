// The update check's rules against a stubbed release service: the 24-hour rule, manual checks,
// targets, dismissed versions and the banner's titles.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  AppUpdateService, CHECK_INTERVAL_MS, DISMISSED_KEY, LAST_CHECK_KEY, ReleaseAnswer, isSupportedTarget, normalizeTarget,
} from '../../src/about/app-update';
import { pageParts } from '../page';
import type { QuorvaneHostApi } from '../../src/host/bridge';

let requests: string[] = [];
let answer: ReleaseAnswer | 'fail' = { updateAvailable: false };

function fakeHost(platform: string, arch: string): void {
  window.QuorvaneHost = {
    invoke: vi.fn(async (name: string, args: Record<string, unknown>) => {
      if (name === 'get_diagnostics') return { appLocalData: '/d', arch, platform, version: '1.0.4' };
      if (name === 'open_quorvane_url') {
        if (!String(args.url).startsWith('https://quorvane.com/')) throw 'Only secure Quorvane links can be opened.';
        return (window as unknown as { __opened: unknown[] }).__opened.push(args.url);
      }
      throw `The command ${name} does not exist.`;
    }),
  } as unknown as QuorvaneHostApi;
  (window as unknown as { __opened: unknown[] }).__opened = [];
}

const status = () => document.getElementById('updateCheckStatus')!.textContent;
const banner = () => document.getElementById('appUpdateBanner')!;

beforeEach(() => {
  document.body.innerHTML = pageParts('appUpdateBanner', 'settingsScreen', 'toast');
  localStorage.clear();
  requests = [];
  answer = { updateAvailable: false };
  AppUpdateService.announced = null;
  vi.stubGlobal('fetch', vi.fn(async (url: string) => {
    requests.push(url);
    if (answer === 'fail') return new Response('down', { status: 503 });
    return new Response(JSON.stringify(answer), { status: 200, headers: { 'content-type': 'application/json' } });
  }));
  fakeHost('linux', 'x86_64');
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.QuorvaneHost;
});

describe('update target', () => {
  it('maps the platform names and knows four targets', () => {
    const cases: Array<[string, string, string, boolean]> = [
      ['darwin', 'arm64', 'macos/aarch64', true],
      ['darwin', 'x64', 'macos/x86_64', true],
      ['win32', 'x64', 'windows/x86_64', true],
      ['linux', 'x86_64', 'linux/x86_64', true],
      ['linux', 'aarch64', 'linux/aarch64', false],
      ['win32', 'arm64', 'windows/aarch64', false],
      ['freebsd', 'x86_64', 'freebsd/x86_64', false],
    ];
    for (const [platform, arch, target, supported] of cases) {
      const t = normalizeTarget({ platform, arch });
      expect(`${t.platform}/${t.arch}`).toBe(target);
      expect(isSupportedTarget(t)).toBe(supported);
    }
  });

  it('asks the service with the target and the running version', async () => {
    window.QV_SERVER_URL = 'http://127.0.0.1:9/base/';
    await AppUpdateService.check({ manual: true });
    delete window.QV_SERVER_URL;
    expect(requests).toEqual(['http://127.0.0.1:9/base/api/v1/app-releases/latest?platform=linux&arch=x86_64&currentVersion=1.0.4']);
  });

  it('reports an unsupported platform on a manual check without asking the service', async () => {
    fakeHost('linux', 'arm64');
    expect(await AppUpdateService.check({ manual: true })).toBeUndefined();
    expect(status()).toBe('Update checks are not available for this platform.');
    expect(await AppUpdateService.check()).toBeUndefined();
    expect(requests).toEqual([]);
  });
});

describe('update check', () => {
  it('skips the automatic check within 24 hours of the last answer; a manual one always asks', async () => {
    localStorage.setItem(LAST_CHECK_KEY, String(Date.now() - 23 * 60 * 60 * 1000));
    expect(await AppUpdateService.check()).toBeUndefined();
    expect(requests).toHaveLength(0);
    expect(document.getElementById('settingsAppVersion')!.textContent).toBe('1.0.4');
    await AppUpdateService.check({ manual: true });
    expect(requests).toHaveLength(1);
    expect(status()).toBe('You have the latest version.');

    localStorage.setItem(LAST_CHECK_KEY, String(Date.now() - CHECK_INTERVAL_MS - 1));
    await AppUpdateService.check();
    expect(requests).toHaveLength(2);
    // A last-check time in the future (a clock set back) does not silence the checks for good.
    localStorage.setItem(LAST_CHECK_KEY, String(Date.now() + 10 * CHECK_INTERVAL_MS));
    await AppUpdateService.check();
    expect(requests).toHaveLength(3);
  });

  it('keeps failures silent when automatic and keeps the last-check time', async () => {
    answer = 'fail';
    await AppUpdateService.check();
    expect(status()).toBe('');
    expect(localStorage.getItem(LAST_CHECK_KEY)).toBeNull();
    await AppUpdateService.check({ manual: true });
    expect(status()).toBe('Unable to check right now. Please try again later.');
    expect(localStorage.getItem(LAST_CHECK_KEY)).toBeNull();
  });

  it('shows no text and no banner for an automatic check that finds nothing new', async () => {
    await AppUpdateService.check();
    expect(status()).toBe('');
    expect(banner().hidden).toBe(true);
    expect(Number(localStorage.getItem(LAST_CHECK_KEY))).toBeGreaterThan(Date.now() - 5000);
  });

  it('shows the banner once per new version, with the required title when required', async () => {
    answer = { updateAvailable: true, latestVersion: '1.1.0', required: false, title: '<b>Faster</b> rounds',
      downloadPageUrl: 'https://quorvane.com/download' };
    await AppUpdateService.check();
    expect(banner().hidden).toBe(false);
    expect(document.getElementById('appUpdateTitle')!.textContent).toBe('A Quorvane update is available');
    expect(document.getElementById('appUpdateText')!.textContent).toBe('Version 1.1.0: <b>Faster</b> rounds');
    expect(banner().querySelector('b')).toBeNull();
    expect(status()).toBe('Version 1.1.0 is available.');

    AppUpdateService.openDownload();
    await Promise.resolve();
    expect((window as unknown as { __opened: unknown[] }).__opened).toEqual(['https://quorvane.com/download']);

    AppUpdateService.dismiss();
    expect(banner().hidden).toBe(true);
    expect(localStorage.getItem(DISMISSED_KEY)).toBe('1.1.0');
    await AppUpdateService.check({ manual: true });
    expect(status()).toBe('Version 1.1.0 is available.');
    expect(banner().hidden).toBe(true);

    answer = { ...answer, latestVersion: '1.2.0', required: true };
    await AppUpdateService.check({ manual: true });
    expect(banner().hidden).toBe(false);
    expect(document.getElementById('appUpdateTitle')!.textContent).toBe('A required Quorvane update is available');
  });

  it.each<[string, ReleaseAnswer]>([
    ['the running version', { updateAvailable: true, latestVersion: '1.0.4' }],
    ['an older version', { updateAvailable: true, latestVersion: '1.0.3' }],
    ['a pre-release of the running version', { updateAvailable: true, latestVersion: '1.0.4-rc.1' }],
    ['a version that is an object', { updateAvailable: true, latestVersion: { major: 2 } as unknown as string }],
    ['a version that breaks the rule', { updateAvailable: true, latestVersion: 'v2.0.0' }],
    ['no version', { updateAvailable: true }],
    ['a flag that is not true', { updateAvailable: 'yes' as unknown as boolean, latestVersion: '2.0.0' }],
  ])('shows no banner for an answer announcing %s', async (_, announced) => {
    answer = announced;
    await AppUpdateService.check({ manual: true });
    expect(banner().hidden).toBe(true);
    expect(status()).toBe('You have the latest version.');
    expect(AppUpdateService.announced).toBeNull();
  });

  it('says so when the download address is refused or missing', async () => {
    answer = { updateAvailable: true, latestVersion: '1.1.0', title: 'New', downloadPageUrl: 'https://evil.example/download' };
    await AppUpdateService.check();
    AppUpdateService.openDownload();
    await vi.waitFor(() => expect(document.getElementById('toast')!.textContent).toBe('Only secure Quorvane links can be opened.'));
    expect((window as unknown as { __opened: unknown[] }).__opened).toEqual([]);

    answer = { updateAvailable: true, latestVersion: '1.2.0', title: 42 as unknown as string };
    await AppUpdateService.check({ manual: true });
    expect(document.getElementById('appUpdateText')!.textContent).toBe('Version 1.2.0');
    AppUpdateService.openDownload();
    expect(document.getElementById('toast')!.textContent).toBe('This update names no download page.');
  });

  // Outside the bundler the version constant reads "development"; the bundle carries the project's.
  it('uses the plain-browser record outside the host', async () => {
    delete window.QuorvaneHost;
    await AppUpdateService.check({ manual: true });
    expect(requests[0]).toMatch(/platform=(windows|macos)&arch=x86_64&currentVersion=development$/);
  });
});

// The update notice against a small local release service, and the about dialog's lines.
import { expect, test, type Page } from '@playwright/test';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { openApp } from '../shell/helpers';

interface Release {
  status?: number;
  body: Record<string, unknown>;
}

/** Answers the latest-release request with whatever `next` holds and records each request. */
async function releaseServer(): Promise<{ url: string; requests: string[]; next: Release; close(): Promise<void> }> {
  const state = { requests: [] as string[], next: { body: { updateAvailable: false } } as Release };
  const server = http.createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (!req.url?.startsWith('/api/v1/app-releases/latest')) {
      res.writeHead(404).end();
      return;
    }
    state.requests.push(req.url);
    res.writeHead(state.next.status ?? 200, { 'content-type': 'application/json' });
    res.end(JSON.stringify(state.next.body));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    url,
    get requests() { return state.requests; },
    get next() { return state.next; },
    set next(v: Release) { state.next = v; },
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  } as { url: string; requests: string[]; next: Release; close(): Promise<void> };
}

async function openWith(page: Page, serverUrl: string, storage: Record<string, string>): Promise<void> {
  await page.addInitScript(([url, items]) => {
    (window as unknown as { QV_SERVER_URL: string }).QV_SERVER_URL = url;
    if (!sessionStorage.getItem('seeded')) {
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
      sessionStorage.setItem('seeded', '1');
    }
  }, [serverUrl, storage] as const);
  await openApp(page);
}

const update = (version: string, required = false) => ({
  body: { updateAvailable: true, latestVersion: version, required, title: 'Faster rounds & <b>bigger</b> text',
    downloadPageUrl: 'https://quorvane.com/download/linux' },
});

test('announces a new release on the home screen, remembers a dismissal, and names a required one', async ({ page }) => {
  const server = await releaseServer();
  try {
    server.next = update('1.1.0');
    await openWith(page, server.url, {});
    const banner = page.locator('#appUpdateBanner');
    await expect(banner).toBeVisible({ timeout: 10_000 });
    await expect(page.locator('#appUpdateTitle')).toHaveText('A Quorvane update is available');
    await expect(page.locator('#appUpdateText')).toHaveText('Version 1.1.0: Faster rounds & <b>bigger</b> text');
    expect(server.requests).toHaveLength(1);
    expect(server.requests[0]).toMatch(/^\/api\/v1\/app-releases\/latest\?platform=(windows|macos)&arch=x86_64&currentVersion=1\.0\.4$/);
    expect(Number(await page.evaluate(() => localStorage.getItem('qv.appUpdate.lastCheckAt')))).toBeGreaterThan(Date.now() - 60_000);

    await page.getByRole('button', { name: 'Dismiss update' }).click();
    await expect(banner).toBeHidden();
    expect(await page.evaluate(() => localStorage.getItem('qv.appUpdate.dismissedVersion'))).toBe('1.1.0');

    // The same version again: the status says so, the banner stays away.
    await page.locator('.nav-item[data-route="settings"]').click();
    await page.locator('#checkForUpdatesBtn').click();
    await expect(page.locator('#updateCheckStatus')).toHaveText('Version 1.1.0 is available.');
    await expect(banner).toBeHidden();

    server.next = update('1.2.0', true);
    await page.locator('#checkForUpdatesBtn').click();
    await expect(page.locator('#updateCheckStatus')).toHaveText('Version 1.2.0 is available.');
    await expect(page.locator('#appUpdateTitle')).toHaveText('A required Quorvane update is available');
    await expect(banner).not.toHaveAttribute('hidden', '');
  } finally {
    await server.close();
  }
});

test('a check 23 hours after the last one stays quiet; manual checks report each outcome', async ({ page }) => {
  const server = await releaseServer();
  try {
    await page.clock.install();
    await openWith(page, server.url, { 'qv.appUpdate.lastCheckAt': String(Date.now() - 23 * 60 * 60 * 1000) });
    await page.locator('.nav-item[data-route="settings"]').click();
    await expect(page.locator('#settingsAppVersion')).toHaveText('1.0.4');
    // Past the automatic check (2.5 s); the manual check below counts one request, not two.
    await page.clock.runFor(3500);
    expect(server.requests).toHaveLength(0);
    await expect(page.locator('#updateCheckStatus')).toHaveText('');

    await page.locator('#checkForUpdatesBtn').click();
    await expect(page.locator('#updateCheckStatus')).toHaveText('You have the latest version.');
    expect(server.requests).toHaveLength(1);

    server.next = { status: 503, body: { error: 'down' } };
    await page.locator('#checkForUpdatesBtn').click();
    await expect(page.locator('#updateCheckStatus')).toHaveText('Unable to check right now. Please try again later.');
    await expect(page.locator('#appUpdateBanner')).toBeHidden();
  } finally {
    await server.close();
  }
});

test('the about dialog shows the browser diagnostics and copies them', async ({ page, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await openApp(page);
  await page.locator('.nav-item[data-route="settings"]').click();
  await page.getByRole('button', { name: '📋 Diagnostics & System Info' }).click();
  const dialog = page.getByRole('dialog', { name: 'About Quorvane Trivia' });
  await expect(dialog).toBeVisible();
  await expect(page.locator('#diagnosticsContent')).toHaveText(
    'Application: Quorvane Trivia (Web Fallback)\nVersion: 1.0.1\nInstalled Packs: 3\nStorage Driver: BrowserStorageDriver');
  await page.getByRole('button', { name: '📋 Copy Diagnostics' }).click();
  await expect(page.locator('#toast')).toHaveText('Diagnostics copied to clipboard');
  expect(await page.evaluate(() => navigator.clipboard.readText())).toContain('Installed Packs: 3');
  await page.locator('#closeAboutBtn').click();
  await expect(dialog).toBeHidden();
});

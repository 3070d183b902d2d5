import { defineConfig } from '@playwright/test';
import { execFileSync, execSync } from 'node:child_process';
import path from 'node:path';

// Debian's Chromium, found on PATH (never a browser downloaded by the test tool).
function chromiumPath(): string {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execSync(`command -v ${name}`, { encoding: 'utf8' }).trim();
    } catch {
      /* try the next name */
    }
  }
  throw new Error('Chromium was not found on PATH.');
}

const root = path.resolve(new URL('.', import.meta.url).pathname, '../..');
const buildDir = path.resolve(root, process.env.BUILD_DIR || 'build');

// A free loopback port unless QV_E2E_PORT names one. The choice goes into the environment, so the
// test workers (which load this file again) use the same server.
function freePort(): number {
  const script = "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close();});";
  return Number(execFileSync(process.execPath, ['-e', script], { encoding: 'utf8' }).trim());
}
process.env.QV_E2E_PORT ||= String(freePort());
const port = Number(process.env.QV_E2E_PORT);

export default defineConfig({
  testDir: '.',
  testMatch: '**/*.spec.ts',
  fullyParallel: true,
  workers: process.env.CI ? 2 : undefined,
  retries: 0,
  timeout: 30_000,
  reporter: [['list']],
  use: {
    baseURL: `http://127.0.0.1:${port}/`,
    viewport: { width: 1280, height: 800 },
    launchOptions: {
      executablePath: chromiumPath(),
      // No name but the loopback ones resolves, so a page's call to the real pack service (the update
      // check, the catalogue) fails here at once and never leaves the machine.
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
        '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1'],
    },
  },
  webServer: {
    command: `node ${path.join(root, 'scripts/serve-static.mjs')} ${path.join(buildDir, 'ui')} ${port}`,
    url: `http://127.0.0.1:${port}/quorvane-trivia.html`,
    reuseExistingServer: false,
    stdout: 'ignore',
  },
});

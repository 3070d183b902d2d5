// The teams' phones in the desktop tests: Debian's Chromium driven by Playwright, on loopback, or
// in a network namespace of the phone's own (the fault test).
import { execFileSync } from 'node:child_process';
import { chromium, type Browser } from '@playwright/test';

/** Debian's Chromium (found on PATH, or CHROMIUM_PATH), never a test tool's own download. */
export function chromiumPath(): string {
  return process.env.CHROMIUM_PATH || execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

/** `executablePath` runs that Chromium some other way (inside a phone's network namespace). */
export function launchPhoneBrowser(executablePath = chromiumPath()): Promise<Browser> {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath, args });
}

// The desktop's dark/light preference, announced by the desktop portal, reaches the web view's
// prefers-color-scheme, so the "system" appearance follows the OS inside the app too.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { expect, it } from 'vitest';
import { appForFile, root, waitFor } from './harness';

const started = appForFile();

function startPortal(bus: string) {
  const child = spawn('/usr/bin/python3', [path.join(root, 'e2e/desktop/fake-portal.py'), bus, '0'],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  child.stdout!.on('data', (chunk: Buffer) => { out += chunk.toString(); });
  return {
    ready: () => waitFor('the stand-in portal', async () => out.includes('ready')),
    announce: async (scheme: number) => {
      const before = out.length;
      child.stdin!.write(`${scheme}\n`);
      await waitFor('the announcement', async () => out.slice(before).includes(`sent ${scheme}`));
    },
    stop: () => child.kill('SIGTERM'),
  };
}

const state = () => started.app.session.execute<{ dark: boolean; appearance: string }>(
  `return { dark: matchMedia('(prefers-color-scheme: dark)').matches,
            appearance: document.documentElement.dataset.appearance };`);

it('follows the desktop preference while "system" is saved, and not once a mode is chosen', async () => {
  const portal = startPortal(started.app.env.bus);
  try {
    await portal.ready();
    await started.app.session.execute(`window.AppearanceService.setAppearance('system')`);
    await portal.announce(1);
    await waitFor('dark', async () => (await state()).appearance === 'dark');
    expect(await state()).toEqual({ dark: true, appearance: 'dark' });
    await portal.announce(2);
    await waitFor('light', async () => (await state()).appearance === 'light');
    expect((await state()).dark).toBe(false);

    await started.app.session.execute(`window.AppearanceService.setAppearance('light')`);
    await portal.announce(1);
    await waitFor('the web view to see dark', async () => (await state()).dark);
    expect((await state()).appearance).toBe('light');
  } finally {
    portal.stop();
  }
});

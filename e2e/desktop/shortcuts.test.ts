// The standard window shortcuts: F11 full screen, Ctrl+W closes the focused window, Ctrl+Q quits.
import { execFileSync } from 'node:child_process';
import { expect, it } from 'vitest';
import { appEnv, appForFile, waitFor } from './harness';

const started = appForFile();

// Real key presses through the X server (WebDriver's keys go to the page, not to the window).
function press(windowTitle: string, keys: string) {
  const env = appEnv(started.app.env);
  const id = execFileSync('xdotool', ['search', '--name', `^${windowTitle}$`], { env, encoding: 'utf8' }).trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', id], { env });
  execFileSync('xdotool', ['key', '--clearmodifiers', keys], { env });
}

function appIsRunning(): boolean {
  const out = execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.NameHasOwner', 'com.quorvane.host'], { env: appEnv(started.app.env), encoding: 'utf8' });
  return out.includes('true');
}

it('toggles full screen with F11, closes the focused window with Ctrl+W and quits with Ctrl+Q', async () => {
  const s = started.app.session;
  press('Quorvane Trivia Host', 'F11');
  await waitFor('full screen', async () => (await s.invoke('window.isFullscreen', { label: 'main' })).value === true);
  press('Quorvane Trivia Host', 'F11');
  await waitFor('full screen to end', async () => (await s.invoke('window.isFullscreen', { label: 'main' })).value === false);

  await s.invoke('window.create', { label: 'print-preview', url: 'quorvane-trivia.html', title: 'Answer Sheets' });
  await waitFor('the second window', async () => (await s.command<string[]>('GET', '/window/handles')).length === 2);
  press('Answer Sheets', 'ctrl+w');
  await waitFor('Ctrl+W to close the window', async () => (await s.invoke<unknown[]>('window.list')).value!.length === 1);
  expect((await s.invoke<Array<{ label: string }>>('window.list')).value![0].label).toBe('main');

  expect(appIsRunning()).toBe(true);
  press('Quorvane Trivia Host', 'ctrl+q');
  await waitFor('Ctrl+Q to end the app', async () => !appIsRunning());
});

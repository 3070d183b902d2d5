import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App, Display, launchApp, startDisplay, tempDir } from './harness';

let display: Display;
let app: App;

beforeAll(async () => {
  display = await startDisplay();
  app = await launchApp({ display: display.display, dataHome: tempDir('qv-data-'), home: tempDir('qv-home-') });
});

afterAll(async () => {
  await app?.close();
  await display?.stop();
});

describe('smoke', () => {
  it('loads', async () => {
    expect(await app.session.url()).toBe('quorvane://localhost/quorvane-trivia.html');
    console.log(await app.session.invoke('get_app_local_data_dir'));
  });
});

import { defineConfig } from 'vitest/config';

// Desktop end-to-end tests drive the real app through WebKitWebDriver; one file at a time, since
// each starts its own display, bus, driver and app.
export default defineConfig({
  test: {
    root: new URL('.', import.meta.url).pathname,
    include: ['**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    maxWorkers: 1,
    testTimeout: 60_000,
    hookTimeout: 90_000,
  },
});

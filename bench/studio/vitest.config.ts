import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: new URL('.', import.meta.url).pathname,
    include: [process.env.QV_BENCH_ONLY || '*.bench-run.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 90_000,
  },
});

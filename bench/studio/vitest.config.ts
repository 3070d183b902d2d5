import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: new URL('.', import.meta.url).pathname,
    include: [process.env.QV_BENCH_ONLY || '*.bench-run.ts'],
    environment: 'node',
    // One app at a time: each figure is measured on a machine the other bench is not loading.
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 90_000,
  },
});

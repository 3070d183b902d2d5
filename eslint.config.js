// Lint for the UI sources, their tests, the desktop end-to-end tests and the host's injected
// bridge script: the recommended rules of ESLint and typescript-eslint.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import layers from './scripts/eslint-layers.mjs';

const browser = {
  window: 'readonly', document: 'readonly', console: 'readonly', Promise: 'readonly', Map: 'readonly',
  Set: 'readonly', Uint8Array: 'readonly', JSON: 'readonly', String: 'readonly', Object: 'readonly',
  Array: 'readonly', btoa: 'readonly', atob: 'readonly',
};

export default tseslint.config(
  { ignores: ['build/**', 'build-*/**', 'node_modules/**', '.tools/**', 'ui/assets/**', 'packs/**', 'tools/**', 'bench/**'] },
  {
    files: ['ui/**/*.ts', 'e2e/**/*.ts'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    rules: {
      // TypeScript itself reports undefined names, with the DOM and Node types in view.
      'no-undef': 'off',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    // Type-aware checks for the UI: a promise nobody awaits, returns or marks with `void` is a
    // failure nobody sees.
    files: ['ui/src/**/*.ts', 'ui/phone/**/*.ts'],
    languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
    },
  },
  {
    // The UI's layers: areas import each other only through index.ts, and only downwards.
    files: ['ui/src/**/*.ts', 'ui/phone/**/*.ts'],
    plugins: { layers },
    rules: { 'layers/boundaries': 'error' },
  },
  {
    // The script the host injects into every page at document start: plain browser JavaScript.
    files: ['host/shell/*.js'],
    extends: [js.configs.recommended],
    languageOptions: { sourceType: 'script', ecmaVersion: 2020, globals: browser },
  },
);

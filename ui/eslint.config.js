// The page's lint: ESLint's, TypeScript's and Svelte's recommended rules, without type
// information (the type check is svelte-check's). Formatting is Prettier's alone:
// eslint-config-prettier switches off every rule that would fight it.
import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import svelte from 'eslint-plugin-svelte';
import { defineConfig, globalIgnores } from 'eslint/config';
import globals from 'globals';
import ts from 'typescript-eslint';
import svelteConfig from './svelte.config.js';

export default defineConfig(
  globalIgnores(['build/', '.svelte-kit/', 'node_modules/', 'placeholder/', 'src/lib/contract.generated.ts']),
  js.configs.recommended,
  ts.configs.recommended,
  svelte.configs.recommended,
  prettier,
  svelte.configs.prettier,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  {
    files: ['**/*.svelte', '**/*.svelte.ts', '**/*.svelte.js'],
    languageOptions: { parserOptions: { parser: ts.parser, extraFileExtensions: ['.svelte'], svelteConfig } },
  },
  {
    rules: {
      // A key is left out of a copy by destructuring it beside a rest; a stand-in's unused
      // parameter is named with a leading underscore.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', ignoreRestSiblings: true }],
      // State is replaced, not mutated in place, and plain Maps, Sets and Dates serve as
      // temporaries, caches and time stamps that nothing draws: the reactive kinds would only
      // cost.
      'svelte/prefer-svelte-reactivity': 'off',
    },
  },
);

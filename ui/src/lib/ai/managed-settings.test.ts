import { describe, expect, test } from 'vitest';
import {
  cardOpen,
  countOf,
  dollars,
  keyChip,
  modelPreferences,
  perMillion,
  pricedModel,
  readCardState,
  readManagedSettings,
  representativeFeature,
  sourceLabel,
  tiersOf,
  type ManagedCategory,
} from './managed-settings';

const category = (over: Partial<ManagedCategory>): ManagedCategory => ({
  id: 'deep_manuscript',
  label: 'Deep manuscript',
  description: '',
  usedFor: '',
  models: [],
  selectedModel: '',
  defaultModel: 'gpt-5.5',
  locked: false,
  ...over,
});

describe('prices', () => {
  test.each([
    [null, 1, '-'],
    [undefined, 1, '-'],
    [Number.NaN, 1, '-'],
    [1.25, 1, '$1.25 / 1M'],
    [1.25, 0.5, '$0.63 / 1M'],
    [0, 1, '$0.00 / 1M'],
    [10, 1, '$10 / 1M'],
    [12.5, 1, '$12.5 / 1M'],
    [30, 0.5, '$15 / 1M'],
  ])('%s per million times %s reads %s', (value, multiplier, shown) => {
    expect(perMillion(value as number | null, multiplier)).toBe(shown);
  });

  test.each([
    [9.999, '$10.00'],
    [2, '$2.00'],
    [1234.5, '$1,234.5'],
  ])('%s dollars read %s', (value, shown) => expect(dollars(value)).toBe(shown));

  test('the built-in Flex tier halves prices, as the gateway tiers say when they come', () => {
    const builtIn = tiersOf(null).find((t) => t.id === 'flex')!;
    expect(perMillion(4, builtIn.priceMultiplier)).toBe('$2.00 / 1M');
    const loaded = readManagedSettings({ categories: [], executionTiers: [{ id: 'flex', label: 'Flex', icon: 'timer', priceMultiplier: 0.25 }] });
    expect(tiersOf(loaded).map((t) => [t.id, t.priceMultiplier])).toEqual([['flex', 0.25]]);
  });
});

test.each([
  ['https://openai.com/api/pricing/', 'openai.com'],
  ['internal price sheet', 'internal price sheet'],
  ['  ', 'Source not set'],
])('the pricing source %j reads %j', (url, shown) => expect(sourceLabel(url)).toBe(shown));

test.each([
  [null, 'Not saved'],
  [{ configured: false, status: 'missing', last4: null, validatedAt: null }, 'Not saved'],
  [{ configured: true, status: 'invalid', last4: '1234', validatedAt: null }, 'Needs attention'],
  [{ configured: true, status: 'active', last4: '9xQz', validatedAt: null }, 'Saved ending 9xQz'],
  [{ configured: true, status: 'active', last4: null, validatedAt: null }, 'Saved ending ••••'],
])('key status %j shows the chip %j', (status, chip) => expect(keyChip(status)).toBe(chip));

describe('saving model choices', () => {
  test('each category sends its pick, else its selected model, else its default', () => {
    const categories = [
      category({ id: 'a', selectedModel: 'sel-a', defaultModel: 'def-a' }),
      category({ id: 'b', selectedModel: 'sel-b', defaultModel: 'def-b' }),
      category({ id: 'c', selectedModel: '', defaultModel: 'def-c' }),
    ];
    expect(modelPreferences(categories, { a: 'pick-a', b: '' })).toEqual([
      { categoryId: 'a', model: 'pick-a' },
      { categoryId: 'b', model: 'sel-b' },
      { categoryId: 'c', model: 'def-c' },
    ]);
  });

  test('a category card prices the picked model, else its first', () => {
    const models = ['m1', 'm2'].map((model) => ({
      model,
      displayName: model,
      inputPerMillionUsd: 1,
      cachedInputPerMillionUsd: null,
      outputPerMillionUsd: 2,
    }));
    expect(pricedModel(category({ models }), 'm2')?.model).toBe('m2');
    expect(pricedModel(category({ models }), 'gone')?.model).toBe('m1');
    expect(pricedModel(category({ models: [] }), 'm2')).toBeNull();
  });
});

test.each([
  ['quick_word_tools', 'word_synonyms'],
  ['images_covers', 'image_generation'],
  ['drafting_planning', 'act_summary'],
  ['deep_manuscript', 'ai_review'],
  ['something_new', 'ai_review'],
])('category %s starts on the tier of %s', (id, feature) => expect(representativeFeature(id)).toBe(feature));

describe('open cards', () => {
  test.each([
    [null, {}],
    ['not json', {}],
    ['[true]', {}],
    ['{"managed-ai":true,"pricing":"yes","model-pricing":false,"x":1}', { 'managed-ai': true, 'model-pricing': false }],
  ])('stored %j reads as %j', (stored, cards) => expect(readCardState(stored)).toEqual(cards));

  test.each([
    [{}, 'personal-key', false, true],
    [{}, 'personal-key', true, false],
    [{ 'personal-key': false }, 'personal-key', false, false],
    [{}, 'managed-ai', false, false],
    [{ 'managed-ai': true }, 'managed-ai', true, true],
  ] as const)('cards %j: %s with the key ready=%s is open=%s', (cards, key, ready, open) => {
    expect(cardOpen(cards, key, ready)).toBe(open);
  });
});

test('a partial answer reads with every list present and unpriced models as no price', () => {
  const s = readManagedSettings({ categories: [{ id: 'a', models: [{ model: 'm', inputPerMillionUsd: 'free' }] }], usage: null });
  expect(s.categories[0].models[0].inputPerMillionUsd).toBeNull();
  expect(s.categories[0].locked).toBe(false);
  expect(s.pricing).toEqual([]);
  expect(s.usage).toBeNull();
});

test.each([
  [0, '0 models'],
  [1, '1 model'],
  [2, '2 models'],
])('%i reads %j', (n, shown) => expect(countOf(n, 'model', 'models')).toBe(shown));

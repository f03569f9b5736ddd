import { describe, expect, test } from 'vitest';
import {
  DEFAULT_PREFERENCES,
  DEFAULT_PROSE_ANNOTATION_TYPES,
  fontStack,
  normalizeFontFamily,
  normalizeFontSize,
  normalizeFontWeight,
  normalizePreferences,
} from './preferences';

describe('document font', () => {
  test.each([
    [40, 28],
    [11.6, 12],
    [11.4, 12],
    [17.5, 18],
    [28.4, 28],
    [-3, 12],
    [undefined, 17],
    [Number.NaN, 17],
    [Number.POSITIVE_INFINITY, 17],
    ['20', 17],
    [null, 17],
  ])('size %j -> %j', (stored, size) => expect(normalizeFontSize(stored)).toBe(size));

  test.each([
    [450, 500],
    [800, 400],
    [349, 300],
    [250, 300],
    [240, 400],
    [700, 700],
    ['600', 600],
    ['Bold', 400],
    [undefined, 400],
  ])('weight %j -> %j', (stored, weight) => expect(normalizeFontWeight(stored)).toBe(weight));

  test.each([
    ['Comic Sans', 'Georgia'],
    [' Garamond ', 'Garamond'],
    ['garamond', 'Georgia'],
    ['Courier New', 'Courier New'],
    [42, 'Georgia'],
  ])('family %j -> %j', (stored, family) => expect(normalizeFontFamily(stored)).toBe(family));

  test.each([
    ['Georgia', 'Georgia, ui-serif, "Times New Roman", Times, serif'],
    ['Palatino', 'Palatino, "Palatino Linotype", "Book Antiqua", ui-serif, serif'],
    ['Courier New', '"Courier New", Courier, ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace'],
    ['Unknown', 'Georgia, ui-serif, "Times New Roman", Times, serif'],
  ])('stack of %s', (name, stack) => expect(fontStack(name)).toBe(stack));
});

describe('whole record', () => {
  test('an empty or unreadable answer gives the built-in values', () => {
    for (const input of [{}, null, 'text', []]) expect(normalizePreferences(input)).toEqual(DEFAULT_PREFERENCES);
  });

  test('fields of the wrong kind fall back, owned fields are brought into range, the rest is kept', () => {
    const p = normalizePreferences({
      spellcheckEnabled: 'no',
      documentFontFamily: 'Comic Sans',
      documentFontSizePx: 40,
      documentFontWeight: 450,
      hasOpenAiApiKey: true,
      selectedAiProvider: 'ollama',
      openAiModel: 'gpt-test',
      ollamaModel: '',
      aiModelPricing: [{ provider: 'ollama', model: 'm', inputPerMillion: 2 }, { model: '' }, 'x'],
      aiMonthlyBudgetUsd: 'lots',
      aiUsageBudgetMode: 'tokens',
      aiMonthlyTokenBudget: 5000,
      aiUsageMeterVisible: undefined,
      showAdvisorToolCallDetail: false,
      showAdvisorRoutingDetail: null,
      proseAnnotationTypes: [{ code: '@Mine', meaning: 'Mine', colorName: 'Red', hex: '#ff0000' }, { code: 'broken' }],
    });
    expect(p).toMatchObject({
      spellcheckEnabled: true,
      documentFontFamily: 'Georgia',
      documentFontSizePx: 28,
      documentFontWeight: 500,
      hasOpenAiApiKey: true,
      selectedAiProvider: 'openai',
      openAiModel: 'gpt-test',
      ollamaModel: 'llama3.2',
      aiMonthlyBudgetUsd: null,
      aiUsageBudgetMode: 'tokens',
      aiMonthlyTokenBudget: 5000,
      aiUsageMeterVisible: true,
      showAdvisorToolCallDetail: false,
      showAdvisorRoutingDetail: true,
      showAdvisorPeekPromptButton: true,
    });
    expect(p.aiModelPricing).toEqual([
      {
        provider: 'openai',
        model: 'm',
        inputPerMillion: 2,
        outputPerMillion: null,
        cachedInputPerMillion: null,
        reasoningOutputPerMillion: null,
      },
    ]);
    expect(p.proseAnnotationTypes).toEqual([{ code: 'mine', meaning: 'Mine', colorName: 'Red', hex: '#FF0000' }]);
  });

  test('with no valid annotation kind left, the 24 built-in kinds come back', () => {
    const p = normalizePreferences({ proseAnnotationTypes: [{ code: '', meaning: 'x', colorName: 'y', hex: 'z' }] });
    expect(p.proseAnnotationTypes).toEqual(DEFAULT_PROSE_ANNOTATION_TYPES);
    expect(p.proseAnnotationTypes).toHaveLength(24);
    expect(p.proseAnnotationTypes[0]).toEqual({ code: 'awk', meaning: 'Awkward phrasing', colorName: 'Amber', hex: '#B88A3A' });
  });
});

describe('AI values', () => {
  test.each([
    // reasoning effort: one of its values, else medium
    ['openAiReasoningEffort', 'xhigh', 'xhigh'],
    ['openAiReasoningEffort', 'none', 'none'],
    ['openAiReasoningEffort', ' low ', 'low'],
    ['openAiReasoningEffort', 'extreme', 'medium'],
    ['openAiReasoningEffort', 'High', 'medium'],
    ['openAiReasoningEffort', 3, 'medium'],
    // verbosity: low, medium or high, else medium
    ['openAiVerbosity', 'high', 'high'],
    ['openAiVerbosity', 'xhigh', 'medium'],
    ['openAiVerbosity', '', 'medium'],
    // the text model trimmed; blank or the retired one reads as the default
    ['openAiModel', '  gpt-5.4-mini ', 'gpt-5.4-mini'],
    ['openAiModel', 'gpt-5.1', 'gpt-5.5'],
    ['openAiModel', ' gpt-5.1 ', 'gpt-5.5'],
    ['openAiModel', '   ', 'gpt-5.5'],
    // the image model trimmed; blank reads as the default
    ['openAiImageModel', ' gpt-image-1\n', 'gpt-image-1'],
    ['openAiImageModel', ' ', 'gpt-image-2'],
    // the local server's address trimmed, without its trailing "/"
    ['ollamaBaseUrl', ' http://studio.local:11434/api/ ', 'http://studio.local:11434/api'],
    ['ollamaBaseUrl', 'http://studio.local:11434//', 'http://studio.local:11434'],
    ['ollamaBaseUrl', '/', 'http://localhost:11434/api'],
    ['ollamaBaseUrl', '', 'http://localhost:11434/api'],
    // the local model trimmed
    ['ollamaModel', ' mistral ', 'mistral'],
    ['ollamaModel', '\t', 'llama3.2'],
  ])('%s %j reads %j', (field, stored, read) => {
    expect(normalizePreferences({ [field]: stored })[field as 'openAiModel']).toBe(read);
  });
});

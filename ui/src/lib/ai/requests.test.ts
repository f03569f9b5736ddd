import { describe, expect, it } from 'vitest';
import { featureTitle, modelForFeature } from './requests';

describe('AI requests', () => {
  it.each([
    ['image_generation', false, false, 'Generate (internet connection unavailable)'],
    ['image_generation', true, false, 'Generate (personal OpenAI key required)'],
    ['image_generation', true, true, 'Generate'],
    ['word_define', true, false, 'Generate'],
  ])('titles %s online=%s key=%s', (feature, online, key, title) => {
    expect(featureTitle(feature, 'Generate', online, key)).toBe(title);
  });

  it.each([
    ['codex_item_description', 'gpt-5.4'],
    ['image_generation', 'gpt-image-2'],
    ['something_new', 'gpt-5.5'],
  ])('names the model of %s', (feature, model) => expect(modelForFeature(feature)).toBe(model));

  it("prefers the managed choice, then the author's own", () => {
    expect(modelForFeature('image_generation', { images_covers: 'gpt-image-1' }, { images_covers: 'dall-e-3' })).toBe('gpt-image-1');
    expect(modelForFeature('image_generation', {}, { images_covers: 'dall-e-3' })).toBe('dall-e-3');
  });
});

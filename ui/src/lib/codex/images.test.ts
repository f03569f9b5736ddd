import { describe, expect, it } from 'vitest';
import { artStyle } from '$lib/ai/art-styles';
import {
  checkedAssetRef,
  generationPrompt,
  projectRelative,
  sourcesForAction,
  subjectImages,
  withPrimary,
  withPrimaryAdded,
  withoutImage,
} from './images';

describe('the gallery of a subject', () => {
  it('lists the primary first, then the others, normalised and each once', () => {
    expect(subjectImages('<b.png>', 'a.png, b.png|300, c.png, a.png')).toEqual(['b.png', 'a.png', 'c.png']);
    expect(subjectImages('', '')).toEqual([]);
  });

  it('puts a new image first as primary and keeps the old ones after it', () => {
    expect(withPrimaryAdded({ image: 'a.png', gallery: 'a.png, b.png' }, 'n.png')).toEqual({ image: 'n.png', gallery: 'n.png, a.png, b.png' });
    expect(withPrimary({ image: 'a.png', gallery: 'a.png, b.png, c.png' }, 'c.png')).toEqual({ image: 'c.png', gallery: 'c.png, a.png, b.png' });
  });

  it.each([
    ['the primary of three: the next one becomes primary', 'a.png', { image: 'b.png', gallery: 'b.png, c.png' }],
    ['another one: the primary stays', 'b.png', { image: 'a.png', gallery: 'a.png, c.png' }],
  ])('removing %s', (_, ref, expected) => {
    expect(withoutImage({ image: 'a.png', gallery: 'a.png, b.png, c.png' }, ref)).toEqual(expected);
  });

  it('has no primary once the last image is removed', () => {
    expect(withoutImage({ image: 'a.png', gallery: '' }, 'a.png')).toEqual({ image: '', gallery: '' });
  });
});

describe('references that may be deleted or copied', () => {
  it.each([
    ['assets/images/a.png', 'assets/images/a.png'],
    ['./assets//a.png', 'assets/a.png'],
    ['<assets/a b.png|200>', 'assets/a b.png'],
    ['../outside.png', null],
    ['assets/../../x.png', null],
    ['/home/me/a.png', null],
    ['~/a.png', null],
    ['C:\\a.png', null],
    ['https://example.com/a.png', null],
    ['data:image/png;base64,AA', null],
    ['book.md', null],
    ['.vozododer/index.sqlite', null],
    ['.git/config', null],
    ['assets/a\nb.png', null],
    ['assets/', null],
    ['', null],
  ])('%s -> %s', (ref, expected) => expect(checkedAssetRef(ref)).toBe(expected));

  it('takes a resolved file as relative to the book only when it lies inside it', () => {
    expect(projectRelative('/home/a/Book', '/home/a/Book/codex/characters/p.png')).toBe('codex/characters/p.png');
    expect(projectRelative('/home/a/Book/', '/home/a/Book/assets/p.png')).toBe('assets/p.png');
    expect(projectRelative('/home/a/Book', '/home/a/Book2/p.png')).toBeNull();
    expect(projectRelative('/home/a/Book', '/home/a/Book/book.md')).toBeNull();
  });
});

describe('the prompt of a generated image', () => {
  const look = artStyle('watercolor')!;

  it('adds the codex context (at most eight facts and four sections) and the look', () => {
    const prompt = generationPrompt(
      '  A misty pier  ',
      0,
      {
        subject: 'codex',
        semanticType: 'location',
        name: 'Old Harbor',
        shortDescription: 'Salt and rope',
        attributes: [
          ['Global', false],
          ['Scale', ''],
          ...Array.from({ length: 9 }, (_, i) => [`F${i}`, `v${i}`] as [string, string]),
          ['Reader Knows', true],
        ],
        sections: Array.from({ length: 6 }, (_, i) => ({ heading: `S${i}`, content: i === 0 ? '' : `c${i}` })),
      },
      look,
    );
    expect(prompt.split('\n')).toEqual([
      'A misty pier',
      '',
      'Use this codex context:',
      'Codex type: location',
      'Name: Old Harbor',
      'Description: Salt and rope',
      'F0: v0',
      'F1: v1',
      'F2: v2',
      'F3: v3',
      'F4: v4',
      'F5: v5',
      'F6: v6',
      'F7: v7',
      'S1: c1',
      'S2: c2',
      'S3: c3',
      'S4: c4',
      '',
      'Apply this selected visual look:',
      'Look: Watercolor Illustration.',
      look.promptGuidance,
      "Treat the user's description as the subject and content direction. Apply this look as the visual medium, rendering style, texture, finish, lighting, and composition guidance without adding unrelated subject matter. Do not add watermarks, UI chrome, or extra text unless the user explicitly asks for it.",
    ]);
  });

  it.each([
    [1, 'Use the provided image as the visual reference for the same character.'],
    [2, 'Use the provided images as visual references for the same character.'],
  ])('tells the model how to use %s reference image(s)', (sources, line) => {
    const prompt = generationPrompt(
      'Profile',
      sources,
      { subject: 'character', name: 'Mara', role: '', description: '', appearance: 'Tall', psychology: '' },
      look,
    );
    expect(prompt).toContain(`Profile\n\nReference image instructions:\n${line}\nPreserve the character's identity`);
    expect(prompt).toContain('Use this character context:\nCharacter name: Mara\nAppearance: Tall\n\nApply this selected visual look:');
  });

  it('keeps the valid sources when switching to reference mode, else takes the first image', () => {
    expect(sourcesForAction('reference', ['b', 'gone'], ['a', 'b'])).toEqual(['b']);
    expect(sourcesForAction('reference', ['gone'], ['a', 'b'])).toEqual(['a']);
    expect(sourcesForAction('new', ['a'], ['a'])).toEqual([]);
  });
});

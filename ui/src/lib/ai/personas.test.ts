import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import {
  composePersonaSystemPrompt,
  emptyPersonaConfig,
  generatedRolePrompt,
  missingVariablesNotice,
  normalizePersonaId,
  PERSONAS,
  personaGreeting,
  portraitCandidates,
  substitutePromptVariables,
  type PersonaConfig,
  type PersonaPromptVariables,
} from './personas';

// Whole system messages, written out as the advisors must receive them.
const expected = (name: string) => readFileSync(new URL(`./testdata/personas/${name}.txt`, import.meta.url), 'utf8').replace(/\n$/, '');

const YA_FEMALE: PersonaPromptVariables = { genre: ' Science Fiction ', audienceAgeGroup: 'young-adult', audienceSexGender: 'Female' };
const UNSET: PersonaPromptVariables = { genre: '', audienceAgeGroup: '', audienceSexGender: '' };

function config(personaId: string, change: Partial<PersonaConfig> = {}, reader: Partial<PersonaConfig['reader']> = {}): PersonaConfig {
  const base = emptyPersonaConfig(personaId);
  return { ...base, ...change, personaId, reader: { ...base.reader, ...reader } };
}

describe('the assembled system message', () => {
  test.each([
    ['developmental-editor', 'developmental-editor', YA_FEMALE],
    ['character-psychologist', 'character-psychologist', YA_FEMALE],
    ['continuity-editor', 'continuity-editor', YA_FEMALE],
    ['worldbuilding-auditor', 'worldbuilding-auditor', YA_FEMALE],
    ['first-time-reader', 'first-time-reader', YA_FEMALE],
    ['writing-coach', 'writing-coach', YA_FEMALE],
    ['developmental-editor', 'developmental-editor-unset', UNSET],
    ['not-a-persona', 'developmental-editor', YA_FEMALE],
    ['', 'developmental-editor-unset', UNSET],
  ])('%s -> %s', (persona, file, variables) => {
    expect(composePersonaSystemPrompt(persona, null, variables)).toBe(expected(file));
  });

  test('a book without genre or audience reads the placeholders in the role line and the audience block', () => {
    const text = composePersonaSystemPrompt('developmental-editor', null, UNSET);
    expect(text.split('\n')[0]).toBe(
      'You are the Developmental Editor persona that specializes in [genre not set] books for a [audience age not set] target audience with any sex/gender lens.',
    );
    expect(text).toContain(
      '# Book Audience Context\n\n- Book genre: [genre not set]\n- Target audience age group: [audience age not set]\n- Target audience sex/gender lens: any\n\n# Tool Use Guidance',
    );
  });

  test.each([
    [
      { genre: 'Fantasy', audienceAgeGroup: 'adult', audienceSexGender: 'female' },
      'female reader who is 35 years old, fits the adult target audience, and actively enjoys fantasy books.',
    ],
    [
      { genre: 'Mystery', audienceAgeGroup: 'teen', audienceSexGender: 'male' },
      'male reader who is 13 years old, fits the teen target audience, and actively enjoys mystery books.',
    ],
    [
      { genre: '', audienceAgeGroup: 'Child', audienceSexGender: 'any' },
      'broadly representative reader who is 9 years old, fits the child target audience, and actively enjoys [genre not set] books.',
    ],
    [
      { genre: 'Horror', audienceAgeGroup: 'older-adult', audienceSexGender: 'nonbinary' },
      'broadly representative reader who is [audience age not set] years old, fits the older adult target audience, and actively enjoys horror books.',
    ],
  ])('the first-time reader reads as %j', (variables, tail) => {
    const role = composePersonaSystemPrompt('first-time-reader', null, variables).split('\n')[0];
    expect(role).toBe(`You are the First-Time Reader persona. Take on the perspective of a ${tail}`);
  });

  test('the author replaces editable sections; the role stays; an empty replacement drops a section', () => {
    const own = config('developmental-editor', {
      promptSections: { role: 'Be a pirate.', boundaries: '  Only {{genre}} craft.  ', 'atmosphere-policy': '', 'output-format': 'Bullets only.' },
    });
    const text = composePersonaSystemPrompt('developmental-editor', own, YA_FEMALE);
    const plain = expected('developmental-editor');
    const boundaries = plain.slice(plain.indexOf('You are not a copy editor'), plain.indexOf('\n\nWhen reviewing a scene'));
    const atmosphere = plain.slice(plain.indexOf('\n\nIf the scene is mostly atmospheric'), plain.indexOf('\n\nStay focused on developmental'));
    const output = plain.slice(plain.indexOf('Output format:'), plain.indexOf('\n\n# Book Audience Context'));
    expect(text).toBe(plain.replace(boundaries, 'Only science fiction craft.').replace(atmosphere, '').replace(output, 'Bullets only.'));
  });

  test("an empty replacement of the writing coach's own final check leaves no final check at all", () => {
    const text = composePersonaSystemPrompt(
      'writing-coach',
      config('writing-coach', { promptSections: { 'final-compliance-check': '' } }),
      YA_FEMALE,
    );
    expect(text).not.toContain('# Final Compliance Check');
    expect(text.endsWith('Do not turn the response into a canon audit unless the user asks for that.')).toBe(true);
  });

  test("another persona's settings change nothing", () => {
    const other = config('continuity-editor', { priorities: 'Dates', promptSections: { boundaries: 'X' } });
    expect(composePersonaSystemPrompt('developmental-editor', other, YA_FEMALE)).toBe(expected('developmental-editor'));
  });

  const blockOf = (text: string) => {
    const start = text.indexOf('Book-level persona configuration:');
    return start < 0 ? null : text.slice(start, text.indexOf('\n\n# Tool Use Guidance'));
  };

  test.each([
    [
      'only a reader description',
      'first-time-reader',
      config('first-time-reader', {}, { ageDescription: 'Retired teacher', sexGenderDescription: 'x' }),
      null,
    ],
    ['only section replacements', 'developmental-editor', config('developmental-editor', { promptSections: { boundaries: 'B' } }), null],
    [
      'every labelled line, in order, no blank lines',
      'continuity-editor',
      config('continuity-editor', {
        priorities: ' Dates ',
        avoid: 'Style',
        feedbackStyle: 'Terse',
        extraInstructions: 'Cite files',
        outputFormatNotes: 'Tables',
      }),
      'Book-level persona configuration:\n- Priorities for this book: Dates\n- Avoid or de-emphasize: Style\n- Preferred feedback style: Terse\n- Output format notes: Tables\n- Additional instructions: Cite files',
    ],
    [
      'the reader variant with the blind mode shown',
      'first-time-reader',
      config('first-time-reader', {}, { readingHabits: 'Reads at night', patienceLevel: 'Low' }),
      'Book-level persona configuration:\nReader variant:\n- Knowledge mode: blind\n- Reading habits: Reads at night\n- Patience level: Low\nTreat these reader details as the reading lens for this response, not as story canon or hidden project knowledge.',
    ],
    [
      'a knowledge mode alone',
      'first-time-reader',
      config('first-time-reader', {}, { knowledgeMode: 'partial-manuscript' }),
      'Book-level persona configuration:\nReader variant:\n- Knowledge mode: partial-manuscript\nTreat these reader details as the reading lens for this response, not as story canon or hidden project knowledge.',
    ],
    [
      'reader texts of another persona count but show no reader variant',
      'writing-coach',
      config('writing-coach', {}, { domainLiteracy: 'Expert' }),
      'Book-level persona configuration:',
    ],
  ])('configuration block: %s', (_label, persona, own, block) => {
    const text = composePersonaSystemPrompt(persona, own, YA_FEMALE);
    expect(blockOf(text)).toBe(block);
  });

  test('the role prompt is what stands before the shared rules', () => {
    const text = composePersonaSystemPrompt('continuity-editor', null, YA_FEMALE);
    expect(generatedRolePrompt(text)).toBe(text.slice(0, text.indexOf('\n\n# Shared Rules for All Personas')));
  });
});

describe('prompt variables', () => {
  test.each([
    [
      '{{genre}}|{{audienceAgeGroup}}|{{audienceAgeGroupArticle}}',
      { genre: ' Epic FANTASY ', audienceAgeGroup: 'Young-Adult', audienceSexGender: '' },
      'epic fantasy|young adult|a',
    ],
    ['{{audienceAgeGroupArticle}} {{audienceAgeGroup}}', { genre: '', audienceAgeGroup: 'adult', audienceSexGender: '' }, 'an adult'],
    ['{{audienceAgeGroupArticle}} {{audienceAgeGroup}}', { genre: '', audienceAgeGroup: 'older-adult', audienceSexGender: '' }, 'an older adult'],
    [
      '{{audienceSexGender}} / {{audienceSexGenderLens}}',
      { genre: '', audienceAgeGroup: '', audienceSexGender: ' Male ' },
      'male / a male sex/gender lens',
    ],
    ['{{audienceSexGender}} / {{audienceSexGenderLens}}', { genre: '', audienceAgeGroup: '', audienceSexGender: 'ANY' }, 'any / any sex/gender lens'],
    [
      '{{readerProfileAge}} {{readerSexGenderIdentity}}',
      { genre: '', audienceAgeGroup: 'young adult', audienceSexGender: 'custom' },
      '15 broadly representative',
    ],
    ['{{genre}}{{genre}} {{unknown}}', { genre: 'Noir', audienceAgeGroup: '', audienceSexGender: '' }, 'noirnoir {{unknown}}'],
  ])('%s with %j', (text, variables, want) => {
    expect(substitutePromptVariables(text, variables)).toBe(want);
  });

  test.each([
    [UNSET, "Set this book's genre and audience age group in the Book Summary before relying on audience-specific board prompts."],
    [{ ...UNSET, genre: 'Noir' }, "Set this book's audience age group in the Book Summary before relying on audience-specific board prompts."],
    [
      { ...UNSET, audienceAgeGroup: 'teen', genre: '  ' },
      "Set this book's genre in the Book Summary before relying on audience-specific board prompts.",
    ],
    [YA_FEMALE, ''],
  ])('missing-variable notice for %j', (variables, notice) => {
    expect(missingVariablesNotice(variables)).toBe(notice);
  });
});

describe('persona table', () => {
  test('ids, names and editable sections', () => {
    expect(PERSONAS.map((p) => [p.id, p.name, p.shortName])).toEqual([
      ['developmental-editor', 'Developmental Editor', 'Editor'],
      ['character-psychologist', 'Character Psychologist', 'Characters'],
      ['continuity-editor', 'Continuity Editor', 'Continuity'],
      ['worldbuilding-auditor', 'Worldbuilding Auditor', 'World'],
      ['first-time-reader', 'First-Time Reader', 'Reader'],
      ['writing-coach', 'Writing Coach', 'Coach'],
    ]);
    for (const p of PERSONAS) {
      expect(p.promptSections.filter((s) => !s.editable).map((s) => s.id)).toEqual(['role']);
      expect(new Set(p.promptSections.map((s) => s.id)).size).toBe(p.promptSections.length);
    }
  });

  test.each([
    ['writing-coach', 'writing-coach'],
    [' writing-coach', 'developmental-editor'],
    ['Writing-Coach', 'developmental-editor'],
    [undefined, 'developmental-editor'],
  ])('%j normalises to %s', (id, want) => expect(normalizePersonaId(id)).toBe(want));

  test('greetings end with the panel promise', () => {
    expect(personaGreeting('continuity-editor')).toBe(
      'Feel free to ask me about canon, timeline, names, locations, terminology, or anything that might contradict earlier material. Responses stay in this panel and do not edit the manuscript.',
    );
  });

  test.each([
    ['writing-coach', YA_FEMALE, ['writing-coach']],
    ['first-time-reader', YA_FEMALE, ['first-time-reader-female-young-adult', 'first-time-reader-female', 'first-time-reader']],
    ['first-time-reader', { genre: '', audienceAgeGroup: '', audienceSexGender: 'male' }, ['first-time-reader-male', 'first-time-reader']],
    ['first-time-reader', UNSET, ['first-time-reader-any', 'first-time-reader']],
  ])('portraits of %s for %j', (id, variables, keys) => expect(portraitCandidates(id, variables)).toEqual(keys));
});

// The Editorial Board: six advisor personas, each a list of prompt sections, and the one system
// message an advisor turn sends, assembled from the persona's sections, the rules every persona
// shares, the book's audience and the book's own settings of that persona.
import { DEFAULT_FINAL_COMPLIANCE_CHECK, PERSONA_SECTIONS, SHARED_RULES, TOOL_USE_GUIDANCE, type PersonaPromptSection } from './persona-texts';

export type { PersonaPromptSection };
import type { PersonaConfig, PersonaReaderConfig } from '$lib/contract.generated';

export const PERSONA_IDS = [
  'developmental-editor',
  'character-psychologist',
  'continuity-editor',
  'worldbuilding-auditor',
  'first-time-reader',
  'writing-coach',
] as const;
export type PersonaId = (typeof PERSONA_IDS)[number];
export const DEFAULT_PERSONA_ID: PersonaId = 'developmental-editor';

export interface PersonaDefinition {
  id: PersonaId;
  name: string;
  shortName: string;
  shortDescription: string;
  promptSections: PersonaPromptSection[];
}

const TABLE: Array<[PersonaId, string, string, string]> = [
  ['developmental-editor', 'Developmental Editor', 'Editor', 'Story architecture, stakes, pacing, scene purpose, and payoff.'],
  ['character-psychologist', 'Character Psychologist', 'Characters', 'Motivation, emotional continuity, relationships, agency, and subtext.'],
  ['continuity-editor', 'Continuity Editor', 'Continuity', 'Canon facts, timeline drift, contradictions, terminology, and confirmations.'],
  ['worldbuilding-auditor', 'Worldbuilding Auditor', 'World', 'Systems logic, consequences, technology, institutions, and daily life.'],
  ['first-time-reader', 'First-Time Reader', 'Reader', 'Blind reader experience, curiosity, confusion, engagement, and drift.'],
  ['writing-coach', 'Writing Coach', 'Coach', 'Craft patterns, teachable revision habits, exercises, and author growth.'],
];

/** The six personas, in the order every persona list shows them. */
export const PERSONAS: readonly PersonaDefinition[] = TABLE.map(([id, name, shortName, shortDescription]) => ({
  id,
  name,
  shortName,
  shortDescription,
  promptSections: PERSONA_SECTIONS[id],
}));

/** One of the six ids as it stands; anything else is the Developmental Editor. */
export function normalizePersonaId(id: unknown): PersonaId {
  return typeof id === 'string' && (PERSONA_IDS as readonly string[]).includes(id) ? (id as PersonaId) : DEFAULT_PERSONA_ID;
}

export function personaById(id: unknown): PersonaDefinition {
  const normalized = normalizePersonaId(id);
  return PERSONAS.find((p) => p.id === normalized)!;
}

// ---- the book's settings of a persona ------------------------------------------------------

export type { PersonaConfig, PersonaReaderConfig };

/** The settings a persona has until the book's own arrive, and when the book keeps none. */
export function emptyPersonaConfig(id: unknown): PersonaConfig {
  return {
    personaId: normalizePersonaId(id),
    promptSections: {},
    priorities: '',
    avoid: '',
    feedbackStyle: '',
    extraInstructions: '',
    outputFormatNotes: '',
    reader: {
      ageGroup: 'unspecified',
      ageDescription: '',
      sexGender: 'unspecified',
      sexGenderDescription: '',
      readingHabits: '',
      domainLiteracy: '',
      patienceLevel: '',
      emotionalSensitivity: '',
      knowledgeMode: 'blind',
    },
  };
}

// ---- prompt variables ------------------------------------------------------------------------

/** The audience of the book a conversation belongs to, as its Book Summary names it. */
export interface PersonaPromptVariables {
  genre: string;
  audienceAgeGroup: string;
  audienceSexGender: string;
}

export const EMPTY_PROMPT_VARIABLES: PersonaPromptVariables = { genre: '', audienceAgeGroup: '', audienceSexGender: 'any' };

function genreText(v: PersonaPromptVariables): string {
  return v.genre.trim().toLowerCase() || '[genre not set]';
}

function ageGroupText(v: PersonaPromptVariables): string {
  return v.audienceAgeGroup.trim().toLowerCase().replaceAll('-', ' ') || '[audience age not set]';
}

function lensText(v: PersonaPromptVariables): string {
  return v.audienceSexGender.trim().toLowerCase() || 'any';
}

const READER_AGES: Record<string, string> = { child: '9', teen: '13', 'young-adult': '15', 'young adult': '15', adult: '35' };

function variableValues(v: PersonaPromptVariables): Record<string, string> {
  const age = ageGroupText(v);
  const lens = lensText(v);
  return {
    genre: genreText(v),
    audienceAgeGroup: age,
    audienceAgeGroupArticle: /^[aeiou]/i.test(age) ? 'an' : 'a',
    audienceSexGender: lens,
    audienceSexGenderLens: lens === 'any' ? 'any sex/gender lens' : `a ${lens} sex/gender lens`,
    readerProfileAge: READER_AGES[v.audienceAgeGroup.trim().toLowerCase()] ?? '[audience age not set]',
    readerSexGenderIdentity: lens === 'female' || lens === 'male' ? lens : 'broadly representative',
  };
}

/** Every {{placeholder}} of the prompt variables replaced wherever it stands. */
export function substitutePromptVariables(text: string, variables: PersonaPromptVariables): string {
  const values = variableValues(variables);
  return text.replace(/\{\{(\w+)\}\}/g, (whole, name: string) => (name in values ? values[name] : whole));
}

/** What the board view says while the book's genre or audience age is not set; '' when both are. */
export function missingVariablesNotice(variables: PersonaPromptVariables): string {
  const missing = [variables.genre.trim() ? '' : 'genre', variables.audienceAgeGroup.trim() ? '' : 'audience age group'].filter(Boolean);
  if (missing.length === 0) return '';
  return `Set this book's ${missing.join(' and ')} in the Book Summary before relying on audience-specific board prompts.`;
}

// ---- assembly ----------------------------------------------------------------------------------

const CORE_JOB = new Set(['editorial-focus', 'coaching-purpose', 'reader-stance', 'job']);
const GROUPED = new Set(['role', 'output-format', 'style-tone', 'final-compliance-check', ...CORE_JOB]);

function configFor(persona: PersonaDefinition, config: PersonaConfig | null | undefined): PersonaConfig | null {
  return config && normalizePersonaId(config.personaId) === persona.id ? config : null;
}

function sectionText(section: PersonaPromptSection, config: PersonaConfig | null, variables: PersonaPromptVariables): string {
  const replaced = section.editable && config && Object.hasOwn(config.promptSections ?? {}, section.id);
  const text = replaced ? String(config.promptSections[section.id] ?? '') : section.defaultContent;
  return substitutePromptVariables(text.trim(), variables);
}

function audienceBlock(variables: PersonaPromptVariables): string {
  const values = variableValues(variables);
  return [
    '# Book Audience Context',
    '',
    `- Book genre: ${values.genre}`,
    `- Target audience age group: ${values.audienceAgeGroup}`,
    `- Target audience sex/gender lens: ${values.audienceSexGender}`,
  ].join('\n');
}

function labelled(label: string, value: string | undefined): string[] {
  const text = (value ?? '').trim();
  return text ? [`- ${label}: ${text}`] : [];
}

function configurationBlock(persona: PersonaDefinition, config: PersonaConfig | null): string {
  if (!config) return '';
  const reader = config.reader ?? emptyPersonaConfig(persona.id).reader;
  const texts = [
    config.priorities,
    config.avoid,
    config.feedbackStyle,
    config.extraInstructions,
    config.outputFormatNotes,
    reader.readingHabits,
    reader.domainLiteracy,
    reader.patienceLevel,
    reader.emotionalSensitivity,
  ];
  const knowledgeMode = (reader.knowledgeMode ?? '').trim();
  const hasContent = texts.some((t) => (t ?? '').trim() !== '') || reader.knowledgeMode !== 'blind';
  if (!hasContent) return '';
  const out = [
    'Book-level persona configuration:',
    ...labelled('Priorities for this book', config.priorities),
    ...labelled('Avoid or de-emphasize', config.avoid),
    ...labelled('Preferred feedback style', config.feedbackStyle),
    ...labelled('Output format notes', config.outputFormatNotes),
    ...labelled('Additional instructions', config.extraInstructions),
  ];
  if (persona.id === 'first-time-reader') {
    out.push('Reader variant:');
    if (knowledgeMode) out.push(`- Knowledge mode: ${knowledgeMode}`);
    out.push(
      ...labelled('Reading habits', reader.readingHabits),
      ...labelled('Domain literacy', reader.domainLiteracy),
      ...labelled('Patience level', reader.patienceLevel),
      ...labelled('Emotional sensitivity', reader.emotionalSensitivity),
      'Treat these reader details as the reading lens for this response, not as story canon or hidden project knowledge.',
    );
  }
  return out.join('\n');
}

const joinPieces = (pieces: string[]): string =>
  pieces
    .map((p) => p.trim())
    .filter(Boolean)
    .join('\n\n');

/** The system message of an advisor turn for one persona, the book's settings of it and its audience. */
export function composePersonaSystemPrompt(personaId: unknown, config: PersonaConfig | null | undefined, variables: PersonaPromptVariables): string {
  const persona = personaById(personaId);
  const own = configFor(persona, config);
  const text = (id: string) => {
    const section = persona.promptSections.find((s) => s.id === id);
    return section ? sectionText(section, own, variables) : '';
  };
  const group = (keep: (id: string) => boolean) =>
    joinPieces(persona.promptSections.filter((s) => keep(s.id)).map((s) => sectionText(s, own, variables)));
  const hasOwnCheck = persona.promptSections.some((s) => s.id === 'final-compliance-check');
  return joinPieces([
    text('role'),
    group((id) => CORE_JOB.has(id)),
    SHARED_RULES,
    group((id) => !GROUPED.has(id)),
    text('output-format'),
    text('style-tone'),
    audienceBlock(variables),
    configurationBlock(persona, own),
    TOOL_USE_GUIDANCE,
    hasOwnCheck ? text('final-compliance-check') : DEFAULT_FINAL_COMPLIANCE_CHECK,
  ]);
}

/** The part of the system message before the shared rules: what the settings view shows as the role prompt. */
export function generatedRolePrompt(system: string): string {
  const at = system.indexOf('# Shared Rules for All Personas');
  return (at < 0 ? system : system.slice(0, at)).trim();
}

// ---- greetings and portraits ------------------------------------------------------------------

const GREETINGS: Record<PersonaId, string> = {
  'developmental-editor':
    'Feel free to ask me about structure, pacing, stakes, scene purpose, or whether this part of the book is doing enough story work.',
  'character-psychologist':
    "Feel free to ask me about motivation, emotional truth, relationships, or whether a character's behavior feels believable here.",
  'continuity-editor':
    'Feel free to ask me about canon, timeline, names, locations, terminology, or anything that might contradict earlier material.',
  'worldbuilding-auditor': 'Feel free to ask me about the social, political, technological, economic, or daily-life logic behind this world.',
  'first-time-reader': 'Feel free to ask me what a fresh reader might notice, wonder about, misunderstand, or lose interest in at this point.',
  'writing-coach': 'Feel free to ask me for craft guidance, revision strategy, exercises, or help understanding a recurring writing pattern.',
};

/** The chat panel's opening line for a persona. */
export function personaGreeting(id: unknown): string {
  return `${GREETINGS[normalizePersonaId(id)]} Responses stay in this panel and do not edit the manuscript.`;
}

export const PORTRAIT_VERSION = '2026-04-28-reader-variants-2';

/**
 * The portrait keys to try for a persona, best first: the First-Time Reader's follows the
 * book's audience (lens and age group), every other persona has one.
 */
export function portraitCandidates(id: unknown, variables: PersonaPromptVariables = EMPTY_PROMPT_VARIABLES): string[] {
  const persona = normalizePersonaId(id);
  if (persona !== 'first-time-reader') return [persona];
  const lens = lensText(variables);
  const age = variables.audienceAgeGroup.trim().toLowerCase();
  return [...(age ? [`first-time-reader-${lens}-${age}`] : []), `first-time-reader-${lens}`, 'first-time-reader'];
}

// What the Editorial Board's member page shows of a member's settings.
import type { PersonaConfig, PersonaPromptSection } from './personas';

/** A section's text: the book's replacement when there is one (even an empty one), else its default. */
export function sectionCurrentText(section: PersonaPromptSection, config: PersonaConfig | null): string {
  const own = config?.promptSections ?? {};
  return Object.hasOwn(own, section.id) ? String(own[section.id] ?? '') : section.defaultContent;
}

const AGE_LABELS: Record<string, string> = {
  child: 'Child',
  teen: 'Teen',
  'young-adult': 'Young adult',
  'young adult': 'Young adult',
  adult: 'Adult',
};

export function audienceAgeLabel(value: string): string {
  return AGE_LABELS[value.trim().toLowerCase()] ?? 'Not set';
}

export function audienceLensLabel(value: string): string {
  const v = value.trim().toLowerCase();
  return v === 'female' ? 'Female' : v === 'male' ? 'Male' : 'Any lens';
}

export const KNOWLEDGE_MODES = [
  { value: 'blind', label: 'Blind' },
  { value: 'partial-manuscript', label: 'Partial manuscript' },
  { value: 'context-aware', label: 'Context-aware' },
] as const;

export const READER_CARDS = [
  { field: 'readingHabits', title: 'Reading habits', prompt: 'Add reading habits, genre taste, and attention patterns.', edit: 'Edit reader habits' },
  {
    field: 'domainLiteracy',
    title: 'Domain literacy',
    prompt: 'Add subject knowledge, genre fluency, or expert blind spots.',
    edit: 'Edit reader domain literacy',
  },
  {
    field: 'patienceLevel',
    title: 'Patience level',
    prompt: 'Add tolerance for ambiguity, pacing, exposition, or slow starts.',
    edit: 'Edit reader patience level',
  },
  {
    field: 'emotionalSensitivity',
    title: 'Emotional sensitivity',
    prompt: 'Add emotional sensitivity, aversions, and what they notice.',
    edit: 'Edit reader emotional sensitivity',
  },
] as const;

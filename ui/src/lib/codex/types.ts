// The seven kinds of codex entry as the interface knows them: the frontmatter each entry starts
// from, the "## " sections of its body, the facts its form offers, and how its section of the
// codex presents itself.
import type { CodexType } from '$lib/vocabulary';

export type AttributeKind = 'text' | 'list' | 'boolean';

export interface DefaultKey {
  key: string;
  kind: AttributeKind;
  /** The starting value: false for booleans unless set, empty otherwise. */
  value?: string | boolean;
}

export interface SectionPresentation {
  title: string;
  description: string;
  singular: string;
  plural: string;
  emptyTitle: string;
  emptyDescription: string;
  addLabel: string;
  cardDescription: string;
  chips: readonly string[];
  layout: 'feature' | 'compact' | 'wide' | 'reference';
}

export interface CodexTypeDefinition {
  folder: CodexType;
  /** The section's name in the sidebar ("Locations"). */
  label: string;
  /** "Location": image purposes, file dialogs. */
  singularLabel: string;
  semanticType: string;
  idPrefix: string;
  /** Common keys first, then the type's own, in the order they are written. */
  keys: readonly DefaultKey[];
  sections: readonly string[];
  /** The facts the form's "Attributes" panel edits. */
  attributePanel: readonly string[];
  hasImages: boolean;
  namePlaceholder: string;
  presentation: SectionPresentation;
}

/** Keys the form edits in fields of their own (never in the attributes panel). */
export const BASIC_KEYS: ReadonlySet<string> = new Set([
  'type',
  'name',
  'aliases',
  'description',
  'short_description',
  'categories',
  'tags',
  'image',
  'gallery',
  'status',
]);

const text = (key: string, value = ''): DefaultKey => ({ key, kind: 'text', value });
const list = (key: string): DefaultKey => ({ key, kind: 'list' });
const flag = (key: string, value = false): DefaultKey => ({ key, kind: 'boolean', value });

function keysOf(semanticType: string, own: DefaultKey[], globalDefault = false): DefaultKey[] {
  return [
    text('id'),
    text('type', semanticType),
    text('name'),
    list('aliases'),
    text('short_description'),
    list('categories'),
    list('tags'),
    flag('global', globalDefault),
    text('created_at'),
    text('updated_at'),
    ...own,
  ];
}

const words = (...keys: string[]) => keys.map((k) => (k.endsWith('*') ? list(k.slice(0, -1)) : text(k)));

const COMMON_PANEL = ['id', 'global', 'created_at', 'updated_at'];

export const CODEX_TYPE_DEFINITIONS: readonly CodexTypeDefinition[] = [
  {
    folder: 'characters',
    label: 'Characters',
    singularLabel: 'Character',
    semanticType: 'character',
    idPrefix: 'char',
    keys: keysOf('character', [
      text('image'),
      flag('pov_allowed'),
      ...words('role', 'species', 'pronouns', 'age', 'birth_date', 'death_date', 'home_location', 'current_location'),
      ...words('affiliations*', 'relationships*', 'related_entries*', 'soul_path', 'appearance', 'voice', 'motivation'),
      ...words('conflict', 'arc', 'secrets', 'flaws', 'skills*', 'habits*', 'background', 'continuity_notes', 'ai_context'),
      ...words('do_not_contradict*'),
    ]),
    sections: [
      'Summary',
      'Appearance',
      'Voice',
      'Motivation',
      'Conflict',
      'Arc',
      'Relationships',
      'Character Soul',
      'Background',
      'Continuity Notes',
      'AI Context',
      'Do Not Contradict',
    ],
    attributePanel: [],
    hasImages: true,
    namePlaceholder: 'Mara Vale',
    presentation: {
      title: 'Characters',
      description: 'Character dossiers for this book.',
      singular: 'character',
      plural: 'characters',
      emptyTitle: 'No characters yet',
      emptyDescription: 'Add a character to start building the cast.',
      addLabel: 'Add character',
      cardDescription: 'The people who drive the story forward.',
      chips: ['Protagonist', 'Mentor', 'Antagonist'],
      layout: 'feature',
    },
  },
  {
    folder: 'locations',
    label: 'Locations',
    singularLabel: 'Location',
    semanticType: 'location',
    idPrefix: 'loc',
    keys: keysOf('location', [
      text('image'),
      ...words('parent_location', 'location_type', 'scale', 'geography', 'population', 'culture', 'built_form'),
      ...words('sensory_details', 'rules_or_constraints', 'services', 'transit', 'associated_characters*'),
      ...words('associated_organizations*', 'related_entries*', 'story_anchors*', 'continuity_notes', 'ai_context'),
      ...words('do_not_contradict*'),
    ]),
    sections: [
      'Summary',
      'Geography',
      'Culture',
      'Built Form',
      'Sensory Details',
      'Rules or Constraints',
      'Services and Transit',
      'Associated Characters',
      'Story Anchors',
      'Continuity Notes',
      'AI Context',
      'Do Not Contradict',
    ],
    attributePanel: [...COMMON_PANEL, 'parent_location', 'location_type', 'scale', 'population', 'associated_organizations', 'related_entries'],
    hasImages: true,
    namePlaceholder: 'Old Harbor District',
    presentation: {
      title: 'Locations',
      description: 'Places, settings, regions, and institutions used as places in this book.',
      singular: 'location',
      plural: 'locations',
      emptyTitle: 'No locations yet',
      emptyDescription: 'Add a location to start tracking important places.',
      addLabel: 'Add location',
      cardDescription: 'Places that shape the world and the plot.',
      chips: ['Cities', 'Buildings', 'Regions'],
      layout: 'feature',
    },
  },
  {
    folder: 'organizations',
    label: 'Organizations',
    singularLabel: 'Organization',
    semanticType: 'organization',
    idPrefix: 'org',
    keys: keysOf('organization', [
      text('image'),
      ...words('organization_type', 'purpose', 'beliefs', 'structure', 'leadership', 'members*', 'allies*', 'opponents*'),
      ...words('controlled_locations*', 'resources*', 'rules*', 'history', 'public_reputation', 'private_truth'),
      ...words('related_entries*', 'story_anchors*', 'continuity_notes', 'ai_context', 'do_not_contradict*'),
    ]),
    sections: [
      'Summary',
      'Purpose',
      'Beliefs',
      'Structure',
      'Leadership',
      'Members',
      'Allies and Opponents',
      'Resources',
      'Rules',
      'History',
      'Story Anchors',
      'Continuity Notes',
      'AI Context',
      'Do Not Contradict',
    ],
    attributePanel: [...COMMON_PANEL, 'organization_type', 'controlled_locations', 'public_reputation', 'private_truth', 'related_entries'],
    hasImages: true,
    namePlaceholder: 'Merchant Guild',
    presentation: {
      title: 'Organizations',
      description: 'Groups, institutions, guilds, and factions for this book.',
      singular: 'organization',
      plural: 'organizations',
      emptyTitle: 'No organizations yet',
      emptyDescription: 'Add an organization to start tracking groups and institutions.',
      addLabel: 'Add organization',
      cardDescription: 'Groups, factions, and institutions.',
      chips: ['Factions', 'Companies'],
      layout: 'compact',
    },
  },
  {
    folder: 'items',
    label: 'Items',
    singularLabel: 'Item',
    semanticType: 'item',
    idPrefix: 'item',
    keys: keysOf('item', [text('image'), text('function'), text('significance')]),
    sections: ['Function', 'Significance', 'Notes'],
    attributePanel: ['created_at', 'updated_at'],
    hasImages: true,
    namePlaceholder: 'Bound Field Journal',
    presentation: {
      title: 'Items',
      description: 'Important objects, devices, artifacts, and props for this book.',
      singular: 'item',
      plural: 'items',
      emptyTitle: 'No items yet',
      emptyDescription: 'Add an item to start tracking important objects.',
      addLabel: 'Add item',
      cardDescription: 'Objects, artifacts, and equipment.',
      chips: ['Artifacts', 'Tools'],
      layout: 'compact',
    },
  },
  {
    folder: 'events',
    label: 'Events',
    singularLabel: 'Event',
    semanticType: 'event',
    idPrefix: 'event',
    keys: keysOf('event', [
      ...words('date', 'time', 'calendar', 'sequence', 'book', 'act', 'chapter', 'scene', 'source_paths*', 'location'),
      ...words('participants*', 'organizations*', 'items*', 'concepts*', 'summary', 'cause', 'consequences'),
      flag('reader_knows'),
      ...words('known_by_characters*', 'character_state_changes*', 'revealed_in', 'spoiler_level', 'related_entries*'),
      ...words('continuity_notes', 'ai_context', 'do_not_contradict*'),
    ]),
    sections: [
      'Summary',
      'Date and Time',
      'Location',
      'Participants',
      'Cause',
      'Consequences',
      'Reader Knowledge',
      'Character Knowledge',
      'State Changes',
      'Related Entries',
      'Continuity Notes',
      'AI Context',
      'Do Not Contradict',
    ],
    attributePanel: [
      ...COMMON_PANEL,
      'sequence',
      'book',
      'act',
      'chapter',
      'scene',
      'source_paths',
      'organizations',
      'items',
      'concepts',
      'character_state_changes',
    ],
    hasImages: false,
    namePlaceholder: 'Founding Day Fire',
    presentation: {
      title: 'Events',
      description: 'Important events in history and story.',
      singular: 'event',
      plural: 'events',
      emptyTitle: 'No events yet',
      emptyDescription: 'Add an event to start tracking history and story milestones.',
      addLabel: 'Add event',
      cardDescription: 'Important events in history and story.',
      chips: ['Battles', 'Incidents'],
      layout: 'compact',
    },
  },
  {
    folder: 'concepts',
    label: 'Concepts',
    singularLabel: 'Concept',
    semanticType: 'concept',
    idPrefix: 'concept',
    keys: keysOf('concept', [
      ...words('concept_type', 'summary', 'rules*', 'limitations*', 'exceptions*', 'history', 'cultural_meaning'),
      ...words('legal_status', 'scientific_basis', 'related_characters*', 'related_locations*', 'related_organizations*'),
      ...words('related_items*', 'related_events*', 'continuity_notes', 'ai_context', 'do_not_contradict*'),
    ]),
    sections: [
      'Summary',
      'Rules',
      'Limitations',
      'Exceptions',
      'History',
      'Cultural Meaning',
      'Legal Status',
      'Scientific Basis',
      'Related Entries',
      'Continuity Notes',
      'AI Context',
      'Do Not Contradict',
    ],
    attributePanel: [
      ...COMMON_PANEL,
      'concept_type',
      'related_characters',
      'related_locations',
      'related_organizations',
      'related_items',
      'related_events',
    ],
    hasImages: false,
    namePlaceholder: 'The Inheritance Rule',
    presentation: {
      title: 'Concepts',
      description: 'Ideas, themes, lore, and world concepts for this book.',
      singular: 'concept',
      plural: 'concepts',
      emptyTitle: 'No concepts yet',
      emptyDescription: 'Add a concept to start tracking recurring ideas and lore.',
      addLabel: 'Add concept',
      cardDescription: 'Ideas, themes, and world concepts.',
      chips: ['Magic', 'Technology', 'Lore'],
      layout: 'wide',
    },
  },
  {
    folder: 'style',
    label: 'Style',
    singularLabel: 'Style rule',
    semanticType: 'style',
    idPrefix: 'style',
    keys: keysOf(
      'style',
      [
        text('scope'),
        text('severity', 'normal'),
        text('rule'),
        list('examples'),
        list('anti_examples'),
        ...words('applies_to', 'rationale', 'related_entries*', 'ai_context', 'do_not_contradict*'),
      ],
      true,
    ),
    sections: ['Rule', 'Examples', 'Anti-Examples', 'Notes', 'AI Context', 'Do Not Contradict'],
    attributePanel: [...COMMON_PANEL, 'scope', 'severity', 'applies_to', 'rationale', 'related_entries'],
    hasImages: false,
    namePlaceholder: 'Dialogue Rules',
    presentation: {
      title: 'Style',
      description: 'Writing style, tone, and authorial guidelines.',
      singular: 'style rule',
      plural: 'style rules',
      emptyTitle: 'No style rules yet',
      emptyDescription: "Add a style rule to keep the book's voice consistent.",
      addLabel: 'Add style rule',
      cardDescription: 'Writing style, tone, and guidelines.',
      chips: ['Tone', 'POV', 'Voice'],
      layout: 'reference',
    },
  },
];

const BY_FOLDER = new Map(CODEX_TYPE_DEFINITIONS.map((d) => [d.folder, d]));
const BY_LABEL = new Map(CODEX_TYPE_DEFINITIONS.map((d) => [d.label, d]));

export function codexDefinition(folder: CodexType): CodexTypeDefinition {
  return BY_FOLDER.get(folder)!;
}

/** The definition of a sidebar section name ("Locations"), or null. */
export function codexDefinitionOfSection(section: string): CodexTypeDefinition | null {
  return BY_LABEL.get(section) ?? null;
}

/** The overview's order of the seven sections. */
export const OVERVIEW_ORDER: readonly CodexType[] = ['characters', 'locations', 'organizations', 'items', 'events', 'concepts', 'style'];

/** "parent_location" -> "Parent Location"; "AI" and "ID" in capitals. */
export function attributeLabel(key: string): string {
  return key
    .split(/[_\s]+/)
    .filter((w) => w !== '')
    .map((w) => (w === 'ai' || w === 'id' ? w.toUpperCase() : w[0].toUpperCase() + w.slice(1)))
    .join(' ');
}

/** "<n> location" / "<n> locations". */
export function entryCountLabel(definition: CodexTypeDefinition, n: number): string {
  return `${n} ${n === 1 ? definition.presentation.singular : definition.presentation.plural}`;
}

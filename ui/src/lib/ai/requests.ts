// What every AI request of the interface shares: the category and model of a feature, the
// title an AI button carries when it cannot run.

export type AiCategory = 'deep_manuscript' | 'drafting_planning' | 'quick_word_tools' | 'images_covers';

const CATEGORY_DEFAULTS: Record<AiCategory, string> = {
  deep_manuscript: 'gpt-5.5',
  drafting_planning: 'gpt-5.4',
  quick_word_tools: 'gpt-5.4-nano',
  images_covers: 'gpt-image-2',
};

const FEATURE_CATEGORIES: Record<string, AiCategory> = {
  word_define: 'quick_word_tools',
  word_synonyms: 'quick_word_tools',
  word_weak_check: 'quick_word_tools',
  ai_note_title: 'quick_word_tools',
  ai_chat: 'deep_manuscript',
  ai_review: 'deep_manuscript',
  manuscript_chat: 'deep_manuscript',
  manuscript_discovery: 'deep_manuscript',
  act_summary: 'drafting_planning',
  chapter_summary: 'drafting_planning',
  codex_item_description: 'drafting_planning',
  book_snapshot_message: 'drafting_planning',
  book_cover_concepts: 'drafting_planning',
  book_cover_image_prompt: 'drafting_planning',
  book_cover_style_defaults: 'drafting_planning',
  image_generation: 'images_covers',
  book_cover_generation: 'images_covers',
  book_cover_desk_mockup_generation: 'images_covers',
};

export function categoryOf(feature: string): AiCategory {
  return FEATURE_CATEGORIES[feature] ?? 'deep_manuscript';
}

/**
 * The model of a feature: the managed settings' choice for its category, else the author's own
 * pick for it, else the category's default.
 */
export function modelForFeature(
  feature: string,
  selected: Partial<Record<AiCategory, string>> = {},
  picked: Partial<Record<AiCategory, string>> = {},
): string {
  const category = categoryOf(feature);
  return selected[category]?.trim() || picked[category]?.trim() || CATEGORY_DEFAULTS[category] || 'gpt-5.5';
}

const QUICK = new Set(['word_define', 'word_synonyms', 'word_weak_check', 'ai_note_title']);

/** The title of an AI button: its label, and why it cannot run when it cannot. */
export function featureTitle(feature: string, label: string, online: boolean, keyReady: boolean): string {
  if (!online) return `${label} (internet connection unavailable)`;
  if (!QUICK.has(feature) && !keyReady) return `${label} (personal OpenAI key required)`;
  return label;
}

// The Editorial Assistant's review modes and the prompts it sends with a passage; the act
// summary's reply as it goes into the text.
import { PROMPT_TEMPLATE_VERSION, type AIMessage } from './advisor-turn';

export const REVIEW_MODES = [
  { value: 'coach', label: 'Coach' },
  { value: 'developmental-editor', label: 'Developmental editor' },
  { value: 'line-editor', label: 'Line editor' },
  { value: 'continuity-check', label: 'Continuity check' },
  { value: 'voice-guard', label: 'Voice guard' },
  { value: 'rewrite-suggester', label: 'Rewrite suggester' },
  { value: 'summarize', label: 'Summarizer' },
] as const;

export function reviewModeLabel(mode: string): string {
  return REVIEW_MODES.find((m) => m.value === mode)?.label ?? 'AI';
}

const COACHING_BASE = [
  'You are an editorial coach, not a ghostwriter.',
  '',
  'Default behavior:',
  '1. Diagnose before proposing prose.',
  '2. Prefer questions, issue lists, and options over draft replacement.',
  '3. Never replace more text than requested.',
  '4. Preserve author intent, voice, POV, tense, and story facts unless explicitly told otherwise.',
  '5. When proposing edits, return patch-sized suggestions with rationale.',
  '6. If context is ambiguous, say what is missing instead of inventing canon.',
  '7. Do not continue the story unless the user explicitly selected a drafting mode.',
].join('\n');

const MODE_INSTRUCTIONS: Record<string, string[]> = {
  coach: [
    'Review this passage as a writing coach.',
    '',
    'Return:',
    '- What is working',
    '- The highest-value issues',
    '- Why they matter',
    '- Questions for the author',
    '- Suggested revision priorities',
    '',
    'Do not rewrite the passage.',
  ],
  'developmental-editor': [
    'Review this scene as a developmental editor.',
    '',
    'Return:',
    '- Scene purpose in one sentence',
    '- What is working',
    '- Problems with stakes, conflict, pacing, motivation, or structure',
    '- Evidence from the text',
    '- Revision order from biggest to smallest',
    '- Three non-generative fix options',
    '',
    'Do not rewrite the scene unless explicitly asked.',
  ],
  'line-editor': [
    'Review this passage as a line editor.',
    '',
    'Return:',
    '- Line-level issues',
    '- Suggested patch-sized edits',
    '- Rationale for each edit',
    '- Tags such as redundancy, filtering, weak verb, cliche, rhythm, unclear reference, over-explaining',
    '',
    'Preserve voice, meaning, POV, tense, and story facts.',
    'Do not rewrite the entire passage unless explicitly asked.',
  ],
  'continuity-check': [
    'Compare this passage against the provided Codex context.',
    '',
    'Return:',
    '- Confirmed matches',
    '- Possible continuity conflicts',
    '- Ambiguities that need author confirmation',
    '- Suggested Codex updates',
    '- Confidence per finding',
    '',
    'Do not invent missing world facts.',
  ],
  'voice-guard': [
    'Review this passage for voice consistency.',
    '',
    'Return:',
    '- Voice markers that are working',
    '- Sentences that feel out of voice',
    '- Why they feel off',
    '- Minimal suggestions to bring them back into voice',
    '',
    'Do not polish the prose into generic literary language.',
  ],
  'rewrite-suggester': [
    'Suggest improvements to this passage.',
    '',
    'Return:',
    '- Minimal edit',
    '- Stronger edit',
    '- Explanation of what changed',
    '- Explanation of what was deliberately preserved',
    '',
    'Do not change story facts.',
    'Do not continue beyond the provided passage.',
  ],
  summarize: [
    'Summarize the provided passage for internal project use.',
    '',
    'Return:',
    '- One sentence summary',
    '- Key events',
    '- Characters present',
    '- Locations present',
    '- Items mentioned',
    '- Continuity notes',
    '- Possible Codex updates',
  ],
};

/** The three messages of a review: the coaching rules with the mode, the passage, the ask. */
export function reviewMessages(mode: string, passage: string): AIMessage[] {
  const instructions = (MODE_INSTRUCTIONS[mode] ?? MODE_INSTRUCTIONS['coach']).join('\n');
  return [
    { role: 'system', content: `${COACHING_BASE}\n\nMode:\n${instructions}\n\nPrompt template version: ${PROMPT_TEMPLATE_VERSION}` },
    { role: 'user', content: `Selected passage:\n${passage}` },
    { role: 'user', content: 'Review the provided passage using the selected mode.' },
  ];
}

export const ACT_SUMMARY_HEADING = '## Act Summary';

/**
 * The reply trimmed, a fence around it removed, under the act summary heading (once); null when
 * the reply holds no summary (blank, an empty fence, the heading alone).
 */
export function actSummaryBlock(reply: string): string | null {
  let text = reply.trim();
  const fenced = /^```(?:markdown|md)?[ \t]*\n([\s\S]*?)\n?```$/i.exec(text);
  if (fenced) text = fenced[1].trim();
  if (!text.replace(ACT_SUMMARY_HEADING, '').trim()) return null;
  return text.startsWith(ACT_SUMMARY_HEADING) ? text : `${ACT_SUMMARY_HEADING}\n\n${text}`;
}

export function actSummaryNote(chapters: number, tokens: number): string {
  return `Drafted act summary from ${chapters} chapter${chapters === 1 ? '' : 's'} through Managed AI (${tokens} tokens).`;
}

/** The prompt an image is made from: the author's description, then the chosen look. */
export function imagePrompt(prompt: string, look: { label: string; guidance: string }): string {
  return [
    prompt.trim(),
    '',
    'Apply this selected visual look:',
    `Look: ${look.label}.`,
    look.guidance,
    "Treat the user's description as the subject and content direction. Apply this look as the visual medium, rendering style, texture, finish, lighting, and composition guidance without adding unrelated subject matter. Do not add watermarks, UI chrome, or extra text unless the user explicitly asks for it.",
  ].join('\n');
}

export const IMAGE_SIZES = ['auto', '1024x1024', '1024x1536', '1536x1024', '2048x2048', '2048x1152', '3840x2160', '2160x3840'] as const;
export const IMAGE_QUALITIES = ['auto', 'low', 'medium', 'high'] as const;

// One advisor turn as the interface assembles it: the model and tier it runs on, the messages
// (persona system message, manuscript-context message, recent turns, instruction), the request
// record the back end receives, the one retry from Flex to Fast, and the texts the chat panel
// shows about a turn (prompt preview, debug text).
import { redactBearer } from '$lib/account/gateway';
import type {
  AdvisorEvidenceToolCall,
  AIMessage,
  AIProviderDebugCall,
  CanonMutationProposal,
  GenerateAIChatResponseResult,
  GenerateAIResponseRequest,
} from '$lib/contract.generated';
import { isActDocument, isChapterDocument } from '$lib/editor/document-rules';
import { readFrontmatter, textHash } from '$lib/vocabulary';
import { composePersonaSystemPrompt, personaById, type PersonaConfig, type PersonaPromptVariables } from './personas';

export const DEFAULT_TEXT_MODEL = 'gpt-5.5';
export const TEXT_MODELS = ['gpt-5.5', 'gpt-5.4', 'gpt-5.4-mini', 'gpt-5.4-nano', 'gpt-4.1', 'gpt-4.1-mini'] as const;
export const PROMPT_TEMPLATE_VERSION = 'ai-prompts-v1';
export const ADVISOR_REPLY_LIMIT = 5000;
export const MANAGED_AI_LABEL = 'Vozododer Managed AI';
export const EMPTY_PREVIEW_INSTRUCTION = '[Preview only: no author message entered yet.]';
export const FLEX_RETRY_LABEL = 'Flex was busy. Retrying with Fast...';
export const RETRIED_WITH_FAST = '--- Retried with Fast ---';

// ---- records exchanged with the back end ---------------------------------------------------

export type { AIMessage, AdvisorEvidenceToolCall, AIProviderDebugCall, CanonMutationProposal };
/** What `generate_ai_chat_response` answers. */
export type ChatReply = GenerateAIChatResponseResult;

/** The assistant's message a reply that came back adds to its conversation. */
export function replyMessage(
  id: string,
  reply: ChatReply,
): { id: string; role: 'assistant'; content: string; provider: string; model: string; provenanceId: string | null } {
  return {
    id,
    role: 'assistant',
    content: reply.content ?? '',
    provider: reply.provider,
    model: reply.model,
    provenanceId: reply.provenanceId ?? null,
  };
}

/** The note shown once a reply is in: where it was recorded, else the reply's own message. */
export function replyNote(reply: Pick<ChatReply, 'provenanceId' | 'message'>): string {
  return reply.provenanceId ? `Saved local provenance ${reply.provenanceId}` : reply.message;
}

/** Where a saved reply goes: the chapter the conversation was about, or the book. */
export interface CaptureContext {
  scope: 'chapter' | 'book';
  chapterPath?: string;
  chapterTitle?: string;
  bookTitle?: string;
  personaId: string;
  personaName: string;
}

/** What the chat knew about the open text when a turn was sent; kept with the reply as evidence. */
export interface AdvisorManuscriptContext {
  provider: string;
  source: 'selection' | 'document';
  label: 'Selected text' | 'Open document';
  documentPath: string;
  documentTitle: string;
  content: string;
  selectedContent?: string;
  wordCount: number;
  contextWordCount: number;
  truncated: boolean;
}

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant' | 'system';
  content: string;
  provider?: string | null;
  model?: string | null;
  provenanceId?: string | null;
  status?: string | null;
  captureContext?: CaptureContext | null;
  evidenceTrace?: EvidenceTrace | null;
  canonProposals?: Array<CanonMutationProposal & { applied: boolean }>;
}

/** The evidence stored with a reply: the tools it called and the manuscript context it had. */
export interface EvidenceTrace {
  toolCalls?: AdvisorEvidenceToolCall[];
  manuscriptContext?: {
    source: string;
    label: string;
    documentPath: string;
    documentTitle: string;
    wordCount: number;
    contextWordCount: number;
    truncated: boolean;
  } | null;
}

// ---- words ---------------------------------------------------------------------------------------

/** Runs of letters and digits; an apostrophe between two runs joins them into one word. */
export function countWords(text: string): number {
  return text.match(/[\p{L}\p{N}]+(?:['’][\p{L}\p{N}]+)*/gu)?.length ?? 0;
}

// ---- models and tiers ---------------------------------------------------------------------------

export interface ExecutionTier {
  id: string;
  label: string;
  icon: string;
  priceMultiplier: number;
  description: string;
}

export const DEFAULT_TIERS: readonly ExecutionTier[] = [
  { id: 'fast', label: 'Fast', icon: 'gauge', priceMultiplier: 1, description: 'Normal priority for immediate AI actions.' },
  { id: 'flex', label: 'Flex', icon: 'timer', priceMultiplier: 0.5, description: 'Lower-cost processing for slower single-request work.' },
  { id: 'batch', label: 'Batch', icon: 'list-checks', priceMultiplier: 0.5, description: 'Background batch processing for explicit bulk jobs.' },
];

const FLEX_FEATURES = new Set([
  'ai_chat',
  'manuscript_chat',
  'ai_review',
  'manuscript_discovery',
  'act_summary',
  'chapter_summary',
  'codex_item_description',
  'book_snapshot_message',
  'book_cover_concepts',
  'book_cover_image_prompt',
  'book_cover_style_defaults',
]);

/** The tier of a feature: the managed settings' default for it, else Flex for the slow features and Fast for the rest. */
export function tierForFeature(
  feature: string,
  featureDefaults: Record<string, string> = {},
  tiers: readonly ExecutionTier[] = DEFAULT_TIERS,
): ExecutionTier {
  const list = tiers.length ? tiers : DEFAULT_TIERS;
  const chosen = featureDefaults[feature];
  if (chosen !== undefined) return list.find((t) => t.id === chosen) ?? list[0];
  const id = FLEX_FEATURES.has(feature) ? 'flex' : 'fast';
  return list.find((t) => t.id === id) ?? DEFAULT_TIERS.find((t) => t.id === id)!;
}

/** The tiers the chat panel offers: Fast and Flex. */
export function chatTiers(tiers: readonly ExecutionTier[] = DEFAULT_TIERS): ExecutionTier[] {
  const list = tiers.length ? tiers : DEFAULT_TIERS;
  return ['fast', 'flex'].map((id) => list.find((t) => t.id === id) ?? DEFAULT_TIERS.find((t) => t.id === id)!);
}

/** The author's pick when it is Fast or Flex, else the chat feature's tier. */
export function chatTier(
  picked: string,
  featureDefaults: Record<string, string> = {},
  tiers: readonly ExecutionTier[] = DEFAULT_TIERS,
): ExecutionTier {
  return chatTiers(tiers).find((t) => t.id === picked) ?? tierForFeature('ai_chat', featureDefaults, tiers);
}

/** The models a chat may run on, when the managed settings list none: the default and the fallback list. */
export function chatModelChoices(managed: string[] = [], categoryDefault = DEFAULT_TEXT_MODEL): string[] {
  if (managed.length) return [...new Set(managed)];
  return [...new Set([categoryDefault, ...TEXT_MODELS])];
}

/** The author's pick when it is one of the choices, else the feature's model. */
export function chatModel(picked: string, choices: string[], featureModel: string): string {
  return choices.includes(picked) ? picked : featureModel;
}

// ---- session hash and operation ids -------------------------------------------------------------

/** Part of a chat session's key: the persona's stored settings and the book's audience. */
export function personaSessionHash(configHash: string | null | undefined, variables: PersonaPromptVariables): string {
  const json = JSON.stringify({
    genre: variables.genre,
    audienceAgeGroup: variables.audienceAgeGroup,
    audienceSexGender: variables.audienceSexGender,
  });
  return `${configHash || 'default'}:${textHash(json)}`;
}

export function advisorOperationId(now = Date.now(), random = Math.random()): string {
  return `advisor-${now}-${random.toString(36).slice(2, 10) || '0'}`;
}

// ---- manuscript context -------------------------------------------------------------------------

/** The last passage the author selected, as the editor reported it. */
export interface CapturedSelection {
  text: string;
  wordCount: number;
  documentPath: string;
  documentTitle: string;
  documentSignature: string;
  capturedAt: number;
  source: string;
}

/** The signature a selection belongs to: the open document's project and path. */
export function documentSignature(projectPath: string, relativePath: string): string {
  return `${projectPath}::${relativePath}`;
}

/** The selection while its document is still the open one; null otherwise. */
export function validSelection(selection: CapturedSelection | null | undefined, signature: string): CapturedSelection | null {
  return selection && selection.text.trim() && selection.documentSignature === signature ? selection : null;
}

export interface OpenText {
  path: string;
  title: string;
  /** The document's text without its frontmatter, trimmed. */
  body: string;
}

export function manuscriptContext(selection: CapturedSelection | null, open: OpenText | null): AdvisorManuscriptContext | null {
  const selected = selection?.text.trim() ?? '';
  const body = open?.body.trim() ?? '';
  if (!selected && !body) return null;
  const content = body || selected;
  const isSelection = selected !== '';
  return {
    provider: 'openai',
    source: isSelection ? 'selection' : 'document',
    label: isSelection ? 'Selected text' : 'Open document',
    documentPath: open?.path ?? selection?.documentPath ?? '',
    documentTitle: open?.title ?? selection?.documentTitle ?? '',
    content,
    ...(isSelection ? { selectedContent: selected } : {}),
    wordCount: countWords(isSelection ? selected : content),
    contextWordCount: countWords(content),
    truncated: false,
  };
}

export function contextMessageText(context: AdvisorManuscriptContext): string {
  const lines = [
    'Current manuscript context metadata for this chat turn.',
    'Do not assume you have the manuscript prose yet. Use get_manuscript_context when you need chapter, document, or selected text.',
    `Source: ${context.label}`,
    context.documentPath ? `Path: ${context.documentPath}` : '',
    context.documentTitle ? `Title: ${context.documentTitle}` : '',
  ];
  if (context.source === 'selection') {
    lines.push(
      'Focused selection: available through get_manuscript_context with ref "selection".',
      `Focused selection words: ${context.wordCount}`,
      `Full context words: ${context.contextWordCount}`,
    );
  } else {
    lines.push(`Words: ${context.wordCount}`);
  }
  return lines.filter((l) => l !== '').join('\n');
}

// ---- character chat -----------------------------------------------------------------------------

export interface CharacterChat {
  characterName: string;
  characterAge: string | null;
  dossierPath: string;
  storyMomentLabel: string;
  dossierMarkdown: string;
  manuscriptContextMarkdown: string;
}

export function characterChatMessages(character: CharacterChat): AIMessage[] {
  const name = character.characterName.trim();
  const moment = character.storyMomentLabel.trim();
  const system = [
    `You are simulating ${name || 'the selected character'} for the author of a book project.`,
    'This is a character-chat mode, not an editorial review.',
    "Stay in the character's voice, worldview, emotional limits, and knowledge state.",
    "Treat the character's age and developmental stage at the selected story moment as binding voice context.",
    'If the character is a child or teenager, reflect that through priorities, emotional regulation, confidence, vocabulary, and social awareness without caricature, slang stuffing, or making them unintelligent.',
    'Only use facts, memories, relationships, and future knowledge available at the selected story moment.',
    'If the author asks about events beyond that moment, answer from ignorance, suspicion, denial, or speculation as the character would.',
    'Do not silently create canon. If an invented idea might be useful, label it as an out-of-character canon proposal.',
    'Keep out-of-character notes clearly labeled and brief.',
    'Do not claim to be a real person.',
    `Selected story moment: ${moment || 'the selected story moment'}`,
    `Prompt template version: ${PROMPT_TEMPLATE_VERSION}`,
  ].join('\n');
  const dossier = character.dossierMarkdown.trim();
  const manuscript = character.manuscriptContextMarkdown.trim();
  const context = [
    'Character chat context.',
    `Character: ${character.characterName}`,
    character.characterAge ? `Age / developmental context at this moment: ${character.characterAge}` : '',
    `Story moment: ${character.storyMomentLabel}`,
    'No dedicated character soul was provided.',
    ...(dossier ? ['---BEGIN CHARACTER DOSSIER---', dossier, '---END CHARACTER DOSSIER---'] : ['No character dossier was provided.']),
    ...(manuscript
      ? ['---BEGIN MANUSCRIPT CONTEXT THROUGH SELECTED MOMENT---', manuscript, '---END MANUSCRIPT CONTEXT THROUGH SELECTED MOMENT---']
      : ['No manuscript context was provided for this story moment.']),
  ]
    .filter((l) => l.trim() !== '')
    .join('\n');
  return [
    { role: 'system', content: system },
    { role: 'user', content: context },
  ];
}

// ---- the turn -------------------------------------------------------------------------------------

export interface AdvisorTurn {
  content: string;
  requestProjectPath: string;
  provider: 'openai';
  model: string;
  personaId: string;
  personaConfigHash: string;
  previousResponseId?: string;
  messages: AIMessage[];
  previewTranscriptSummary: string;
  context: AdvisorManuscriptContext | null;
  sourceDocumentId: string;
  sourceDocumentTitle: string;
  sourceDocumentText: string;
  sourceSelectionHash: string;
  sourceSelectionText: string;
  executionTier: string;
  captureContext: CaptureContext | null;
}

export interface TurnInput {
  instruction: string;
  /** The preview accepts an empty instruction and shows a placeholder in its place. */
  preview?: boolean;
  projectPath: string;
  personaId: string;
  personaConfig: PersonaConfig | null;
  personaConfigHash: string;
  variables: PersonaPromptVariables;
  previousResponseId?: string | null;
  messages: ChatMessage[];
  selection: CapturedSelection | null;
  open: OpenText | null;
  /** The open document's relative path ('' for the book thread). */
  documentPath: string;
  /** The document label of the chat header (without any selection prefix). */
  documentLabel: string;
  model: string;
  tier: string;
  character: CharacterChat | null;
  captureContext: CaptureContext | null;
}

const visible = (messages: ChatMessage[]) => messages.filter((m) => m.status !== 'failed');

function recentTurns(messages: ChatMessage[]): AIMessage[] {
  return visible(messages)
    .slice(-12)
    .filter((m) => m.content.trim() !== '')
    .map((m) => ({ role: m.role, content: m.content.trim() }));
}

export function transcriptSummary(messages: ChatMessage[]): string {
  const shown = visible(messages).filter((m) => m.content.trim() !== '');
  const users = shown.filter((m) => m.role === 'user').length;
  const assistants = shown.filter((m) => m.role === 'assistant').length;
  const last = shown.at(-1)?.role === 'assistant' ? 'assistant message' : 'user message';
  const n = shown.length;
  return `${n} local display message${n === 1 ? '' : 's'} (${users} user, ${assistants} assistant). Last visible local message: ${last}.`;
}

/** The turn to send, or null when there is nothing to send. */
export function assembleAdvisorTurn(input: TurnInput): AdvisorTurn | null {
  const typed = input.instruction.trim();
  if (!typed && !input.preview) return null;
  const instruction = typed || EMPTY_PREVIEW_INSTRUCTION;
  const character = input.character;
  const previous = character ? '' : (input.previousResponseId ?? '').trim();
  const recent = previous ? [] : recentTurns(input.messages);
  const context = character ? null : manuscriptContext(input.selection, input.open);
  const messages: AIMessage[] = character
    ? characterChatMessages(character)
    : [
        { role: 'system', content: composePersonaSystemPrompt(input.personaId, input.personaConfig, input.variables) },
        ...(context ? [{ role: 'user' as const, content: contextMessageText(context) }] : []),
      ];
  messages.push(...recent, { role: 'user', content: instruction });
  const selected = character ? '' : (input.selection?.text.trim() ?? '');
  return {
    content: typed,
    requestProjectPath: input.projectPath,
    provider: 'openai',
    model: input.model,
    personaId: input.personaId,
    personaConfigHash: input.personaConfigHash,
    ...(previous ? { previousResponseId: previous } : {}),
    messages,
    previewTranscriptSummary: previous ? transcriptSummary(input.messages) : '',
    context,
    sourceDocumentId: character ? character.dossierPath : input.documentPath,
    sourceDocumentTitle: character ? character.storyMomentLabel : input.documentLabel,
    sourceDocumentText: character ? '' : (input.open?.body.trim() ?? ''),
    sourceSelectionHash: selected ? textHash(selected) : '',
    sourceSelectionText: selected,
    executionTier: input.tier,
    captureContext: character ? null : input.captureContext,
  };
}

export interface RequestSettings {
  ollamaBaseUrl: string;
  reasoningEffort: string;
  verbosity: string;
}

export interface GatewayCredentials {
  aiGatewayUrl: string;
  aiAccessToken: string;
}

/** The `request` argument of a chat turn; the tool preview leaves the tier, operation and gateway empty. */
export function chatRequestRecord(
  turn: AdvisorTurn,
  settings: RequestSettings,
  send: { executionTier: string; clientOperationId: string; credentials: GatewayCredentials } | null,
): GenerateAIResponseRequest {
  return {
    projectPath: turn.requestProjectPath,
    provider: 'openai',
    mode: 'chat',
    personaId: turn.personaId,
    model: turn.model,
    ollamaBaseUrl: settings.ollamaBaseUrl,
    messages: turn.messages,
    previousResponseId: turn.previousResponseId ?? null,
    responseFormat: 'text',
    maxOutputTokens: ADVISOR_REPLY_LIMIT,
    reasoningEffort: settings.reasoningEffort,
    verbosity: settings.verbosity,
    sourceDocumentId: turn.sourceDocumentId,
    sourceSelectionHash: turn.sourceSelectionHash,
    sourceSelectionText: turn.sourceSelectionText,
    sourceDocumentTitle: turn.sourceDocumentTitle,
    sourceDocumentText: turn.sourceDocumentText,
    executionTier: send?.executionTier ?? '',
    clientOperationId: send?.clientOperationId ?? '',
    aiGatewayUrl: send?.credentials.aiGatewayUrl ?? '',
    aiAccessToken: send?.credentials.aiAccessToken ?? '',
  };
}

const BUSY_WORDS = [
  'too many requests',
  'rate limit',
  'rate-limit',
  'capacity',
  'load',
  'busy',
  'unavailable',
  'try again',
  'immediate',
  'fast',
  'flex',
];

/** Whether a failed Flex reply is worth sending once more on Fast. */
export function shouldRetryOnFast(tier: string, reply: Pick<ChatReply, 'ok' | 'message'>): boolean {
  if (tier !== 'flex' || reply.ok) return false;
  const text = (reply.message ?? '').toLowerCase();
  return BUSY_WORDS.some((w) => text.includes(w));
}

// ---- texts about a turn -----------------------------------------------------------------------

const TOOL_PROFILES: Record<string, [string, string]> = {
  'first-time-reader': [
    'Tool profile: First-Time Reader',
    '- Manuscript-only reading profile. Canon, Codex search, and proposal tools are not available.',
  ],
  'character-psychologist': [
    'Tool profile: Character Psychologist',
    '- Prioritizes manuscript context, character canon, relationships, motivation, and emotional logic.',
  ],
  'continuity-editor': [
    'Tool profile: Continuity Editor',
    '- Prioritizes manuscript context, timeline, repeated facts, chronology, causes, and contradictions.',
  ],
  'worldbuilding-auditor': [
    'Tool profile: Worldbuilding Auditor',
    '- Prioritizes setting, organizations, items, concepts, events, terminology, and world rules.',
  ],
  'writing-coach': [
    'Tool profile: Writing Coach',
    '- Prioritizes manuscript context, style guidance, prose clarity, rhythm, voice, and craft advice.',
  ],
};

export function toolProfileLines(personaId: string): [string, string] {
  return (
    TOOL_PROFILES[personaId] ?? [
      'Tool profile: Developmental Editor',
      '- Prioritizes manuscript context, structure, pacing, stakes, payoff, and story-level continuity.',
    ]
  );
}

/** The tool preview's lines: "- name: description". */
export function toolLines(tools: Array<{ name?: unknown; description?: unknown }>): string[] {
  return tools
    .filter((t) => typeof t.name === 'string' && t.name.trim() !== '')
    .map((t) => {
      const description = typeof t.description === 'string' ? t.description.trim() : '';
      return `- ${(t.name as string).trim()}${description ? `: ${description}` : ''}`;
    });
}

export interface PreviewInput {
  turn: AdvisorTurn;
  personaName: string;
  contextLabel: string;
  character: CharacterChat | null;
  tierLabel: string;
  toolLines: string[];
}

export function promptPreviewText({ turn, personaName, contextLabel, character, tierLabel, toolLines: tools }: PreviewInput): string {
  const lines: string[] = [`Persona: ${character ? character.characterName : personaName}`];
  if (!character) lines.push(`Context: ${contextLabel}`);
  else lines.push(`Story moment: ${character.storyMomentLabel}`);
  lines.push(`Managed AI: ${MANAGED_AI_LABEL} / ${turn.model} / ${tierLabel}`);
  if (turn.previousResponseId) {
    lines.push(
      'Conversation state:',
      `- OpenAI continues this thread from previous_response_id: ${turn.previousResponseId}`,
      '- Prior user and assistant turns are not resent verbatim in this request.',
      '- Vozododer relies on that response id for provider-side conversation continuity.',
    );
    if (turn.previewTranscriptSummary) lines.push('Local transcript summary:', `- ${turn.previewTranscriptSummary}`);
  }
  if (!character) lines.push(...toolProfileLines(turn.personaId));
  if (tools.length) lines.push('Tools available:', ...tools);
  lines.push('Actual next request messages:');
  lines.push(turn.messages.map((m, i) => `#${i + 1} ${m.role.toUpperCase()}\n\n${m.content}`).join('\n\n---\n\n'));
  return lines.filter((l) => l !== '').join('\n');
}

/** The debug view's text of a list of provider calls. */
export function debugText(calls: AIProviderDebugCall[] | null | undefined): string {
  return (calls ?? [])
    .map((call, i) => {
      const parts = [
        `#${i + 1} ${call.label}`,
        `${call.method} ${call.url}`,
        `Duration: ${call.durationMs}ms`,
        `Status: ${call.responseStatus ?? 'no response'}`,
        '',
        'Request headers:',
        ...(call.requestHeaders?.length ? call.requestHeaders.map(redactBearer) : ['(none)']),
        '',
        'Request body:',
        call.requestBody ? redactBearer(call.requestBody) : '(empty)',
        '',
        'Response body:',
        call.responseBody ? redactBearer(call.responseBody) : '(empty)',
      ];
      if (call.error) parts.push('', 'Transport error:', redactBearer(call.error));
      return parts.join('\n');
    })
    .join('\n\n---\n\n');
}

/** Debug texts of a turn that was retried on Fast. */
export function joinRetriedDebug(first: string, second: string): string {
  return [first, RETRIED_WITH_FAST, second].join('\n\n');
}

/** The persona's name as the preview and the panel show it. */
export function personaName(id: string): string {
  return personaById(id).name;
}

// ---- document labels --------------------------------------------------------------------------

const MARKDOWN_EXTENSION = /\.(md|markdown|mdown|mdx)$/i;

/** A label made from a file name: extension removed, "-" and "_" runs as spaces, words capitalised. */
export function fileNameLabel(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1).replace(MARKDOWN_EXTENSION, '');
  return name
    .split(/[-_]+/)
    .filter(Boolean)
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ');
}

export type OpenKind = 'prose' | 'book' | 'codex' | 'dossier' | 'pdf';

/** The label of the open document as the chat header shows it. */
/** A codex entry (of a codex section) or a character dossier being made: nothing written yet. */
export type EntryBeingMade = { kind: 'codex'; section: string; name: string } | { kind: 'dossier'; name: string };

export function documentLabel(
  open: { kind: OpenKind; relativePath: string; title: string | null; markdown: string } | null,
  bookOpen: boolean,
  bookTitle = '',
  made: EntryBeingMade | null = null,
): string {
  if (!open && made) return made.name.trim() || (made.kind === 'codex' ? `New ${made.section} entry` : 'Character dossier');
  if (!open) return bookOpen ? 'Current book' : 'No document selected';
  if (open.kind === 'book') return bookTitle.trim() || 'Book settings';
  const flat = readFrontmatter(open.markdown).flat;
  const title = (open.title ?? '').trim() || (flat['title'] ?? '').trim() || (flat['name'] ?? '').trim();
  if (title) return title;
  if (open.kind === 'dossier') return 'Character dossier';
  if (open.kind === 'codex') return 'Codex entry';
  const units = [
    ['act', 'Act', isActDocument],
    ['chapter', 'Chapter', isChapterDocument],
  ] as const;
  for (const [word, label, isUnit] of units) {
    if (!isUnit(open.relativePath, open.markdown)) continue;
    const n = new RegExp(`${word}[-_ ]?(\\d+)`).exec(open.relativePath.toLowerCase());
    return n ? `${label} ${Number(n[1])}` : `Selected ${word}`;
  }
  return fileNameLabel(open.relativePath);
}

/** The header's context label: a valid selection names the document it is in. */
export function contextLabel(label: string, selection: CapturedSelection | null): string {
  return selection ? `Selection in ${label}` : label;
}

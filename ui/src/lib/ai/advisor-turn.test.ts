import { describe, expect, test } from 'vitest';
import { textHash } from '$lib/vocabulary';
import {
  assembleAdvisorTurn,
  chatModel,
  chatModelChoices,
  chatRequestRecord,
  chatTier,
  characterChatMessages,
  contextMessageText,
  countWords,
  debugText,
  documentLabel,
  manuscriptContext,
  personaSessionHash,
  promptPreviewText,
  shouldRetryOnFast,
  tierForFeature,
  toolLines,
  validSelection,
  type AIProviderDebugCall,
  type CapturedSelection,
  type ChatMessage,
  type TurnInput,
} from './advisor-turn';
import { composePersonaSystemPrompt } from './personas';

const VARS = { genre: 'Mystery', audienceAgeGroup: 'adult', audienceSexGender: 'any' };

const selection = (text: string, signature = '/books/tide::manuscript/chapter-2.md'): CapturedSelection => ({
  text,
  wordCount: countWords(text),
  documentPath: 'manuscript/chapter-2.md',
  documentTitle: 'The Harbour',
  documentSignature: signature,
  capturedAt: 1,
  source: 'editor',
});

const msg = (role: ChatMessage['role'], content: string, status: string | null = null): ChatMessage => ({
  id: `${role}-${content}`,
  role,
  content,
  status,
});

function input(change: Partial<TurnInput> = {}): TurnInput {
  return {
    instruction: '  Is the opening too slow?  ',
    projectPath: '/books/tide',
    personaId: 'developmental-editor',
    personaConfig: null,
    personaConfigHash: 'default:abc',
    variables: VARS,
    previousResponseId: null,
    messages: [],
    selection: null,
    open: { path: 'manuscript/chapter-2.md', title: 'The Harbour', body: 'The tide turns. Mara’s lantern swings.' },
    documentPath: 'manuscript/chapter-2.md',
    documentLabel: 'The Harbour',
    model: 'gpt-5.5',
    tier: 'flex',
    character: null,
    captureContext: null,
    ...change,
  };
}

describe('words', () => {
  test.each([
    ['', 0],
    ['The tide turns.', 3],
    ["Mara's lantern — don’t stop", 4],
    ["'quoted' words", 2],
    ['a-b c_d 42', 5],
    ['Zoë und Jürgen', 3],
  ])('%j has %i words', (text, n) => expect(countWords(text)).toBe(n));
});

describe('models and tiers', () => {
  test.each([
    ['ai_chat', {}, 'flex'],
    ['book_cover_concepts', {}, 'flex'],
    ['word_define', {}, 'fast'],
    ['a_new_feature', {}, 'fast'],
    ['ai_chat', { ai_chat: 'fast' }, 'fast'],
    ['ai_chat', { ai_chat: 'overnight' }, 'fast'],
  ])('tier of %s with %j', (feature, defaults, id) => expect(tierForFeature(feature, defaults).id).toBe(id));

  test.each([
    ['fast', 'fast'],
    ['flex', 'flex'],
    ['batch', 'flex'],
    ['', 'flex'],
  ])('the chat tier picked %j is %s', (picked, id) => expect(chatTier(picked).id).toBe(id));

  test('chat models: the fallback list after the default, without repeats; a pick outside it is ignored', () => {
    const choices = chatModelChoices();
    expect(choices).toEqual(['gpt-5.5', 'gpt-5.4', 'gpt-5.4-mini', 'gpt-5.4-nano', 'gpt-4.1', 'gpt-4.1-mini']);
    expect(chatModel('gpt-4.1', choices, 'gpt-5.5')).toBe('gpt-4.1');
    expect(chatModel('gpt-9', choices, 'gpt-5.5')).toBe('gpt-5.5');
  });

  test('the session hash names the stored settings and the audience', () => {
    const json = '{"genre":"Mystery","audienceAgeGroup":"adult","audienceSexGender":"any"}';
    expect(personaSessionHash('9f00aa', VARS)).toBe(`9f00aa:${textHash(json)}`);
    expect(personaSessionHash(null, VARS)).toBe(`default:${textHash(json)}`);
  });
});

describe('the manuscript context', () => {
  test('a selection is the focus; the document gives the full count', () => {
    const context = manuscriptContext(selection('  The tide turns.  '), input().open);
    expect(context).toEqual({
      provider: 'openai',
      source: 'selection',
      label: 'Selected text',
      documentPath: 'manuscript/chapter-2.md',
      documentTitle: 'The Harbour',
      content: 'The tide turns. Mara’s lantern swings.',
      selectedContent: 'The tide turns.',
      wordCount: 3,
      contextWordCount: 6,
      truncated: false,
    });
    expect(contextMessageText(context!)).toBe(
      [
        'Current manuscript context metadata for this chat turn.',
        'Do not assume you have the manuscript prose yet. Use get_manuscript_context when you need chapter, document, or selected text.',
        'Source: Selected text',
        'Path: manuscript/chapter-2.md',
        'Title: The Harbour',
        'Focused selection: available through get_manuscript_context with ref "selection".',
        'Focused selection words: 3',
        'Full context words: 6',
      ].join('\n'),
    );
  });

  test('without a selection the document is the context; without either there is none', () => {
    const context = manuscriptContext(null, { path: 'notes/idea.md', title: '', body: 'One two' });
    expect(contextMessageText(context!)).toBe(
      [
        'Current manuscript context metadata for this chat turn.',
        'Do not assume you have the manuscript prose yet. Use get_manuscript_context when you need chapter, document, or selected text.',
        'Source: Open document',
        'Path: notes/idea.md',
        'Words: 2',
      ].join('\n'),
    );
    expect(manuscriptContext(null, { path: 'x.md', title: 'X', body: '   ' })).toBeNull();
    expect(manuscriptContext(null, null)).toBeNull();
  });

  test('a selection made in another document does not count', () => {
    expect(validSelection(selection('The tide'), '/books/tide::manuscript/chapter-2.md')).not.toBeNull();
    expect(validSelection(selection('The tide', '/books/tide::manuscript/chapter-1.md'), '/books/tide::manuscript/chapter-2.md')).toBeNull();
    expect(validSelection(selection('   '), '/books/tide::manuscript/chapter-2.md')).toBeNull();
  });
});

describe('assembling a turn', () => {
  test('a first turn: system message, context, recent turns that were not failed, the instruction', () => {
    const history = [msg('user', 'Hi'), msg('assistant', ' Hello. '), msg('user', 'lost', 'failed'), msg('assistant', '   ')];
    const turn = assembleAdvisorTurn(input({ messages: history, selection: selection('The tide turns.') }))!;
    expect(turn.messages.map((m) => m.role)).toEqual(['system', 'user', 'user', 'assistant', 'user']);
    expect(turn.messages[0].content).toBe(composePersonaSystemPrompt('developmental-editor', null, VARS));
    expect(turn.messages[1].content).toMatch(/^Current manuscript context metadata/);
    expect(turn.messages.slice(2)).toEqual([
      { role: 'user', content: 'Hi' },
      { role: 'assistant', content: 'Hello.' },
      { role: 'user', content: 'Is the opening too slow?' },
    ]);
    expect(turn).toMatchObject({
      content: 'Is the opening too slow?',
      sourceDocumentId: 'manuscript/chapter-2.md',
      sourceDocumentTitle: 'The Harbour',
      sourceDocumentText: 'The tide turns. Mara’s lantern swings.',
      sourceSelectionText: 'The tide turns.',
      sourceSelectionHash: textHash('The tide turns.'),
      previewTranscriptSummary: '',
      executionTier: 'flex',
    });
    expect(turn.previousResponseId).toBeUndefined();
  });

  test('only the last twelve visible messages are resent', () => {
    const history = Array.from({ length: 15 }, (_, i) => msg(i % 2 ? 'assistant' : 'user', `m${i}`));
    const turn = assembleAdvisorTurn(input({ messages: history, open: null }))!;
    expect(turn.messages.slice(1, -1).map((m) => m.content)).toEqual(history.slice(3).map((m) => m.content));
  });

  test('a continued thread sends no recent turns, only system, context and instruction', () => {
    const history = [msg('user', 'Hi'), msg('assistant', 'Hello'), msg('user', 'x', 'failed')];
    const turn = assembleAdvisorTurn(input({ messages: history, previousResponseId: ' resp_7 ' }))!;
    expect(turn.previousResponseId).toBe('resp_7');
    expect(turn.messages.map((m) => m.role)).toEqual(['system', 'user', 'user']);
    expect(turn.previewTranscriptSummary).toBe('2 local display messages (1 user, 1 assistant). Last visible local message: assistant message.');
  });

  test('the book thread: no document, no context message, no document id', () => {
    const turn = assembleAdvisorTurn(input({ open: null, documentPath: '', documentLabel: 'Current book' }))!;
    expect(turn.messages.map((m) => m.role)).toEqual(['system', 'user']);
    expect(turn.sourceDocumentId).toBe('');
    expect(turn.context).toBeNull();
  });

  test('an empty instruction sends nothing; the preview shows a placeholder', () => {
    expect(assembleAdvisorTurn(input({ instruction: '  ' }))).toBeNull();
    const preview = assembleAdvisorTurn(input({ instruction: '', preview: true }))!;
    expect(preview.messages.at(-1)).toEqual({ role: 'user', content: '[Preview only: no author message entered yet.]' });
    expect(preview.content).toBe('');
  });

  test('character chat: its own messages, no thread, context, selection or capture', () => {
    const character = {
      characterName: 'Mara Vale',
      characterAge: '12',
      dossierPath: 'codex/characters/mara-vale.md',
      storyMomentLabel: 'through Chapter 2',
      dossierMarkdown: '\n# Mara Vale\n',
      manuscriptContextMarkdown: '',
    };
    const turn = assembleAdvisorTurn(
      input({
        character,
        previousResponseId: 'resp_7',
        selection: selection('The tide'),
        messages: [msg('user', 'Who are you?'), msg('assistant', 'Mara.')],
      }),
    )!;
    expect(turn.previousResponseId).toBeUndefined();
    expect(turn.context).toBeNull();
    expect(turn.captureContext).toBeNull();
    expect(turn.sourceDocumentId).toBe('codex/characters/mara-vale.md');
    expect(turn.sourceDocumentTitle).toBe('through Chapter 2');
    expect(turn.sourceSelectionText).toBe('');
    expect(turn.messages.slice(2)).toEqual([
      { role: 'user', content: 'Who are you?' },
      { role: 'assistant', content: 'Mara.' },
      { role: 'user', content: 'Is the opening too slow?' },
    ]);
    expect(turn.messages[1].content).toBe(
      [
        'Character chat context.',
        'Character: Mara Vale',
        'Age / developmental context at this moment: 12',
        'Story moment: through Chapter 2',
        'No dedicated character soul was provided.',
        '---BEGIN CHARACTER DOSSIER---',
        '# Mara Vale',
        '---END CHARACTER DOSSIER---',
        'No manuscript context was provided for this story moment.',
      ].join('\n'),
    );
  });

  test('character chat system message for a character without a name or moment', () => {
    const [system, context] = characterChatMessages({
      characterName: ' ',
      characterAge: null,
      dossierPath: 'codex/characters/x.md',
      storyMomentLabel: '',
      dossierMarkdown: '',
      manuscriptContextMarkdown: 'It rained.',
    });
    expect(system.content.split('\n')[0]).toBe('You are simulating the selected character for the author of a book project.');
    expect(system.content.split('\n').slice(-2)).toEqual([
      'Selected story moment: the selected story moment',
      'Prompt template version: ai-prompts-v1',
    ]);
    expect(context.content).toContain(
      'No character dossier was provided.\n---BEGIN MANUSCRIPT CONTEXT THROUGH SELECTED MOMENT---\nIt rained.\n---END MANUSCRIPT CONTEXT THROUGH SELECTED MOMENT---',
    );
    expect(context.content).not.toContain('Age /');
  });
});

describe('the request record', () => {
  const turn = assembleAdvisorTurn(input({ previousResponseId: 'resp_1' }))!;
  const settings = { ollamaBaseUrl: 'http://localhost:11434/api', reasoningEffort: 'high', verbosity: 'low' };

  test('keys in order, with the operation and the credentials of a send', () => {
    const record = chatRequestRecord(turn, settings, {
      executionTier: 'flex',
      clientOperationId: 'advisor-1-x',
      credentials: { aiGatewayUrl: 'https://gw', aiAccessToken: 'tok' },
    });
    expect(Object.keys(record)).toEqual([
      'projectPath',
      'provider',
      'mode',
      'personaId',
      'model',
      'ollamaBaseUrl',
      'messages',
      'previousResponseId',
      'responseFormat',
      'maxOutputTokens',
      'reasoningEffort',
      'verbosity',
      'sourceDocumentId',
      'sourceSelectionHash',
      'sourceSelectionText',
      'sourceDocumentTitle',
      'sourceDocumentText',
      'executionTier',
      'clientOperationId',
      'aiGatewayUrl',
      'aiAccessToken',
    ]);
    expect(record).toMatchObject({
      provider: 'openai',
      mode: 'chat',
      previousResponseId: 'resp_1',
      responseFormat: 'text',
      maxOutputTokens: 5000,
      reasoningEffort: 'high',
      verbosity: 'low',
      executionTier: 'flex',
      aiAccessToken: 'tok',
    });
  });

  test('the tool preview carries no tier, operation or credentials', () => {
    const record = chatRequestRecord(turn, settings, null);
    expect([record.executionTier, record.clientOperationId, record.aiGatewayUrl, record.aiAccessToken]).toEqual(['', '', '', '']);
  });
});

describe('the retry from Flex to Fast', () => {
  test.each([
    ['flex', 'Server busy', true],
    ['flex', 'Rate limit reached for gpt-5.5. Please try again in 2s.', true],
    ['flex', 'Flex processing is at CAPACITY', true],
    ['flex', 'Service unavailable', true],
    ['flex', 'invalid model', false],
    ['flex', 'Sign in is required to use Vozododer Managed AI.', false],
    ['fast', 'Server busy', false],
  ])('%s failing with %j retries: %s', (tier, message, retry) => {
    expect(shouldRetryOnFast(tier, { ok: false, message })).toBe(retry);
  });
  test('a reply that succeeded is never retried', () => expect(shouldRetryOnFast('flex', { ok: true, message: 'busy' })).toBe(false));
});

describe('texts about a turn', () => {
  test('the prompt preview of a continued thread', () => {
    const turn = assembleAdvisorTurn(
      input({ personaId: 'first-time-reader', previousResponseId: 'resp_9', messages: [msg('user', 'a'), msg('assistant', 'b')] }),
    )!;
    const text = promptPreviewText({
      turn,
      personaName: 'First-Time Reader',
      contextLabel: 'Selection in The Harbour',
      character: null,
      tierLabel: 'Flex',
      toolLines: toolLines([{ name: ' get_manuscript_context ', description: ' Read it. ' }, { name: 'get_book' }, { name: '' }, { name: 3 }]),
    });
    const system = composePersonaSystemPrompt('first-time-reader', null, VARS);
    expect(text).toBe(
      [
        'Persona: First-Time Reader',
        'Context: Selection in The Harbour',
        'Managed AI: Vozododer Managed AI / gpt-5.5 / Flex',
        'Conversation state:',
        '- OpenAI continues this thread from previous_response_id: resp_9',
        '- Prior user and assistant turns are not resent verbatim in this request.',
        '- Vozododer relies on that response id for provider-side conversation continuity.',
        'Local transcript summary:',
        '- 2 local display messages (1 user, 1 assistant). Last visible local message: assistant message.',
        'Tool profile: First-Time Reader',
        '- Manuscript-only reading profile. Canon, Codex search, and proposal tools are not available.',
        'Tools available:',
        '- get_manuscript_context: Read it.',
        '- get_book',
        'Actual next request messages:',
        `#1 SYSTEM\n\n${system}\n\n---\n\n#2 USER\n\n${turn.messages[1].content}\n\n---\n\n#3 USER\n\nIs the opening too slow?`,
      ].join('\n'),
    );
  });

  test('debug text of provider calls, any bearer credential redacted', () => {
    const calls: AIProviderDebugCall[] = [
      {
        label: 'Vozododer Managed AI Responses API',
        method: 'POST',
        url: 'http://gw/v1/ai/responses/raw',
        requestHeaders: ['Content-Type: application/json', 'Authorization: Bearer [redacted]'],
        requestBody: '{"x":"Bearer abc.def"}',
        responseStatus: 429,
        responseBody: '',
        durationMs: 12,
        error: null,
      },
      {
        label: 'Second',
        method: 'POST',
        url: 'u',
        requestHeaders: [],
        requestBody: '',
        responseStatus: null,
        responseBody: 'r',
        durationMs: 0,
        error: 'refused',
      },
    ];
    expect(debugText(calls)).toBe(
      [
        '#1 Vozododer Managed AI Responses API',
        'POST http://gw/v1/ai/responses/raw',
        'Duration: 12ms',
        'Status: 429',
        '',
        'Request headers:',
        'Content-Type: application/json',
        'Authorization: Bearer [redacted]',
        '',
        'Request body:',
        '{"x":"Bearer [redacted]"}',
        '',
        'Response body:',
        '(empty)',
        '',
        '---',
        '',
        '#2 Second',
        'POST u',
        'Duration: 0ms',
        'Status: no response',
        '',
        'Request headers:',
        '(none)',
        '',
        'Request body:',
        '(empty)',
        '',
        'Response body:',
        'r',
        '',
        'Transport error:',
        'refused',
      ].join('\n'),
    );
    expect(debugText([])).toBe('');
  });

  test.each([
    [{ kind: 'prose', relativePath: 'manuscript/act-2/chapter-3.md', title: 'The Harbour', markdown: '' }, 'The Harbour'],
    [{ kind: 'prose', relativePath: 'manuscript/act-2/chapter-3.md', title: '', markdown: '---\nname: Named\n---\n' }, 'Named'],
    [{ kind: 'prose', relativePath: 'manuscript/act-2/chapter-03.md', title: '', markdown: '' }, 'Chapter 3'],
    [{ kind: 'prose', relativePath: 'manuscript/act-2.md', title: '', markdown: '' }, 'Act 2'],
    [{ kind: 'prose', relativePath: 'manuscript/opening.md', title: '', markdown: '---\nunit_type: chapter\n---\n' }, 'Selected chapter'],
    [{ kind: 'prose', relativePath: 'notes/my_big-idea.markdown', title: '', markdown: '' }, 'My Big Idea'],
    [{ kind: 'book', relativePath: 'book.md', title: 'Ignored', markdown: '' }, 'Book settings'],
    [{ kind: 'codex', relativePath: 'codex/items/x.md', title: '', markdown: '' }, 'Codex entry'],
    [{ kind: 'dossier', relativePath: 'codex/characters/x.md', title: '', markdown: '' }, 'Character dossier'],
    // a document the back end found no title for
    [{ kind: 'prose', relativePath: 'manuscript/act-2/chapter-03.md', title: null, markdown: '' }, 'Chapter 3'],
    [{ kind: 'prose', relativePath: 'manuscript/act-2/chapter-3.md', title: null, markdown: '---\nname: Named\n---\n' }, 'Named'],
  ] as const)('document label of %j is %s', (open, label) => expect(documentLabel({ ...open }, true)).toBe(label));

  test('labels without a document', () => {
    expect(documentLabel(null, true)).toBe('Current book');
    expect(documentLabel(null, false)).toBe('No document selected');
    expect(documentLabel({ kind: 'book', relativePath: 'book.md', title: '', markdown: '' }, true, 'Tide')).toBe('Tide');
  });

  test.each([
    [{ kind: 'codex', section: 'Locations', name: '' }, 'New Locations entry'],
    [{ kind: 'codex', section: 'Items', name: ' Brass Lamp ' }, 'Brass Lamp'],
    [{ kind: 'dossier', name: '' }, 'Character dossier'],
    [{ kind: 'dossier', name: 'Ives' }, 'Ives'],
  ] as const)('a form being made, %j, is labelled %s', (made, label) => {
    expect(documentLabel(null, true, 'Tide', made)).toBe(label);
    // an open document comes first
    expect(documentLabel({ kind: 'prose', relativePath: 'manuscript/chapter-1.md', title: 'The Mill', markdown: '' }, true, 'Tide', made)).toBe(
      'The Mill',
    );
  });
});

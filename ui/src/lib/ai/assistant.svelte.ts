// The AI tools that work on the open text outside the chat: "Draft act summary" in the editor,
// and the Editorial Assistant dialog with its review and image tabs. The AI note is the one
// line of confirmation these tools (and the covers) write.
import { callGateway, GATEWAY_CALLS } from '$lib/account/gateway';
import { accountErrorText } from '$lib/account/links';
import { AnswerNotUnderstood, MANAGED_AI } from '$lib/failures';
import { assetUrl, commandBridge, errorText, revealInFileManager } from '$lib/bridge';
import { tierForFeature } from '$lib/ai/advisor-turn';
import { artStyle, DEFAULT_ART_STYLE } from '$lib/ai/art-styles';
import { actSummaryBlock, actSummaryNote, imagePrompt, reviewMessages, reviewModeLabel } from '$lib/ai/review-prompts';
import { insertBlockAt } from '$lib/editor/actions';
import { offsetThroughEdit } from '$lib/editor/markdown/positions';
import { splitFrontmatter } from '$lib/editor/document-rules';
import { session as editorSession } from '$lib/editor/session.svelte';
import { textHash } from '$lib/vocabulary';
import { managedAICredentials } from '../account/account.svelte';
import { aiModel, managedAi, refreshUsageSoon, requireAiCredentials } from './ai.svelte';
import { aiNote } from './ai-note.svelte';
import { preferences } from '../state/preferences.svelte';
import { mainPane } from '../state/main-pane.svelte';
import { openedBook } from '../state/opened-book.svelte';
import { openedDocument } from '../state/opened-document.svelte';

export interface GeneratedImage {
  relativePath: string;
  resolvedPath: string;
  prompt: string;
  promptSummary: string;
  previewUrl: string;
  settings: {
    prompt: string;
    imageLookId: string;
    imageLookLabel: string;
    size: string;
    quality: string;
    generationMode: 'images-generations-api';
    referenceImageRefs: string[];
  };
}

class AssistantState {
  tab = $state<'review' | 'images'>('review');
  drafting = $state(false);
  mode = $state('coach');
  output = $state('');
  outputLabel = $state('');
  reviewing = $state(false);
  prompt = $state('');
  purpose = $state('');
  look = $state(DEFAULT_ART_STYLE);
  size = $state('auto');
  quality = $state('auto');
  generating = $state(false);
  images = $state<GeneratedImage[]>([]);
}

export const assistant = new AssistantState();

const docKey = () => {
  const doc = openedDocument.activeDocument;
  return doc ? `${doc.projectPath}::${doc.relativePath}` : '';
};

/** The book a tool works on: the open document's, else the open book or the workspace's. */
function projectOf(): string {
  return openedDocument.activeDocument?.projectPath || openedBook.bookPath || openedBook.workspaceProjectPath || '';
}

// ---- act summary --------------------------------------------------------------------------------

interface ManagedResponse {
  output?: { markdown?: unknown } | null;
  usage?: { inputTokens?: number; outputTokens?: number } | null;
}

/** Drafts an "## Act Summary" of the open act and puts it at the cursor. */
export async function draftActSummary(): Promise<void> {
  mainPane.setStatus('');
  aiNote.text = '';
  if (assistant.drafting) return;
  const editor = editorSession.editor;
  const doc = openedDocument.activeDocument;
  if (!editor?.mounted || !doc || editor.currentDocumentPath() !== doc.relativePath) {
    mainPane.setStatus('The editor is not ready yet. Try Draft act summary again.');
    return;
  }
  const cursor = editor.getPositionSnapshot()?.cursorOffset ?? 0;
  const asked = splitFrontmatter(editor.flush()).body;
  const key = docKey();
  assistant.drafting = true;
  try {
    const input = await commandBridge('build_act_summary_input_for_manuscript_unit', {
      request: { projectPath: doc.projectPath, relativePath: doc.relativePath },
    });
    const { data } = await callGateway<ManagedResponse>(
      await managedAICredentials(),
      GATEWAY_CALLS.response({
        feature: 'act_summary',
        projectId: doc.projectPath,
        documentId: doc.relativePath,
        executionTier: tierForFeature('act_summary', managedAi.featureTiers).id,
        input: { actTitle: input.actTitle, chapterCount: input.chapterCount, chapterContext: input.chapterContext },
      }),
    );
    if (docKey() !== key) {
      mainPane.setStatus('The selected document changed before the act summary was ready. Nothing was inserted.');
      return;
    }
    // an answer without a summary is not one: nothing goes into the act
    const markdown = data?.output?.markdown;
    const block = typeof markdown === 'string' ? actSummaryBlock(markdown) : null;
    if (block === null)
      throw new AnswerNotUnderstood(MANAGED_AI, `act summary answer without output.markdown: ${JSON.stringify(data)?.slice(0, 200)}`);
    // the text may have been edited while the summary was drafted: the cursor moves with it
    const now = editorSession.editor?.mounted ? splitFrontmatter(editorSession.editor.flush()).body : asked;
    if (!insertBlockAt(offsetThroughEdit(asked, now, cursor), block)) {
      mainPane.setStatus('The editor is not ready yet. Nothing was inserted.');
      return;
    }
    const tokens = (data?.usage?.inputTokens ?? 0) + (data?.usage?.outputTokens ?? 0);
    aiNote.text = actSummaryNote(input.chapterCount, tokens);
    refreshUsageSoon(doc.projectPath);
  } catch (error) {
    mainPane.setStatus(accountErrorText(error));
  } finally {
    assistant.drafting = false;
  }
}

// ---- review -------------------------------------------------------------------------------------

/** The passage to review: the selection, else the open text without its frontmatter. */
function passage(): { text: string; selection: boolean } {
  const editor = editorSession.editor;
  const doc = openedDocument.activeDocument;
  const selected = editor?.mounted && doc && editor.currentDocumentPath() === doc.relativePath ? editor.selectedText().trim() : '';
  if (selected) return { text: selected, selection: true };
  const markdown = editor?.mounted && doc && editor.currentDocumentPath() === doc.relativePath ? editor.flush() : (doc?.markdown ?? '');
  return { text: splitFrontmatter(markdown).body.trim(), selection: false };
}

export async function reviewPassage(): Promise<void> {
  if (assistant.reviewing) return;
  aiNote.text = '';
  const projectPath = projectOf();
  if (!projectPath) {
    aiNote.text = 'Open a project before asking AI for review.';
    return;
  }
  const { text, selection } = passage();
  if (!text) {
    aiNote.text = 'Open a document or select text before asking AI for review.';
    return;
  }
  const mode = assistant.mode;
  assistant.reviewing = true;
  try {
    const p = preferences.value;
    const reply = await commandBridge('generate_ai_response', {
      request: {
        projectPath,
        provider: 'openai',
        mode,
        model: aiModel('ai_review'),
        ollamaBaseUrl: p.ollamaBaseUrl,
        messages: reviewMessages(mode, text),
        responseFormat: 'text',
        maxOutputTokens: 1800,
        reasoningEffort: p.openAiReasoningEffort,
        verbosity: p.openAiVerbosity,
        temperature: 0.4,
        sourceDocumentId: openedDocument.activeDocument?.relativePath ?? null,
        sourceSelectionHash: selection ? textHash(text) : null,
        executionTier: tierForFeature('ai_review', managedAi.featureTiers).id,
        ...(await requireAiCredentials()),
      },
    });
    assistant.output = reply.content ?? '';
    assistant.outputLabel = `${reviewModeLabel(mode)} via Vozododer Managed AI ${reply.model ?? ''}`.trim();
    aiNote.text = `Saved local provenance ${reply.provenanceId ?? ''}`.trim();
    refreshUsageSoon(projectPath);
  } catch (error) {
    aiNote.text = errorText(error);
  } finally {
    assistant.reviewing = false;
  }
}

export async function copyOutput(): Promise<void> {
  try {
    await navigator.clipboard.writeText(assistant.output);
    aiNote.text = 'AI output copied';
  } catch (error) {
    aiNote.text = errorText(error);
  }
}

// ---- images -------------------------------------------------------------------------------------

export async function generateImage(): Promise<void> {
  if (assistant.generating) return;
  aiNote.text = '';
  const projectPath = projectOf();
  if (!projectPath) {
    aiNote.text = 'Open a project before generating an image.';
    return;
  }
  if (!assistant.prompt.trim()) {
    aiNote.text = 'Add an image prompt before generating.';
    return;
  }
  const look = artStyle(assistant.look) ?? artStyle(DEFAULT_ART_STYLE)!;
  const settings = {
    prompt: assistant.prompt.trim(),
    imageLookId: look.value,
    imageLookLabel: look.label,
    size: assistant.size,
    quality: assistant.quality,
    generationMode: 'images-generations-api' as const,
    referenceImageRefs: [],
  };
  assistant.generating = true;
  try {
    const answer = await commandBridge('generate_openai_image', {
      request: {
        projectPath,
        prompt: imagePrompt(assistant.prompt, { label: look.label, guidance: look.promptGuidance }),
        purpose: assistant.purpose,
        model: aiModel('image_generation'),
        size: assistant.size,
        quality: assistant.quality,
        imageLookId: look.value,
        imageLookLabel: look.label,
        sourceDocumentId: openedDocument.activeDocument?.relativePath ?? null,
        ...(await requireAiCredentials()),
      },
    });
    const image: GeneratedImage = {
      relativePath: answer.relativePath,
      resolvedPath: answer.resolvedPath,
      prompt: settings.prompt,
      promptSummary: answer.promptSummary ?? '',
      previewUrl: assetUrl(answer.resolvedPath || `${projectPath}/${answer.relativePath}`),
      settings,
    };
    assistant.images = [image, ...assistant.images];
    aiNote.text = `Saved ${answer.relativePath}`;
    refreshUsageSoon(projectPath);
  } catch (error) {
    aiNote.text = errorText(error);
  } finally {
    assistant.generating = false;
  }
}

export async function revealImage(image: GeneratedImage): Promise<void> {
  try {
    await revealInFileManager(image.resolvedPath);
  } catch (error) {
    aiNote.text = errorText(error);
  }
}

export async function copyImagePath(image: GeneratedImage): Promise<void> {
  try {
    await navigator.clipboard.writeText(image.relativePath);
    aiNote.text = 'Image path copied';
  } catch (error) {
    aiNote.text = errorText(error);
  }
}

/** Puts an image's prompt back into the form; its summary, when it has one, becomes the purpose. */
export function editImagePrompt(image: GeneratedImage): void {
  assistant.prompt = image.settings.prompt;
  if (image.promptSummary.trim()) assistant.purpose = image.promptSummary;
}

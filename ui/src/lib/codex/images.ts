// The image gallery of a codex entry or a character dossier: which references it shows, how the
// primary image changes, the generation dialog's choices and the prompt it sends, and the check
// a reference from a file passes before anything is deleted or copied with it.
import { bookPathSegments } from '$lib/book-paths';
import { normalizeImageReference } from '$lib/editor/document-rules';
import type { ArtStyle } from '$lib/ai/art-styles';
import { galleryReferences } from './entry-form';

export type ImageSubject = 'character' | 'codex';

/** The references of a subject: the primary image first, then the gallery's others, each once. */
export function subjectImages(image: string, gallery: string): string[] {
  const out: string[] = [];
  for (const raw of [image, ...galleryReferences(gallery)]) {
    const ref = normalizeImageReference(raw);
    if (ref && !out.includes(ref)) out.push(ref);
  }
  return out;
}

export interface ImageFields {
  image: string;
  gallery: string;
}

/** A new image at the front: it becomes primary and heads the gallery. */
export function withPrimaryAdded(fields: ImageFields, ref: string): ImageFields {
  const rest = subjectImages(fields.image, fields.gallery).filter((r) => r !== ref);
  return { image: ref, gallery: [ref, ...rest].join(', ') };
}

/** An image of the gallery made primary: moved to the front. */
export function withPrimary(fields: ImageFields, ref: string): ImageFields {
  return withPrimaryAdded(fields, ref);
}

/** An image dropped from the gallery; when it was primary the next one takes its place. */
export function withoutImage(fields: ImageFields, ref: string): ImageFields {
  const rest = subjectImages(fields.image, fields.gallery).filter((r) => r !== ref);
  const primary = normalizeImageReference(fields.image) === ref ? (rest[0] ?? '') : fields.image;
  return { image: primary, gallery: rest.join(', ') };
}

const REMOTE = /^(https?:|data:|blob:|asset:)/i;
const BOOK_FILES = new Set(['book.md', 'series.md', 'vozododer.project.json']);

/**
 * A reference from a file as a project-relative path that may be deleted or copied: relative,
 * inside the book (no ".."), and not one of the book's own files or its metadata folder.
 * Null for anything else.
 */
export function checkedAssetRef(ref: string): string | null {
  let path = normalizeImageReference(ref).replace(/\\/g, '/');
  if (REMOTE.test(path)) return null;
  while (path.startsWith('./')) path = path.slice(2);
  const segments = bookPathSegments(path.replace(/\/{2,}/g, '/'));
  if (!segments) return null;
  path = segments.join('/');
  const first = segments[0].toLowerCase();
  if (BOOK_FILES.has(path.toLowerCase()) || first === '.vozododer' || first === '.git') return null;
  return path;
}

/**
 * The project-relative path of a file the back end resolved (an absolute path), when it lies in
 * the project folder; else null.
 */
export function projectRelative(projectPath: string, resolvedPath: string): string | null {
  const root = projectPath.replace(/\/+$/, '');
  if (!root || !resolvedPath.startsWith(`${root}/`)) return null;
  return checkedAssetRef(resolvedPath.slice(root.length + 1));
}

// ---- generation ---------------------------------------------------------------------------------

export const ASPECT_RATIOS: ReadonlyArray<{ label: string; size: string; ratio: string }> = [
  { label: 'Square', size: '1024x1024', ratio: '1:1' },
  { label: 'Portrait', size: '1024x1536', ratio: '2:3' },
  { label: 'Landscape', size: '1536x1024', ratio: '3:2' },
  { label: 'Large square', size: '2048x2048', ratio: '1:1' },
  { label: 'Wide', size: '2048x1152', ratio: '16:9' },
  { label: 'Tall', size: '2160x3840', ratio: '9:16' },
];

export interface GenerationSettings {
  prompt: string;
  imageLookId: string;
  imageLookLabel: string;
  size: string;
  quality: string;
  generationMode: string;
  referenceImageRefs: string[];
}

/** The context a generated image of a codex entry or character draws on. */
export type GenerationContext =
  | {
      subject: 'codex';
      semanticType: string;
      name: string;
      shortDescription: string;
      attributes: ReadonlyArray<[label: string, value: string | boolean]>;
      sections: ReadonlyArray<{ heading: string; content: string }>;
    }
  | { subject: 'character'; name: string; role: string; description: string; appearance: string; psychology: string };

function contextLines(context: GenerationContext): string[] {
  const lines: string[] = [];
  const add = (label: string, value: string) => {
    if (value.trim()) lines.push(`${label}: ${value.trim()}`);
  };
  if (context.subject === 'character') {
    add('Character name', context.name);
    add('Role', context.role);
    add('Description', context.description);
    add('Appearance', context.appearance);
    add('Psychology', context.psychology);
    return lines;
  }
  add('Codex type', context.semanticType);
  add('Name', context.name);
  add('Description', context.shortDescription);
  let attributes = 0;
  for (const [label, value] of context.attributes) {
    if (attributes >= 8) break;
    if (value === false || value === '' || (typeof value === 'string' && !value.trim())) continue;
    lines.push(`${label}: ${value === true ? 'true' : value.trim()}`);
    attributes++;
  }
  let sections = 0;
  for (const section of context.sections) {
    if (sections >= 4) break;
    if (!section.content.trim()) continue;
    lines.push(`${section.heading}: ${section.content.trim()}`);
    sections++;
  }
  return lines;
}

const LOOK_RULE =
  "Treat the user's description as the subject and content direction. Apply this look as the visual medium, rendering style, texture, finish, lighting, and composition guidance without adding unrelated subject matter. Do not add watermarks, UI chrome, or extra text unless the user explicitly asks for it.";

/** The prompt of a generated image: the description, reference instructions, context and look. */
export function generationPrompt(description: string, sources: number, context: GenerationContext, look: ArtStyle): string {
  let text = description.trim();
  if (sources > 0) {
    const lines =
      context.subject === 'codex'
        ? [
            sources === 1
              ? 'Use the provided image as the visual reference for the same codex entry.'
              : 'Use the provided images as visual references for the same codex entry.',
            "Preserve the entry's recognizable visual anchors, but create a new image according to the user's requested framing, setting, mood, and look.",
          ]
        : [
            sources === 1
              ? 'Use the provided image as the visual reference for the same character.'
              : 'Use the provided images as visual references for the same character.',
            "Preserve the character's identity and recognizable visual anchors, but create a new image according to the user's requested pose, framing, setting, mood, and look.",
          ];
    text = [text, '', 'Reference image instructions:', ...lines].join('\n');
  }
  const lines = contextLines(context);
  if (lines.length > 0) {
    text = [text.trim(), '', context.subject === 'codex' ? 'Use this codex context:' : 'Use this character context:', ...lines].join('\n');
  }
  return [text.trim(), '', 'Apply this selected visual look:', `Look: ${look.label}.`, look.promptGuidance, LOOK_RULE].join('\n');
}

/** The sources kept when the action switches: none from scratch; in reference mode the valid ones, else the first image. */
export function sourcesForAction(action: 'new' | 'reference', selected: readonly string[], images: readonly string[]): string[] {
  if (action === 'new') return [];
  const valid = selected.filter((ref) => images.includes(ref));
  return valid.length > 0 ? valid : images.slice(0, 1);
}

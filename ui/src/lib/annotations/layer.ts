// Joins the prose editor and the open document's annotations and source links: the editor's
// layer plugin, and the places handed to it whenever the lists, the codes or the drafts change.
import type { Plugin } from 'prosemirror-state';
import { preferences } from '$lib/state/preferences.svelte';
import type { ProseEditor } from '$lib/editor/prose-editor';
import { positionAtTextOffset } from '$lib/editor/markdown/positions';
import { splitFrontmatter } from '$lib/editor/document-rules';
import { annotations, composerTyped, keyOf, locateSourceLink, openAnnotationPopover, openComposer, type DocumentKey } from './annotations.svelte';
import { annotationLayer, placedAnnotations, setLayer, type PlacedAnnotation, type PlacedLink } from './marks';
import { annotationRange, capsuleOf, isDrawn, sourceLinkPlacement, sourceLinkTitle } from './annotation-rules';
import './marks.css';

/** The plugins the editor of `own` carries; `editor` gives the instance once it exists. */
export function annotationPlugins(own: DocumentKey, editor: () => ProseEditor | null): Plugin[] {
  return [
    annotationLayer({
      compose: () => {
        const e = editor();
        return !!e && openComposer(e, own);
      },
      composing: composerTyped,
      point: (id, x, y) => openAnnotationPopover(id, x, y),
      locate: (id) => void locateSourceLink(id),
    }),
  ];
}

function ownsLists(editor: ProseEditor | null, own: DocumentKey): editor is ProseEditor {
  return !!editor?.mounted && editor.documentPath === own.relativePath && annotations.documentKey === keyOf(own);
}

/**
 * Hands the editor the annotations to draw. An annotation already placed keeps its place (it has
 * moved with the text since); a new one is placed by its stored offsets in the current text.
 * Reads the reactive lists, so it runs again when they change.
 */
export function syncAnnotations(editor: ProseEditor | null, own: DocumentKey): void {
  const list = annotations.list;
  const types = preferences.value.proseAnnotationTypes;
  const drafts = annotations.drafts;
  if (!ownsLists(editor, own)) return;
  const placed = new Map(placedAnnotations(editor.view).map((p) => [p.id, p]));
  let body: string | null = null;
  const next: PlacedAnnotation[] = [];
  for (const annotation of list) {
    if (!isDrawn(annotation, editor.documentPath)) continue;
    const capsule = capsuleOf(annotation, types);
    const shown = { code: capsule.code, hex: capsule.hex, title: capsule.title, status: annotation.status, draft: annotation.id in drafts };
    const before = placed.get(annotation.id);
    if (before && !before.hidden) {
      next.push({ ...before, ...shown });
      continue;
    }
    body ??= splitFrontmatter(editor.flush()).body;
    const range = annotationRange(body, annotation);
    if (!range) continue;
    const from = editor.positionAt(range.start);
    const to = editor.positionAt(range.end);
    if (to <= from) continue;
    next.push({ id: annotation.id, from, to, text: editor.view.state.doc.textBetween(from, to, '\n', ''), ...shown });
  }
  setLayer(editor.view, { annotations: next });
}

/** Hands the editor the note's source links: each quote's first place in the note's text. */
export function syncSourceLinks(editor: ProseEditor | null, own: DocumentKey): void {
  const links = annotations.links;
  if (!ownsLists(editor, own)) return;
  const text = editor.documentText();
  const doc = editor.view.state.doc;
  const next: PlacedLink[] = links.map((link) => {
    const at = sourceLinkPlacement(text, link);
    return {
      id: link.id,
      from: positionAtTextOffset(doc, 0, at.from),
      to: positionAtTextOffset(doc, 0, at.to),
      button: positionAtTextOffset(doc, 0, at.button),
      status: link.status,
      title: sourceLinkTitle(link),
    };
  });
  setLayer(editor.view, { links: next });
}

// The editor's layer of prose annotations and note source links: highlights with a capsule
// after each annotated passage, the linked quotes of a note with their source buttons, and the
// "@" typed over a selection. The places are given once (from the stored offsets) and then move
// with the text as it is edited; an annotated passage whose words change is no longer drawn.
import type { Node as PMNode } from 'prosemirror-model';
import { Plugin, PluginKey, type Transaction } from 'prosemirror-state';
import { Decoration, DecorationSet, type EditorView } from 'prosemirror-view';
import { ICON_BOX, iconPath } from '$lib/components/icons';

export interface PlacedAnnotation {
  id: string;
  from: number;
  to: number;
  /** The editor's text of the passage when it was placed. */
  text: string;
  code: string;
  hex: string;
  title: string;
  status: string;
  /** A note typed in its popover and not saved yet. */
  draft: boolean;
  /** The passage's words changed: kept, not drawn. */
  hidden?: boolean;
}

export interface PlacedLink {
  id: string;
  from: number;
  to: number;
  button: number;
  status: string;
  title: string;
}

interface LayerState {
  annotations: PlacedAnnotation[];
  links: PlacedLink[];
  decorations: DecorationSet;
}

export interface LayerHandlers {
  /** "@" typed while prose is selected; true when the annotation field opened. */
  compose: () => boolean;
  /** Typing while the annotation field is open but not yet focused; true when it took the input. */
  composing: (input: { text: string } | { key: string }) => boolean;
  /** A highlight or capsule hovered or pressed, with the point its popover stands at. */
  point: (id: string, x: number, y: number) => void;
  /** A note's source button pressed. */
  locate: (id: string) => void;
}

export const layerKey = new PluginKey<LayerState>('vozododer-annotations');

type LayerMeta = { annotations?: PlacedAnnotation[]; links?: PlacedLink[] };

function passageText(doc: PMNode, from: number, to: number): string {
  return doc.textBetween(from, to, '\n', '');
}

function mapAnnotations(list: PlacedAnnotation[], tr: Transaction): PlacedAnnotation[] {
  const size = tr.doc.content.size;
  return list.map((a) => {
    // text typed at either edge stays outside the passage
    const from = Math.min(tr.mapping.map(a.from, 1), size);
    const to = Math.min(tr.mapping.map(a.to, -1), size);
    const hidden = to <= from || passageText(tr.doc, from, to) !== a.text;
    return { ...a, from, to, hidden };
  });
}

function mapLinks(list: PlacedLink[], tr: Transaction): PlacedLink[] {
  const size = tr.doc.content.size;
  return list.map((l) => ({
    ...l,
    from: Math.min(tr.mapping.map(l.from, 1), size),
    to: Math.min(tr.mapping.map(l.to, -1), size),
    button: Math.min(tr.mapping.map(l.button, 1), size),
  }));
}

function capsule(a: PlacedAnnotation, handlers: LayerHandlers): HTMLElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'prose-annotation-capsule';
  button.contentEditable = 'false';
  button.textContent = a.code;
  button.title = a.title;
  button.dataset.annotationCapsule = a.id;
  button.dataset.status = a.status;
  if (a.draft) button.dataset.draft = 'true';
  button.style.setProperty('--annotation-color', a.hex);
  // pressing the capsule leaves the selection where it is
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('click', (event) => {
    event.preventDefault();
    const box = button.getBoundingClientRect();
    handlers.point(a.id, box.right + 8, box.top - 8);
  });
  button.addEventListener('mouseenter', () => {
    const box = button.getBoundingClientRect();
    handlers.point(a.id, box.right + 10, box.top - 10);
  });
  return button;
}

const SVG = 'http://www.w3.org/2000/svg';

function sourceButton(l: PlacedLink, handlers: LayerHandlers): HTMLElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'prose-source-button';
  button.contentEditable = 'false';
  button.title = l.title;
  button.setAttribute('aria-label', l.title);
  button.dataset.noteSourceLink = l.id;
  button.dataset.status = l.status;
  // the map pin of the icon set
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', `0 0 ${ICON_BOX} ${ICON_BOX}`);
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', iconPath('map-pin'));
  svg.append(path);
  button.append(svg);
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('click', (event) => {
    event.preventDefault();
    handlers.locate(l.id);
  });
  return button;
}

function decorate(doc: PMNode, annotations: PlacedAnnotation[], links: PlacedLink[], handlers: LayerHandlers): DecorationSet {
  const out: Decoration[] = [];
  for (const a of annotations) {
    if (a.hidden || a.to <= a.from) continue;
    out.push(
      Decoration.inline(a.from, a.to, {
        class: 'prose-annotation',
        'data-prose-annotation-id': a.id,
        style: `--annotation-color: ${a.hex}`,
      }),
      Decoration.widget(a.to, () => capsule(a, handlers), {
        side: 1,
        key: `annotation:${a.id}:${a.code}:${a.hex}:${a.status}:${a.draft}:${a.title}`,
        stopEvent: () => true,
        ignoreSelection: true,
      }),
    );
  }
  for (const l of links) {
    if (l.to > l.from) out.push(Decoration.inline(l.from, l.to, { class: 'prose-source-link', 'data-linked-text': l.id }));
    out.push(
      Decoration.widget(l.button, () => sourceButton(l, handlers), {
        side: 1,
        key: `source:${l.id}:${l.status}:${l.title}`,
        stopEvent: () => true,
        ignoreSelection: true,
      }),
    );
  }
  return DecorationSet.create(doc, out);
}

function highlightAt(view: EditorView, target: EventTarget | null): HTMLElement | null {
  const element = (target as HTMLElement | null)?.closest?.('[data-prose-annotation-id]') as HTMLElement | null;
  return element && view.dom.contains(element) ? element : null;
}

export function annotationLayer(handlers: LayerHandlers): Plugin<LayerState> {
  const typed = (view: EditorView, text: string): boolean => {
    if (handlers.composing({ text })) return true;
    return text === '@' && !view.state.selection.empty && handlers.compose();
  };
  return new Plugin<LayerState>({
    key: layerKey,
    state: {
      init: (_config, state) => ({ annotations: [], links: [], decorations: DecorationSet.create(state.doc, []) }),
      apply(tr, value) {
        const meta = tr.getMeta(layerKey) as LayerMeta | undefined;
        if (!tr.docChanged && !meta) return value;
        let { annotations, links } = value;
        if (tr.docChanged) {
          annotations = mapAnnotations(annotations, tr);
          links = mapLinks(links, tr);
        }
        if (meta?.annotations) annotations = meta.annotations;
        if (meta?.links) links = meta.links;
        return { annotations, links, decorations: decorate(tr.doc, annotations, links, handlers) };
      },
    },
    props: {
      decorations: (state) => layerKey.getState(state)?.decorations,
      // Typed characters are taken at the key press, before the engine writes them into the
      // text: a character it has already written and the editor then declines stays in the page
      // (WebKitGTK) and comes back into the document with the next edit.
      handleKeyPress: (view, event) => typed(view, String.fromCharCode(event.charCode)),
      // input that comes without a key press (input methods)
      handleTextInput: (view, _from, _to, text) => typed(view, text),
      handleKeyDown: (_view, event) => handlers.composing({ key: event.key }),
      handleDOMEvents: {
        mouseover(view, event) {
          const element = highlightAt(view, event.target);
          if (!element) return false;
          const box = element.getBoundingClientRect();
          handlers.point(element.dataset.proseAnnotationId!, box.right + 10, box.top - 10);
          return false;
        },
        click(view, event) {
          const element = highlightAt(view, event.target);
          if (!element) return false;
          const box = element.getBoundingClientRect();
          handlers.point(element.dataset.proseAnnotationId!, box.right + 8, box.top - 8);
          return false;
        },
      },
    },
  });
}

/** The annotations as the layer holds them now (moved with the text since they were given). */
export function placedAnnotations(view: EditorView): PlacedAnnotation[] {
  return layerKey.getState(view.state)?.annotations ?? [];
}

function same<T extends object>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((x, i) => (Object.keys(x) as Array<keyof T>).every((k) => x[k] === b[i][k]));
}

/**
 * Hands the layer new places. Nothing is dispatched when they are the ones it holds: an update of
 * the view writes the editor's selection back into the page, which would undo a selection the
 * page has made and the editor has not read yet.
 */
export function setLayer(view: EditorView, meta: LayerMeta): void {
  const current = layerKey.getState(view.state);
  if (current && (!meta.annotations || same(meta.annotations, current.annotations)) && (!meta.links || same(meta.links, current.links))) return;
  view.dispatch(view.state.tr.setMeta(layerKey, meta).setMeta('addToHistory', false));
}

// The tree's icons, drawn as masks filled with the row's text colour: one plain element per
// icon, sharing one image per name. An SVG per row, or a <use> of a shared symbol (which the
// browser copies into every row), makes a tree of hundreds of rows many times slower to draw.
import { ICON_BOX, iconPath } from '$lib/components/icons';

/** Every icon a tree row can show (the row icons by kind, the chevrons and the actions button). */
export const TREE_ICON_NAMES = [
  'chevron-right',
  'chevron-down',
  'ellipsis-vertical',
  'folder',
  'clapperboard',
  'book-open',
  'book-marked',
  'sticky-note',
  'list-checks',
  'user',
  'package',
  'pencil',
  'notebook-text',
  'download',
  'file-text',
] as const;

const KNOWN: ReadonlySet<string> = new Set(TREE_ICON_NAMES);

/** The class that, with "tree-icon", draws the named icon (the page icon for a name not in the set). */
export function treeIconClass(name: string): string {
  return `tree-icon-${KNOWN.has(name) ? name : 'file-text'}`;
}

/** The icon as a CSS image: its outline written out as SVG text. */
function iconImage(name: string): string {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${ICON_BOX}" height="${ICON_BOX}" viewBox="0 0 ${ICON_BOX} ${ICON_BOX}" fill="#000"><path d="${iconPath(name)}"/></svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}

// One style sheet with a rule per icon, made when the tree is first loaded.
if (typeof document !== 'undefined') {
  const style = document.createElement('style');
  style.dataset.treeIcons = '';
  document.head.append(style);
  const sheet = style.sheet!;
  for (const name of TREE_ICON_NAMES) {
    const image = iconImage(name);
    sheet.insertRule(`.tree-icon.${treeIconClass(name)} { -webkit-mask-image: ${image}; mask-image: ${image}; }`, sheet.cssRules.length);
  }
}

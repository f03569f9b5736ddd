// The input rules of the prose editor: what CommonMark syntax typed at the start of a block or
// around a word turns into as it is typed (headings, quotes, lists, code blocks, emphasis,
// strong emphasis and code).
import { InputRule, inputRules, textblockTypeInputRule, wrappingInputRule } from 'prosemirror-inputrules';
import type { MarkType } from 'prosemirror-model';
import type { Plugin } from 'prosemirror-state';
import { schema } from './markdown/schema';

/**
 * Emphasis, strong emphasis and code typed as CommonMark writes them: the closing marker turns
 * the text since the opening one into the mark (the markers themselves go, and are written back
 * as typed). `pattern` ends with the closing marker and has three groups: what stands before the
 * opening marker, the opening marker, and the text between.
 */
function markRule(pattern: RegExp, mark: MarkType, attrs: (marker: string) => Record<string, string> | null = () => null): InputRule {
  return new InputRule(pattern, (state, match, start, end) => {
    const [, before, marker, text] = match;
    const from = start + before.length;
    const textFrom = from + marker.length;
    const textTo = textFrom + text.length;
    if (state.doc.rangeHasMark(from, end, schema.marks.code)) return null;
    const tr = state.tr.delete(textTo, end).delete(from, textFrom);
    tr.addMark(from, from + text.length, mark.create(attrs(marker)));
    return tr.removeStoredMark(mark);
  });
}

// Delimiter runs as CommonMark reads them: the opening marker is not followed by white space and
// the closing one not preceded by it; "_" and "__" do not open inside a word; a "*" right after
// another "*" belongs to a longer run.
const SPANNED = (m: string) => `([^${m}\\s](?:[^${m}]*[^${m}\\s])?)`;

/** The rules, in the order they are tried. */
export function markdownInputRules(): InputRule[] {
  const { heading, blockquote, bullet_list, ordered_list, code_block } = schema.nodes;
  const { em, strong, code } = schema.marks;
  const rules: InputRule[] = [
    markRule(new RegExp(`(^|[^*])(\\*\\*)${SPANNED('*')}\\*\\*$`), strong, (m) => ({ markup: m })),
    markRule(new RegExp(`(^|[^_\\p{L}\\p{N}])(__)${SPANNED('_')}__$`, 'u'), strong, (m) => ({ markup: m })),
    markRule(new RegExp(`(^|[^*])(\\*)${SPANNED('*')}\\*$`), em, (m) => ({ markup: m })),
    markRule(new RegExp(`(^|[^_\\p{L}\\p{N}])(_)${SPANNED('_')}_$`, 'u'), em, (m) => ({ markup: m })),
    markRule(/(^|[^`])(`)([^`]+)`$/, code),
    textblockTypeInputRule(/^(#{1,6})\s$/, heading, (m) => ({ level: m[1].length })),
    wrappingInputRule(/^\s*>\s$/, blockquote),
    wrappingInputRule(/^\s*([-+*])\s$/, bullet_list, (m) => ({ bullet: m[1] })),
    wrappingInputRule(
      /^(\d+)([.)])\s$/,
      ordered_list,
      (m) => ({ order: Number(m[1]), delimiter: m[2] }),
      (m, node) => node.childCount + node.attrs.order === Number(m[1]),
    ),
    textblockTypeInputRule(/^```([^\s`]*)\s$/, code_block, (m) => ({ params: m[1] ?? '', fence: '```' })),
  ];
  return rules;
}

export function inputRulesPlugin(): Plugin {
  return inputRules({ rules: markdownInputRules() });
}

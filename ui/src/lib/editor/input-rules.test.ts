// What CommonMark typed around a word turns into, key by key, as the editor's input rules run
// on each typed character.
import { describe, expect, test } from 'vitest';
import { EditorState, TextSelection, type Transaction } from 'prosemirror-state';
import { markdownInputRules } from './input-rules';
import { serializeBlocks } from './markdown/codec';
import { schema } from './markdown/schema';

/** What the rules plugin reads of a rule as it runs it. */
type Rule = { match: RegExp; handler: (state: EditorState, match: RegExpMatchArray, start: number, end: number) => Transaction | null };

/** Types `text` one character at a time at the end of a paragraph holding `start`, as the editor would. */
function typed(text: string, start = ''): EditorState {
  const rules = markdownInputRules() as unknown as Rule[];
  const doc = schema.node('doc', null, [schema.node('paragraph', null, start ? [schema.text(start)] : [])]);
  let state = EditorState.create({ doc, selection: TextSelection.atEnd(doc) });
  for (const ch of text) {
    const { $from, from, to } = state.selection;
    const before = $from.parent.textBetween(Math.max(0, $from.parentOffset - 500), $from.parentOffset, undefined, '\ufffc') + ch;
    let tr: Transaction | null = null;
    for (const rule of rules) {
      const match = rule.match.exec(before);
      tr = match ? rule.handler(state, match, from - (match[0].length - ch.length), to) : null;
      if (tr) break;
    }
    state = state.apply(tr ?? state.tr.insertText(ch, from, to));
  }
  return state;
}

/** Each run of text with its marks, as "text|em". */
function runs(state: EditorState): string[] {
  const out: string[] = [];
  state.doc.descendants((node) => {
    if (node.isText) out.push(`${node.text}|${node.marks.map((m) => m.type.name).join('+')}`);
    return true;
  });
  return out;
}

describe('emphasis, strong emphasis and code typed as CommonMark', () => {
  test.each<[string, string, string[], string]>([
    ['stars', 'a *word*', ['a |', 'word|em'], 'a *word*'],
    ['underscores', 'a _word_', ['a |', 'word|em'], 'a _word_'],
    ['double stars', 'a **word**', ['a |', 'word|strong'], 'a **word**'],
    ['double underscores', 'a __word__', ['a |', 'word|strong'], 'a __word__'],
    ['backticks', 'run `npm ci` now', ['run |', 'npm ci|code', ' now|'], 'run `npm ci` now'],
    ['several words', '*two words* and', ['two words|em', ' and|'], '*two words* and'],
    ['at the start of the block', '**Bold** start', ['Bold|strong', ' start|'], '**Bold** start'],
    [
      'a sentence of each',
      'She said *never* and **meant** it, `twice`.',
      ['She said |', 'never|em', ' and |', 'meant|strong', ' it, |', 'twice|code', '.|'],
      'She said *never* and **meant** it, `twice`.',
    ],
    ['stars inside a word', 'un*frigging*believable', ['un|', 'frigging|em', 'believable|'], 'un*frigging*believable'],
  ])('%s: %s', (_name, text, expected, markdown) => {
    const state = typed(text);
    expect(runs(state)).toEqual(expected);
    expect(serializeBlocks([state.doc.child(0)]).trim()).toBe(markdown);
  });

  test.each<[string, string]>([
    ['underscores inside a word', 'snake_case_name'],
    ['a spaced star', '2 * 3 * 4'],
    ['a closing star after a space', '*word *'],
    ['an opening star before a space', 'a * word*'],
    ['one star of a pair', '**word*'],
    ['an empty pair', 'a ** b'],
  ])('%s stays text: %s', (_name, text) => {
    expect(runs(typed(text))).toEqual([`${text}|`]);
  });
});

import { describe, expect, test } from 'vitest';
import {
  cleanPhrase,
  codexResults,
  codexTypeLabel,
  copyText,
  createOrder,
  dictionaryKey,
  guessCodexType,
  localResult,
  parseAiResult,
  withSelectionEdges,
  wordContext,
} from './word-rules';

describe('the context of a selection', () => {
  const body = ['# The Mill', '', 'The rain fell. Mara waited by the river! Then she looked away, counting boats.', '  ', 'A second paragraph.'].join(
    '\n',
  );

  test('sentence, paragraph and surroundings around the selected word', () => {
    const start = body.indexOf('looked');
    const context = wordContext(body, { start, end: start + 6, text: 'looked' }, { path: 'manuscript/a.md', title: '' });
    expect(context).toMatchObject({
      selectedText: 'looked',
      selectionStart: start,
      selectionEnd: start + 6,
      sentenceText: 'Then she looked away, counting boats.',
      paragraphText: 'The rain fell. Mara waited by the river! Then she looked away, counting boats.',
      documentPath: 'manuscript/a.md',
      documentTitle: 'manuscript/a.md',
    });
    expect(context.surroundingText).toBe(body.replace(/\s+/g, ' ').trim());
  });

  test('a selection at the start of the text, and offsets out of order and range', () => {
    const context = wordContext('Alone. Here', { start: 99, end: -4, text: 'x' }, { path: 'p.md', title: ' Title ' });
    expect(context).toMatchObject({ selectionStart: 0, selectionEnd: 11, documentTitle: 'Title', paragraphText: 'Alone. Here' });
  });

  test('the surroundings reach 600 characters on each side', () => {
    const long = `${'a'.repeat(1000)}WORD${'b'.repeat(1000)}`;
    const context = wordContext(long, { start: 1000, end: 1004, text: 'WORD' }, { path: 'p.md' });
    expect(context.surroundingText).toBe(`${'a'.repeat(600)}WORD${'b'.repeat(600)}`);
  });
});

describe('local results', () => {
  test('"Looked," with its comma finds the definition of looked', () => {
    expect(dictionaryKey(' Looked, ')).toBe('looked');
    expect(localResult('define', 'Looked,')).toEqual({
      action: 'define',
      selectedText: 'Looked,',
      source: 'local',
      title: 'Define "Looked,"',
      entries: [
        {
          label: 'Looked,',
          value: 'Directed the eyes or attention toward something.',
          note: 'Example: Lucas looked at the equation.',
          partOfSpeech: 'verb',
        },
      ],
    });
  });

  test.each([
    ['define', 'zephyr', 'Define "zephyr"', 'No local dictionary entry yet.', 'missing'],
    ['synonyms', 'zephyr', 'Synonyms for "zephyr"', 'No local thesaurus entry yet.', 'missing'],
    ['weak_word_check', 'zephyr', 'Weak-word check: "zephyr"', 'No common weak-word issue found in the local list.', 'clear'],
  ] as const)('%s of a word the dictionary lacks', (action, word, title, summary, tag) => {
    const result = localResult(action, word);
    expect(result).toMatchObject({ title, summary, source: 'local' });
    expect(result.entries).toHaveLength(1);
    expect(result.entries[0].tags).toEqual([tag]);
  });

  test('synonyms replace the word; the weak-word check adds the first four of them', () => {
    const synonyms = localResult('synonyms', 'walked');
    expect(synonyms.entries.map((e) => e.replacementText)).toEqual(['strode', 'trudged', 'wandered', 'drifted', 'paced']);
    const weak = localResult('weak_word_check', 'Felt');
    expect(weak.summary).toBe('This selection may be vague or overused.');
    expect(weak.entries[0]).toEqual({
      label: 'Felt',
      note: 'Felt can distance the reader from the sensation. Consider naming the body response or emotion directly.',
      tags: ['weak', 'review'],
    });
    expect(weak.entries.slice(1).map((e) => e.label)).toEqual(['sensed', 'noticed', 'ached', 'tightened']);
    expect(localResult('weak_word_check', 'very').entries).toHaveLength(1);
  });

  test('keys that name built-in object properties are no dictionary entries', () => {
    expect(localResult('define', 'constructor').summary).toBe('No local dictionary entry yet.');
    expect(localResult('weak_word_check', '__proto__').summary).toBe('No common weak-word issue found in the local list.');
  });
});

describe("the managed AI's answer", () => {
  test('an answer in a json code fence is read', () => {
    const raw =
      '```json\n{"title":"Looked","summary":"In context","entries":[{"label":"looked","value":"gazed with intent","partOfSpeech":"verb","tags":["a","b","c","d"]},{"label":"second"}]}\n```';
    expect(parseAiResult('define', 'looked', raw)).toEqual({
      action: 'define',
      selectedText: 'looked',
      source: 'ai',
      rawText: raw,
      title: 'Looked',
      summary: 'In context',
      entries: [{ label: 'looked', value: 'gazed with intent', partOfSpeech: 'verb', tags: ['a', 'b', 'c'] }],
    });
  });

  test('an answer in plain prose becomes one "AI response" entry', () => {
    expect(parseAiResult('synonyms', ' walked ', 'Try strode.')).toMatchObject({
      title: 'Synonyms: "walked"',
      summary: 'The AI returned text instead of structured suggestions.',
      entries: [{ label: 'AI response', value: 'Try strode.' }],
    });
    expect(parseAiResult('synonyms', 'walked', '  ').entries).toEqual([{ label: 'AI response', value: 'No suggestions returned.' }]);
  });

  test('a weak-word suggestion equal to the selection has nothing to apply; labels fall back', () => {
    const raw = JSON.stringify({
      entries: [{ replacementText: 'Looked' }, { replacementText: 'peered' }, { value: 'only a value' }, { tags: ['x'] }, 'text', null],
    });
    const result = parseAiResult('weak_word_check', 'looked', raw);
    expect(result.summary).toBe('Context-aware alternatives from AI.');
    expect(result.entries).toEqual([
      { label: 'looked' },
      { label: 'peered', replacementText: 'peered' },
      { label: 'only a value', value: 'only a value' },
      { label: 'looked', tags: ['x'] },
    ]);
  });

  test.each([
    ['define', { label: 'gloaming', note: 'The AI response did not include a usable contextual definition.' }],
    ['synonyms', { label: 'No suggestions', note: 'The AI response did not include usable entries.' }],
  ] as const)('%s with no entries left', (action, entry) => {
    expect(parseAiResult(action, 'gloaming', '{"entries": 3}').entries).toEqual([entry]);
  });

  test('define never offers a replacement', () => {
    expect(parseAiResult('define', 'x', '{"entries":[{"label":"x","replacementText":"y"}]}').entries).toEqual([{ label: 'x' }]);
  });

  test('copy and apply', () => {
    expect(copyText({ label: 'l', value: 'v', replacementText: 'r' })).toBe('r');
    expect(copyText({ label: 'l', value: 'v' })).toBe('v');
    expect(copyText({ label: 'l' })).toBe('l');
  });

  // what the lookup left out of the word stays around the replacement
  test.each([
    [' looked  ', 'stared', ' stared  '],
    ['looked,', 'studied', 'studied,'],
    ['looked, ', 'studied', 'studied, '],
    ['looked.', 'stared', 'stared.'],
    ['“Looked,”', 'Studied', '“Studied,”'],
    ['(looked)', 'glanced', '(glanced)'],
    ['for a long time,', 'awhile', 'awhile,'],
    ["looked'", 'stared', "stared'"],
    ['looked,', 'peered,', 'peered,'],
    [' “looked', '“peered', ' “peered'],
    ['looked ,', 'stared ,', 'stared ,'],
    ['...', '…', '…'],
    [' — ', ';', ' ; '],
  ])('applying to %j: %j gives %j', (selection, replacement, applied) => {
    expect(withSelectionEdges(selection, replacement)).toBe(applied);
  });
});

describe('codex lookup', () => {
  test.each([
    ['  “Mara Vale,”  ', 'Mara Vale'],
    ['(the lantern).', 'the lantern'],
    ['`key`?!', 'key'],
    ['"', ''],
  ])('%j cleans to %j', (input, cleaned) => {
    expect(cleanPhrase(input)).toBe(cleaned);
  });

  test('exact matches (name or alias) first, then by name, at most five', () => {
    const entries = ['Zed', 'Anna', 'Bell', 'Cora', 'Dove', 'Eve'].map((name) => ({
      path: `codex/characters/${name}.md`,
      entryType: 'character',
      name,
    }));
    entries.push({ path: 'codex/items/lamp.md', entryType: 'item', name: 'Lantern', aliases: ['the Lamp'] } as never);
    const results = codexResults(entries, '"The lamp."');
    expect(results.map((r) => [r.name, r.exact])).toEqual([
      ['Lantern', true],
      ['Anna', false],
      ['Bell', false],
      ['Cora', false],
      ['Dove', false],
    ]);
    expect(codexTypeLabel('organization')).toBe('Organization');
    expect(codexTypeLabel('other')).toBe('Concept');
  });

  test.each([
    ['Mara Vale', 'Mara Vale meets the captain.', 'character'],
    ['the lantern', 'She carries the lantern.', 'item'],
    ['Harbour Hall', 'They waited in Harbour Hall.', 'location'],
    ['Old Tom', 'Old Tom grinned.', 'character'],
    ['courage', 'Courage is rare.', 'concept'],
    ['the key', 'The captain found the key.', 'concept'],
  ] as const)('%j in %j is guessed a %s', (selection, sentence, type) => {
    expect(guessCodexType(selection, sentence)).toBe(type);
  });

  test('the guessed type is offered first', () => {
    expect(createOrder('item')).toEqual(['item', 'character', 'location', 'concept']);
  });
});

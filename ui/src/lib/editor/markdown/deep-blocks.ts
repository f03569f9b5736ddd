// Markdown nested deeper than a reader goes: kept as the text it is written as. The reader stops
// at a depth (a deeper text would exhaust the stack) and by itself drops the rest of the text,
// down to its end, into the block it stopped in; here nothing is dropped.
import type MarkdownIt from 'markdown-it';

type Tokenizer = ReturnType<typeof MarkdownIt>;
type BlockState = Parameters<Tokenizer['block']['tokenize']>[0];

/**
 * Makes `md` read blocks nested up to `maxNesting` levels as structure; the lines of a container
 * deeper than that become one `raw_block` token holding their text (the container's own
 * indentation and markers left out), and reading goes on after them as usual.
 */
export function keepDeepBlocks(md: Tokenizer, maxNesting: number): void {
  md.set({ maxNesting });
  const block = md.block;
  const tokenize = block.tokenize.bind(block);
  block.tokenize = (state: BlockState, startLine: number, endLine: number) => {
    if (state.level < maxNesting) {
      tokenize(state, startLine, endLine);
      return;
    }
    // the container's lines: up to the first line, not blank, indented less than its content
    // (where reading the container would have stopped)
    let line = startLine;
    let last = -1;
    for (; line < endLine; line++) {
      if (state.isEmpty(line)) continue;
      if (state.sCount[line] < state.blkIndent) break;
      last = line;
    }
    state.line = line;
    if (last < 0) return;
    const token = state.push('raw_block', '', 0);
    token.block = true;
    token.map = [startLine, last + 1];
    token.content = state.getLines(startLine, last + 1, state.blkIndent, false);
  };
}

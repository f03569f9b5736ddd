// The words the vocabulary rules and the forms' rules both speak: the codex types and the values
// frontmatter holds.
export const CODEX_TYPES = ['characters', 'locations', 'organizations', 'items', 'concepts', 'events', 'style'] as const;
export type CodexType = (typeof CODEX_TYPES)[number];

export type FrontmatterValue = string | boolean | string[];

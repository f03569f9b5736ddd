/*
 * Checks how entry names and aliases are counted in prose, and how an entry path is cut down to
 * the folder in front of codex. Terms are trimmed and folded to lower case, and entries with the
 * same term share one match, which is ambiguous when it has several paths. Each term is counted on
 * its own, so a short name also counts inside a longer one. Everything runs on values in memory.
 */
#include <gtest/gtest.h>

#include "codex/mentions.hpp"

namespace voz::codex {
namespace {

using Paths = std::vector<std::string>;

// "jane" counts 2 because the one inside "Jane Doe" counts too. The alias " jane " is trimmed and
// joins the same match.
TEST(CodexMentions, NamesAndSharedAliasesAreCountedAsWholeWords) {
  const std::vector<MentionEntry> entries = {
      {"codex/characters/jane-doe.md", "Jane Doe", {"Jane"}},
      {"codex/characters/jane-smith.md", "Jane Smith", {" jane "}},
  };
  const auto found = detect_codex_mentions("Jane met Jane Doe.", entries);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (CodexMentionMatch{"jane doe", {"codex/characters/jane-doe.md"}, 1, false}));
  EXPECT_EQ(found[1],
            (CodexMentionMatch{"jane", {"codex/characters/jane-doe.md", "codex/characters/jane-smith.md"}, 2, true}));
}

// Letters and digits of any script, and the underscore, continue a word. An apostrophe does not,
// so "Jane's" counts.
TEST(CodexMentions, WordBoundaries) {
  const std::vector<MentionEntry> entries = {{"codex/characters/jane.md", "Jane", {}}};
  struct Case {
    std::string text;
    std::uint64_t count;
  };
  const std::vector<Case> cases = {
      {"Janet or jane_doe or Jane2", 0},
      {"JANE, jane, Jane's and (Jane)", 4},
      {"Janeé", 0},
      {"éJane", 0},
      {"Jane\nJane", 2},
      {"«Jane»", 1},
      {"jane", 1},
      {"xjane jane", 1},
      {"Jane٣", 0},  // an Arabic-Indic digit is a number
  };
  for (const auto& c : cases) {
    const auto found = detect_codex_mentions(c.text, entries);
    // A term that does not occur gives no match at all, rather than one with count 0.
    const std::uint64_t got = found.empty() ? 0 : found[0].mention_count;
    EXPECT_EQ(got, c.count) << c.text;
  }
}

// "É" and "é" stay different, while R, N and E still fold.
TEST(CodexMentions, OnlyAsciiLettersAreFolded) {
  const std::vector<MentionEntry> entries = {{"codex/characters/rene.md", "réne", {}}};
  EXPECT_TRUE(detect_codex_mentions("RÉNE", entries).empty());
  EXPECT_EQ(detect_codex_mentions("RéNE", entries).size(), 1u);
}

// In "aaa" both possible positions touch another letter, so neither is a whole word.
TEST(CodexMentions, OccurrencesDoNotOverlap) {
  const std::vector<MentionEntry> entries = {{"codex/items/aa.md", "aa", {}}};
  EXPECT_TRUE(detect_codex_mentions("aaa", entries).empty());
  ASSERT_EQ(detect_codex_mentions("aa aa", entries).size(), 1u);
  EXPECT_EQ(detect_codex_mentions("aa aa", entries)[0].mention_count, 2u);
}

// Paths come back sorted, not in entry order: "-" sorts before ".", which puts anna-k.md first.
TEST(CodexMentions, LongerAndShorterTermsAreCountedApart) {
  const std::vector<MentionEntry> entries = {
      {"codex/characters/anna.md", "Anna", {}},
      {"codex/characters/anna-k.md", "Anna Karenina", {"Anna"}},
  };
  const auto found = detect_codex_mentions("Anna Karenina", entries);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].alias, "anna karenina");
  EXPECT_EQ(found[0].mention_count, 1u);
  EXPECT_EQ(found[1].alias, "anna");
  EXPECT_EQ(found[1].entry_paths, (Paths{"codex/characters/anna-k.md", "codex/characters/anna.md"}));
  EXPECT_TRUE(found[1].ambiguous);
}

TEST(CodexMentions, SameEntryTwiceIsNotAmbiguous) {
  const std::vector<MentionEntry> entries = {{"codex/characters/ava.md", "Ava", {"AVA", "ava"}}};
  const auto found = detect_codex_mentions("Ava", entries);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].entry_paths, (Paths{"codex/characters/ava.md"}));
  EXPECT_FALSE(found[0].ambiguous);
}

TEST(CodexMentions, EmptyInputsGiveNothing) {
  EXPECT_TRUE(detect_codex_mentions("text", {{"codex/x.md", "", {"  ", "\t"}}}).empty());
  EXPECT_TRUE(detect_codex_mentions("text", {}).empty());
  EXPECT_TRUE(detect_codex_mentions("", {{"codex/x.md", "text", {}}}).empty());
}

// The two bytes would form "é" side by side, but apart each is invalid and must not count as a
// letter.
TEST(CodexMentions, BrokenUtf8AroundATermIsABoundary) {
  const std::vector<MentionEntry> entries = {{"codex/characters/jane.md", "Jane", {}}};
  const auto found = detect_codex_mentions(std::string("\xC3jane\xA9"), entries);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].mention_count, 1u);
}

// The first folder named exactly "codex" decides, and one slash is removed before it, so
// "a//codex/x.md" keeps "a/".
TEST(CodexScope, PathInFrontOfTheCodexFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"books/book-2/codex/characters/ava.md", "books/book-2"},
      {"codex/characters/ava.md", ""},
      {"characters/ava.md", ""},
      {"notes/x.md", ""},
      {"a/Codex/x.md", ""},
      {"a/codex/b/codex/x.md", "a"},
      {"a//codex/x.md", "a/"},
      {"", ""},
      {"a/codex", "a"},
  };
  for (const auto& [path, scope] : cases) EXPECT_EQ(codex_scope_path(path), scope) << path;
}

}  // namespace
}  // namespace voz::codex

// The canon lookup's matching rules and how one codex file becomes a summary record.
#include <gtest/gtest.h>

#include "codex/lookup.hpp"

namespace voz::codex {
namespace {

using records::CanonLookupResult;

// The expected keys fit a fixed order: trim, strip one ".md", then one ".mdx", lower-case, and
// turn each run of other characters into one space. So "x.mdx.md" loses both endings and gives
// "x", while "a.md.md.mdx" loses only ".mdx" and gives "a md md". The extension is matched in
// lower case only, which is why "Notes.MD" keeps its "md". Letters outside ASCII separate words
// like punctuation does.
TEST(CanonLookup, LookupKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Aria Vale.md ", "aria vale"},
      {"Zoë-Grey", "zo grey"},
      {"Notes.MD", "notes md"},
      {"\u2014", ""},
      {"a.md.md.mdx", "a md md"},
      {"x.mdx.md", "x"},
      {"Ünïcode  & more!", "n code more"},
      {"R2-D2", "r2 d2"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_lookup_text(in), out) << in;
}

// The score is the best match within a single field. 100 means the query key equals the name,
// title, an alias or the file stem, 80 means it is a connected part of one, and 60 means its words
// all occur in one field in another order. "widow aria" gives 0 because its words sit in different
// fields. "!!!" has an empty key and must not match the blank alias.
TEST(CanonLookup, Scores) {
  CanonLookupResult entry;
  entry.path = "codex/characters/aria.md";
  entry.name = "Aria Vale";
  entry.title = "Character Dossier: Aria Vale";
  entry.aliases = {"The Gray Widow", "  "};
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"aria vale.md", 100},
      {"vale", 80},
      {"vale aria", 60},
      {"aria smith", 0},
      {"gray widow", 80},
      {"the gray widow", 100},
      {"ARIA", 100},
      {"!!!", 0},
      {"dossier vale", 60},
      {"widow aria", 0},
      {"character dossier: aria vale", 100},
      {"dossier: aria", 80},
      {"aria.md", 100},
  };
  for (const auto& [q, score] : cases) EXPECT_EQ(canon_lookup_score(q, entry), score) << q;

  // "Zoë" is reduced to "zo", the same key as this name, so a name that differs only by a dropped
  // accented letter still scores as exact.
  CanonLookupResult zo;
  zo.path = "codex/characters/z.md";
  zo.name = "Zo";
  EXPECT_EQ(canon_lookup_score("Zoë", zo), 100u);
}

// A path counts when its file lies in a known type folder, with or without "codex/" in front.
// Compilations are refused whatever their letter case, by the whole stem or by the ending
// "-compilation". A name that merely starts with the word, such as "compilation-notes.md", is
// still an entry.
TEST(CanonLookup, EntryFiles) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"codex/characters/ava.md", true},
      {"codex/characters/characters-compilation.md", false},
      {"codex/locations/compilation.md", false},
      {"codex/locations/COMPILATION.MDX", false},
      {"codex/characters/compilation-notes.md", true},
      {"people/mara.md", true},
      {"characters/ava.md", true},
      {"notes/ava.md", false},
      {"codex/ava.md", false},
  };
  for (const auto& [path, yes] : cases) EXPECT_EQ(is_canon_entry_file(path), yes) << path;
}

// Passes the text in directly, so the cases need no book on disk. Only path, text and type vary;
// the other file members stay zero or empty.
CanonLookupResult candidate(const std::string& path, const std::string& text, const std::string& type) {
  return canon_entry_candidate("/p", project::MarkdownFile{path, text, 0, 0, {}}, type);
}

// A filled front matter name wins, and an empty one is skipped. For characters a heading beats
// "Common Name", whereas a location takes the field or a labelled heading such as "Planet:" before
// a general one. With nothing usable, a character's stem is turned into words ("Mara Quill"), but
// an item keeps the raw stem "brass-key".
TEST(CanonLookup, NamesOfHandWrittenDossiers) {
  struct Case {
    std::string path, type, text, name;
  };
  const std::vector<Case> cases = {
      {"codex/characters/mara.md", "characters", "# Character Dossier: Mara Quill\n", "Mara Quill"},
      {"codex/characters/mara-quill.md", "characters", "# Character Dossier\n", "Mara Quill"},
      {"codex/characters/x.md", "characters", "# Codex \u2014 Tide Lore\n", "Tide Lore"},
      {"codex/characters/x.md", "characters", "---\nname: \n---\n- **Name:** `Aria Vale`\n", "Aria Vale"},
      {"codex/characters/x.md", "characters", "- **Common Name:** The Drowned Bell\n# *Bold* Title\n", "Bold Title"},
      {"codex/locations/x.md", "locations", "- **Common Name:** The Drowned Bell\n", "The Drowned Bell"},
      {"codex/locations/x.md", "locations", "**Title**: Old Quay\n", "Old Quay"},
      {"codex/locations/x.md", "locations", "# Atlas\n## Planet: *Kesh*\n", "Kesh"},
      {"codex/locations/x.md", "locations", "## Place:   \n### Location: Low Town\n", "Low Town"},
      {"codex/items/brass-key.md", "items", "---\nname: Brass Key\n---\n# Other\n", "Brass Key"},
      {"codex/items/brass-key.md", "items", "plain words\n", "brass-key"},
  };
  // Case holds type before text, while candidate takes text before type. Both are strings, so
  // swapping them would still compile.
  for (const auto& c : cases) EXPECT_EQ(candidate(c.path, c.text, c.type).name, c.name) << c.text;
  // the title falls back to the document title and then to the file stem
  EXPECT_EQ(candidate("codex/items/brass-key.md", "plain words\n", "items").title, "brass-key");
}

// Front matter is tried as ai_context, short_description, then description. Next comes a Logline,
// and last the first three plain lines joined by spaces, passing over headings, images and blank
// lines; "four" is therefore left out.
TEST(CanonLookup, Summaries) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"---\nai_context: For the model\nshort_description: Short\n---\n", "For the model"},
      {"---\nshort_description: Short\ndescription: Long\n---\n", "Short"},
      {"---\ndescription: Long\n---\n", "Long"},
      {"# Head\n![img](a.png)\n[[link]]\n- Logline: A smuggler turned harbour master.\n",
       "A smuggler turned harbour master."},
      {"- * LOGLINE:\n", ""},
      {"# Head\n\n- one\n  two  \n![x](y)\nthree\nfour\n", "- one two three"},
      {"", ""},
  };
  for (const auto& [text, summary] : cases)
    EXPECT_EQ(candidate("codex/items/a.md", text, "items").summary, summary) << text;
  // Summaries stop at 700 characters, with no marker to show the cut, unlike excerpts.
  const std::string long_line(800, 'a');
  EXPECT_EQ(candidate("codex/items/a.md", long_line, "items").summary, std::string(700, 'a'));
}

// An excerpt holds at most 1800 characters, and text of exactly that length gets no marker.
TEST(CanonLookup, Excerpts) {
  const std::string exact(1800, 'x');
  EXPECT_EQ(excerpt_markdown(exact), exact);
  EXPECT_EQ(excerpt_markdown(" " + std::string(1790, 'x') + "\n\n"), std::string(1790, 'x'));
  // This is 1801 characters. The cut at 1800 leaves a space at the end, which is trimmed before
  // the marker is added, so 1799 remain.
  const std::string over = std::string(1799, 'x') + " y";
  EXPECT_EQ(excerpt_markdown(over), std::string(1799, 'x') + "\n[excerpt truncated]");
  // counted in characters, not bytes
  std::string wide;
  // Each letter takes two bytes, so the 1800 characters that are kept fill 3600 bytes.
  for (int i = 0; i < 1801; ++i) wide += "\u00e9";
  EXPECT_EQ(excerpt_markdown(wide), wide.substr(0, 3600) + "\n[excerpt truncated]");
  EXPECT_EQ(excerpt_markdown(wide.substr(0, 3600)), wide.substr(0, 3600));

  // front matter only: the excerpt is the whole text
  EXPECT_EQ(candidate("codex/items/a.md", "---\nname: A\n---\n  \n", "items").sourceExcerpt, "---\nname: A\n---");
  EXPECT_EQ(candidate("codex/items/a.md", "---\nname: A\n---\nBody.\n", "items").sourceExcerpt, "Body.");
}

// Field labels match without regard to case but must match whole, so "Nickname" does not answer
// for "Name". A label with no value is passed over in favour of a later one that has text.
TEST(CanonLookup, FieldsHeadingsAndSections) {
  EXPECT_EQ(extract_markdown_field("- **Name:** Aria Vale", "Name"), "Aria Vale");
  EXPECT_EQ(extract_markdown_field("**Common Name**: The Spire", "common name"), "The Spire");
  EXPECT_EQ(extract_markdown_field("Name:\nName: 'Second'", "Name"), "Second");
  EXPECT_FALSE(extract_markdown_field("Nickname: A", "Name"));
  EXPECT_EQ(clean_markdown_inline(" \"*quoted*\" "), "\"quoted\"");
  EXPECT_EQ(clean_markdown_inline("'`code`'"), "code");

  // The number is the count of hash signs. No space is needed after them, but more than six, or no
  // text behind them, means no heading.
  EXPECT_EQ(markdown_heading("  ###Title"), (std::pair<std::size_t, std::string>{3, "Title"}));
  EXPECT_FALSE(markdown_heading("####### seven"));
  EXPECT_FALSE(markdown_heading("##   "));

  // A section runs to the next heading of the same or a higher level. From level 3, "#### Detail"
  // stays inside and "## Next" ends it.
  const std::string dossier = "# Mara\n\n### Identity & Admin\n- Role: none\n#### Detail\nkept\n## Next\nleft out\n";
  auto [excerpt, found] = markdown_section_excerpt(dossier, "Identity & Admin");
  EXPECT_TRUE(found);
  EXPECT_EQ(excerpt, "### Identity & Admin\n- Role: none\n#### Detail\nkept");
  // The second value is the found flag, so false here means that the section is absent and the
  // start of the file was returned.
  auto [start, missing] = markdown_section_excerpt(dossier, "Geography");
  EXPECT_FALSE(missing);
  EXPECT_EQ(start, excerpt_markdown(dossier));
  // "&&" has no letters or digits. It must count as not found rather than as contained in every
  // heading.
  EXPECT_FALSE(markdown_section_excerpt(dossier, "&&").second);
  // a heading containing the section counts; CRLF lines are cut cleanly
  EXPECT_EQ(markdown_section_excerpt("## **Geography** notes\r\nhills\r\n# Up\r\n", "geography").first,
            "## **Geography** notes\nhills");
}

}  // namespace
}  // namespace voz::codex

// The two manuscript tools on a real book folder: references in the author's words, the whole
// book in book order, and paths from the model held inside the project.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ai/features/advisor_execution.hpp"
#include "ai/features/manuscript_context.hpp"
#include "tests/ai/features/fixture.hpp"

namespace voz::advtest {
namespace {

// Leaves personaId and the source document fields at their defaults, so each test sets only the
// persona or editor state it is about.
records::GenerateAIResponseRequest turn_request(const AdvisorBook& book) {
  records::GenerateAIResponseRequest r;
  r.projectPath = book.path();
  r.mode = "chat";
  return r;
}

// For calls that should succeed. An error is recorded without ending the test, and a null value
// comes back in place of the result; a test that expects a refusal calls execute_advisor_tool_call
// itself.
json::Value run(const AdvisorBook& book, const records::GenerateAIResponseRequest& r, const std::string& tool,
                const std::string& args) {
  // args goes in as raw text, not as parsed JSON, which lets ArgumentForms pass something that is
  // not JSON at all.
  auto out = ai::execute_advisor_tool_call(book.root, r, {"call_1", tool, args});
  EXPECT_TRUE(out) << (out ? "" : out.error());
  return out ? out.value() : json::Value();
}

// The path of each context, or "missing: <message>" for each missing reference.
std::vector<std::string> resolved(const json::Value& result) {
  // Contexts come before missing references whatever their order in the request, so a mixed result
  // does not show how the two were interleaved. A context whose path is not a string becomes "-".
  std::vector<std::string> out;
  for (const auto& c : result["contexts"]) out.push_back(c["path"].is_string() ? c["path"].get<std::string>() : "-");
  for (const auto& m : result["missingRefs"]) out.push_back("missing: " + m["message"].get<std::string>());
  return out;
}

TEST(ManuscriptContext, ReferencesInTheAuthorsWords) {
  AdvisorBook book;
  auto r = turn_request(book);
  // The padding is deliberate: the "current" rows expect the path without it.
  r.sourceDocumentId = " manuscript/act-1/chapter-02.md ";
  const std::string ch1 = "manuscript/act-1/chapter-01.md", ch2 = "manuscript/act-1/chapter-02.md",
                    scrap = "manuscript/drafts/scrap.md", prologue = "manuscript/act-1/prologue.md";
  // Each row is a ref and the list resolved() must give. Letter case matters for the word before a
  // number but not for a title: "chapter 2" is found and "CHAPTER 2" is not, while "storm WARNING"
  // finds Storm Warning. The number itself is read loosely, so "+2" and "Chapter02" both mean 2,
  // and 0 gives the same chapter as 1. A ref may also be a path with backslashes or inside quotes.
  // The last rows keep the messages apart: outside the project, inside it but not manuscript, and
  // nothing selected.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"current", {ch2}},
      {"  CURRENT ", {ch2}},
      {"Chapter 2", {ch2}},
      {"chapter 2", {ch2}},
      {"2", {ch2}},
      {"+2", {ch2}},
      {"Chapter02", {ch2}},
      {"ChapterChapter 1", {ch1}},
      {"Chapter 0", {ch1}},
      {"Chapter 1", {ch1}},
      {"Chapter 3", {scrap}},  // the listing is not limited to the book's included units
      {"storm WARNING", {ch2}},
      {"harbor", {ch1}},
      {"act-1/", {prologue}},  // a path-like reference to no file is searched as a label
      {"manuscript\\act-1\\chapter-02.md", {ch2}},
      {"\"manuscript/act-1/chapter-01.md\"", {ch1}},
      {"CHAPTER 2", {"missing: Manuscript context not found for ref: CHAPTER 2"}},
      {"Chapter 99", {"missing: Manuscript context not found for ref: Chapter 99"}},
      {"../secret.md", {"missing: Manuscript path must stay inside the project."}},
      {"/etc/passwd", {"missing: Manuscript path must stay inside the project."}},
      {"notes/idea.md", {"missing: Not a manuscript path: notes/idea.md"}},
      {"selection", {"missing: No focused selection was captured for this chat turn."}},
  };
  for (const auto& [ref, want] : cases) {
    // Building the arguments through json::Value escapes the quotes and backslashes in some refs,
    // so the tool receives them exactly as the table has them.
    const json::Value out = run(book, r, "get_manuscript_context", json::to_compact(json::Value{{"ref", ref}}));
    EXPECT_EQ(resolved(out), want) << ref;
  }

  // The ref comes back trimmed but in the caller's letter case: "  CURRENT " is reported as
  // "CURRENT".
  const json::Value current = run(book, r, "get_manuscript_context", R"({"ref":"  CURRENT "})");
  // Comparing the whole object also fails on an added or lost key. The content is copied from the
  // result itself, so this comparison says nothing about it; the next check does.
  EXPECT_EQ(current["contexts"][0], (json::Value{{"ref", "CURRENT"},
                                                 {"kind", "chapter"},
                                                 {"path", ch2},
                                                 {"title", "Storm Warning"},
                                                 {"wordCount", 5},
                                                 {"content", current["contexts"][0]["content"]}}));
  // This sentence has five words, the whole of the wordCount above, so nothing else in the chapter
  // is counted.
  EXPECT_NE(current["contexts"][0]["content"].get<std::string>().find("Rain came over the cliffs."), std::string::npos);
  // the chapter's own heading is not repeated in what the model reads
  const json::Value first = run(book, r, "get_manuscript_context", R"({"ref":"Chapter 1"})");
  EXPECT_EQ(first["contexts"][0]["content"].get<std::string>().find("# The Harbor"), std::string::npos);
  EXPECT_EQ(first["contexts"][0]["wordCount"], 6);
}

TEST(ManuscriptContext, CurrentDocumentAndSelectionFromTheEditor) {
  AdvisorBook book;
  auto r = turn_request(book);
  // Empty arguments mean the current document, and this request names none, so the answer is a
  // missing reference and not a failed call.
  EXPECT_EQ(resolved(run(book, r, "get_manuscript_context", "{}")),
            std::vector<std::string>{"missing: No current manuscript document is active for this chat turn."});

  // unsaved editor text wins over the file, which need not exist
  r.sourceDocumentId = "manuscript/new-chapter.md";
  // The text carries its own front matter behind leading spaces, and the kind expected below
  // agrees with its unit_type line.
  r.sourceDocumentText = "  ---\nunit_type: chapter\n---\nFresh unsaved words.  ";
  r.sourceDocumentTitle = " Fresh ";
  r.sourceSelectionText = "  unsaved words ";
  const json::Value out = run(book, r, "get_manuscript_context", R"({"refs":["current", "Selection"]})");
  // Stops the test here if a context is lacking, because the lines below index both.
  ASSERT_EQ(out["contexts"].size(), 2u);
  EXPECT_EQ(out["contexts"][0]["path"], "manuscript/new-chapter.md");
  EXPECT_EQ(out["contexts"][0]["title"], "Fresh");
  EXPECT_EQ(out["contexts"][0]["kind"], "chapter");
  // The selection borrows the open document's path and title. Its text is trimmed before the two
  // words are counted, but the title keeps its spaces, unlike the "Fresh" of the current document.
  // The ref is reported in lower case although it was asked for as "Selection".
  EXPECT_EQ(out["contexts"][1], (json::Value{{"ref", "selection"},
                                             {"kind", "selection"},
                                             {"path", "manuscript/new-chapter.md"},
                                             {"title", " Fresh "},
                                             {"wordCount", 2},
                                             {"content", "unsaved words"}}));
  // The name without spaces matches the first context, not the second, whose title is " Fresh ".
  EXPECT_EQ(out["name"], "Fresh");
  EXPECT_EQ(out["path"], "manuscript/new-chapter.md");
  EXPECT_EQ(out["summary"], "Returned 2 manuscript contexts.");

  // an open document named outside the project is not read
  r.sourceDocumentText.reset();
  // The unsaved text has to be cleared first: while it is set it wins over the file, and the path
  // would not need to be read.
  r.sourceDocumentId = "../../etc/passwd";
  EXPECT_EQ(resolved(run(book, r, "get_manuscript_context", R"({"ref":"current"})")),
            std::vector<std::string>{"missing: Manuscript path must stay inside the project."});
}

TEST(ManuscriptContext, ArgumentForms) {
  AdvisorBook book;
  auto r = turn_request(book);
  r.sourceDocumentId = "manuscript/act-1/chapter-01.md";
  // Arguments that are not a JSON object fall back to the current document, chapter 1, even when
  // they are an array naming Chapter 2. In refs, blank and non-string entries are skipped and the
  // others trimmed; one usable entry is enough for ref to be ignored. With refs empty and ref
  // blank, the current document is used again. Duplicates are kept, so asking twice for Chapter 1
  // returns it twice.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"not json at all", {"manuscript/act-1/chapter-01.md"}},
      {R"(["Chapter 2"])", {"manuscript/act-1/chapter-01.md"}},
      {R"({"refs":["", 5, "  Chapter 2 "], "ref":"Chapter 1"})", {"manuscript/act-1/chapter-02.md"}},
      {R"({"refs":[], "ref":"   "})", {"manuscript/act-1/chapter-01.md"}},
      {R"({"refs":"Chapter 2", "ref":"Chapter 2"})", {"manuscript/act-1/chapter-02.md"}},
      {R"({"refs":["Chapter 1","Chapter 1"]})", {"manuscript/act-1/chapter-01.md", "manuscript/act-1/chapter-01.md"}},
  };
  for (const auto& [args, want] : cases)
    EXPECT_EQ(resolved(run(book, r, "get_manuscript_context", args)), want) << args;

  const json::Value partial = run(book, r, "get_manuscript_context", R"({"refs":["Chapter 2","nowhere at all"]})");
  EXPECT_EQ(partial["summary"], "Returned 1 manuscript context; 1 missing.");
  // The flag is false as soon as one reference is found, even with others in missingRefs; it is
  // true below, where none is.
  EXPECT_EQ(partial["missing"], false);
  EXPECT_EQ(partial["missingRefs"],
            json::Value::array(
                {{{"ref", "nowhere at all"}, {"message", "Manuscript context not found for ref: nowhere at all"}}}));

  const json::Value none = run(book, r, "get_manuscript_context", R"({"ref":"nowhere"})");
  EXPECT_EQ(none["missing"], true);
  // With no context to take them from, name falls back to a fixed label while title and path are
  // null.
  EXPECT_EQ(none["name"], "Manuscript context");
  EXPECT_TRUE(none["title"].is_null());
  EXPECT_TRUE(none["path"].is_null());
  EXPECT_EQ(none["entryType"], "manuscript");
  EXPECT_EQ(none["summary"], "Returned 0 manuscript contexts; 1 missing.");
}

TEST(ManuscriptContext, NothingIsReadThroughLinksOrSpecialFiles) {
  AdvisorBook book;
  // Both outside files are marked as included chapters, so if a link were followed get_book would
  // have every reason to print them. Without that front matter the last check could pass for the
  // wrong reason.
  std::ofstream(book.home.root / "secret.md")
      << "---\ninclude_in_manuscript: true\nunit_type: chapter\n---\nTOP SECRET\n";
  fs::create_directories(book.home.root / "elsewhere");
  std::ofstream(book.home.root / "elsewhere" / "chapter-09.md")
      << "---\ninclude_in_manuscript: true\nunit_type: chapter\n---\nTOP SECRET TOO\n";
  fs::create_symlink(book.home.root / "secret.md", book.root / "manuscript" / "leak.md");
  // Here the link is a parent folder and chapter-09.md itself is a regular file, so looking only
  // at the last part of the path would not notice it.
  fs::create_symlink(book.home.root / "elsewhere", book.root / "manuscript" / "linked");
  // a link that stays inside the book is fine
  fs::create_symlink(book.root / "manuscript" / "act-1" / "chapter-02.md", book.root / "manuscript" / "alias.md");
  // Opening a pipe for reading normally waits for a writer, and none ever comes: code that opened
  // this entry like a file would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((book.root / "manuscript" / "pipe.md").c_str(), 0644), 0);
  auto r = turn_request(book);

  // The link inside the book is reported under its own name, not its target's. The pipe is inside
  // the project, so it is merely not found. A folder is no file either and is searched as a label,
  // which gives the prologue as "act-1/" does above.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"manuscript/leak.md", {"missing: Manuscript path must stay inside the project."}},
      {"manuscript/linked/chapter-09.md", {"missing: Manuscript path must stay inside the project."}},
      {"manuscript/alias.md", {"manuscript/alias.md"}},
      {"manuscript/pipe.md", {"missing: Manuscript context not found for ref: manuscript/pipe.md"}},
      {"manuscript/act-1", {"manuscript/act-1/prologue.md"}},
  };
  for (const auto& [ref, want] : cases)
    EXPECT_EQ(resolved(run(book, r, "get_manuscript_context", json::to_compact(json::Value{{"ref", ref}}))), want)
        << ref;

  // get_book finds its files without a ref, so it needs its own check. "TOP SECRET" begins both
  // hidden texts, and one search covers them.
  const json::Value whole = run(book, r, "get_book", "{}");
  EXPECT_EQ(json::to_compact(whole).find("TOP SECRET"), std::string::npos);
}

TEST(BookTool, IncludedUnitsInBookOrder) {
  AdvisorBook book;
  auto r = turn_request(book);
  const json::Value out = run(book, r, "get_book", R"({"ignored": true})");
  std::vector<std::string> paths;
  for (const auto& c : out["contexts"]) {
    paths.push_back(c["path"]);
    EXPECT_EQ(c["ref"], "book");
  }
  // The prologue comes first although its file name sorts after the chapters. drafts/scrap.md,
  // which "Chapter 3" can reach, is absent.
  EXPECT_EQ(paths, (std::vector<std::string>{"manuscript/act-1/prologue.md", "manuscript/act-1/chapter-01.md",
                                             "manuscript/act-1/chapter-02.md"}));
  EXPECT_EQ(out["contexts"][1]["title"], "The Harbor");
  EXPECT_EQ(out["contexts"][1]["kind"], "chapter");
  EXPECT_EQ(out["unitCount"], 3);
  EXPECT_EQ(out["chapterCount"], 2);
  // Chapters 1 and 2 have 6 and 5 words in the tests above, which leaves 4 for the prologue. The
  // prologue counts as a unit but not as a chapter.
  EXPECT_EQ(out["wordCount"], 15);
  EXPECT_EQ(out["missing"], false);
  EXPECT_EQ(out["name"], "Book manuscript");
  EXPECT_EQ(out["kind"], "book");
  EXPECT_EQ(out["summary"], "Returned full book manuscript: 3 included units, 2 chapters, 15 words.");
}

TEST(BookTool, OrderWithoutIndexesAndAnEmptyBook) {
  AdvisorBook book;
  // The folder itself is gone, not just its files, and that still gives a result with zero counts.
  fs::remove_all(book.root / "manuscript");
  auto r = turn_request(book);
  EXPECT_EQ(run(book, r, "get_book", "{}")["summary"],
            "Returned full book manuscript: 0 included units, 0 chapters, 0 words.");
  // The third argument is the unit's index, empty for none. The files are created out of order so
  // that creation order cannot pass for book order.
  book.unit("manuscript/b.md", "chapter", "2", "B", "Two.\n");
  book.unit("manuscript/z.md", "chapter", "", "Z", "None.\n");
  book.unit("manuscript/a.md", "chapter", "1", "A", "One.\n");
  book.unit("manuscript/ch10.md", "scene", "", "Ten", "Ten.\n");
  book.unit("manuscript/ch2.md", "scene", "", "Two", "Second.\n");
  std::vector<std::string> paths;
  const json::Value out = run(book, r, "get_book", "{}");
  for (const auto& c : out["contexts"]) paths.push_back(c["path"]);
  // Indexed units come first, 1 before 2, then the rest by path with numbers compared as numbers:
  // ch2 precedes ch10, which plain text order would reverse. The titles Ten and Two would reverse
  // them too. Kind plays no part, since two scenes precede the chapter z.md.
  EXPECT_EQ(paths, (std::vector<std::string>{"manuscript/a.md", "manuscript/b.md", "manuscript/ch2.md",
                                             "manuscript/ch10.md", "manuscript/z.md"}));
  EXPECT_EQ(out["summary"], "Returned full book manuscript: 5 included units, 3 chapters, 5 words.");
}

TEST(AdvisorToolExecution, FirstTimeReaderReadsOnlyTheManuscript) {
  AdvisorBook book;
  auto r = turn_request(book);
  r.personaId = "first-time-reader";
  // The same persona gets a value here and an error for search_codex, so the limit depends on the
  // tool and not on the persona alone.
  EXPECT_TRUE(ai::execute_advisor_tool_call(book.root, r, {"c", "get_book", "{}"}));
  auto refused = ai::execute_advisor_tool_call(book.root, r, {"c", "search_codex", R"({"query":"Aria"})"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The First-Time Reader can only read manuscript text; search_codex is not available.");

  r.personaId = "writing-coach";
  auto found = ai::execute_advisor_tool_call(book.root, r, {"c", "get_character_context", R"({"name":"aria"})"});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found.value()["path"], "codex/characters/aria.md");
  // An unknown tool name is an error even for a persona that may read the codex; its wording is
  // left open.
  auto unknown = ai::execute_advisor_tool_call(book.root, r, {"c", "delete_everything", "{}"});
  EXPECT_FALSE(unknown);
}

TEST(TruncateForAiContext, Cases) {
  EXPECT_EQ(ai::truncate_for_ai_context("  abc  ", 10), "abc");
  EXPECT_EQ(ai::truncate_for_ai_context("abcdef", 3), "abc\n[truncated]");
  EXPECT_EQ(ai::truncate_for_ai_context(" abc ", 5), "abc");
  EXPECT_EQ(ai::truncate_for_ai_context("\u00e9\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9\n[truncated]");
  EXPECT_EQ(ai::truncate_for_ai_context("abc", 0), "\n[truncated]");
}

}  // namespace
}  // namespace voz::advtest

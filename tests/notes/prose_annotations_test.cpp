// Prose annotations: created on a passage, re-found in the current text on every listing,
// commented, deleted and counted per document.
#include "tests/notes/fixture.hpp"

namespace voz::ntest {
namespace {

// The start and end form a half-open range counted from the body after the frontmatter: in "The
// cat sat on the mat." the word "sat" is 8 to 11. Nothing here is checked against a document, so
// callers can build bad requests on purpose.
json::Value mark(const std::string& doc, const std::string& snapshot, long long start, long long end,
                 const std::string& prefix = "", const std::string& suffix = "") {
  // There is no label key, so the answer's label has to come from the mark code.
  return {{"documentPath", doc},  {"mark", "pov"},    {"comment", ""},        {"selectedTextSnapshot", snapshot},
          {"anchorStart", start}, {"anchorEnd", end}, {"prefixText", prefix}, {"suffixText", suffix}};
}

// Each call looks the passages up in the file as it is now, so a test rewrites the file and lists
// again to see where the anchors went.
json::Value listing(const Book& b, const std::string& doc) {
  return b.ok("list_prose_annotations", {{"documentPath", doc}});
}

TEST(ProseAnnotations, CreatedActiveAndFollowedThroughEdits) {
  Book b;
  b.write("manuscript/ch.md", "---\ntitle: One\n---\nThe cat sat on the mat.\n");
  auto a = b.ok("create_prose_annotation", mark("manuscript/ch.md", "sat", 8, 11));
  EXPECT_EQ(a["status"], "active");
  EXPECT_EQ(a["anchorStart"], 8);
  EXPECT_EQ(a["mark"], "pov");
  EXPECT_EQ(a["label"], "Point-of-view slip");
  EXPECT_EQ(a["documentPath"], "manuscript/ch.md");
  EXPECT_EQ(a["createdAt"], a["updatedAt"]);
  EXPECT_EQ(a["id"].get<std::string>().size(), 36u);

  // a longer frontmatter block moves nothing: anchors count from the body
  b.write("manuscript/ch.md", "---\ntitle: One\nstatus: draft\n---\nThe cat sat on the mat.\n");
  EXPECT_EQ(listing(b, "manuscript/ch.md")[0]["anchorStart"], 8);

  // text typed before the passage shifts it; the table keeps the anchors it was made with
  b.write("manuscript/ch.md", "---\ntitle: One\n---\nAt noon, the cat sat on the mat.\n");
  // The second pass shows that a listing does not write the shifted position back. "At noon, the
  // cat " is 17 units long, so "sat" is now 17 to 20.
  for (int i = 0; i < 2; ++i) {
    auto l = listing(b, "manuscript/ch.md");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0]["status"], "active");
    EXPECT_EQ(l[0]["anchorStart"], 17);
    EXPECT_EQ(l[0]["anchorEnd"], 20);
  }
  EXPECT_EQ(b.count("SELECT anchor_start FROM prose_annotations"), 8);

  // the passage is gone
  b.write("manuscript/ch.md", "At noon, the cat slept.\n");
  // When the passage can't be found, the answer falls back to the stored anchor, 8, and only the
  // status tells that it no longer points at the text.
  auto gone = listing(b, "manuscript/ch.md");
  EXPECT_EQ(gone[0]["status"], "unresolved");
  EXPECT_EQ(gone[0]["anchorStart"], 8);
}

TEST(ProseAnnotations, ReFindingWithSeveralOccurrences) {
  // The start and end are the anchors put in the table, and found_start is what the listing should
  // answer. In the unresolved cases that is the stored start again.
  struct Case {
    const char* name;
    std::string body;
    long long start, end;
    std::string prefix, suffix;
    const char* status;
    long long found_start;
  };
  // Four bytes in UTF-8 but one surrogate pair in UTF-16. A "red" after it starts at 2, which pins
  // the unit of the anchors.
  const std::string astral = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // The stored range wins if it still reads "red", as 9 to 12 does in the first case. Otherwise
  // the occurrences are searched: 0 to 3 reads "a r" in the second case, and only the "red" at 20
  // follows "then the ". Anchors past the end, such as 50 to 53, also lead to the search. Several
  // occurrences that the context can't tell apart stay unresolved rather than being guessed at.
  const Case cases[] = {
      {"still at its anchors although it occurs twice", "red fox, red fox", 9, 12, "", "", "active", 9},
      {"only the second occurrence has the prefix", "a red fox. then the red fox ran", 0, 3, "then the ", "", "active",
       20},
      {"only the first occurrence has the suffix", "a red fox. then the red hen", 50, 53, "", " fox", "active", 2},
      {"both occurrences agree", "the red and the red", 0, 1, "the ", "", "unresolved", 0},
      {"no occurrence agrees", "big red, big red", 0, 1, "small ", " car", "unresolved", 0},
      {"anchors inside a surrogate pair fall back to the search", astral + "red", 1, 4, "", "", "active", 2},
  };
  for (const Case& c : cases) {
    Book b;
    b.write("ch.md", "Placeholder text to anchor on: red.\n");
    // The annotation is made on a text where 31 to 34 really is "red". The body under test is
    // written only after the anchors have been changed.
    auto created = b.ok("create_prose_annotation", mark("ch.md", "red", 31, 34, c.prefix, c.suffix));
    // put the stored anchors where the case wants them
    b.db().exec("UPDATE prose_annotations SET anchor_start = " + std::to_string(c.start) +
                ", anchor_end = " + std::to_string(c.end));
    b.write("ch.md", c.body);
    auto l = listing(b, "ch.md");
    ASSERT_EQ(l.size(), 1u) << c.name;
    EXPECT_EQ(l[0]["status"], c.status) << c.name;
    EXPECT_EQ(l[0]["anchorStart"], c.found_start) << c.name;
    // A found passage spans the three letters of "red". An unresolved one keeps the stored length,
    // which is 1 in both such cases.
    EXPECT_EQ(l[0]["anchorEnd"].get<long long>() - l[0]["anchorStart"].get<long long>(),
              std::string(c.status) == "active" ? 3 : c.end - c.start)
        << c.name;
  }
}

TEST(ProseAnnotations, CreationRulesAndRefusals) {
  Book b;
  b.write("ch.md", "The cat sat.\n");
  // The start of -5 is stored as 0, so the range 0 to 7 reads "The cat" and not "cat". The search
  // then finds the word at 4.
  auto req = mark("ch.md", "cat", -5, 7);
  // The mark is trimmed and lower-cased, the comment is trimmed, and a blank label counts as none.
  req["mark"] = "  POV ";
  req["label"] = "   ";
  req["comment"] = "  check this \n";
  auto a = b.ok("create_prose_annotation", req);
  EXPECT_EQ(a["anchorStart"], 4);  // re-found: the stored start was raised to 0
  EXPECT_EQ(b.count("SELECT anchor_start FROM prose_annotations"), 0);
  EXPECT_EQ(a["mark"], "pov");
  EXPECT_EQ(a["label"], "Point-of-view slip");
  EXPECT_EQ(a["comment"], "check this");
  auto labelled = mark("ch.md", "sat", 8, 11);
  // A label of the caller's own wins over the one that belongs to the code, and is trimmed too.
  labelled["label"] = " Mine ";
  labelled["mark"] = "plot-hole";
  EXPECT_EQ(b.ok("create_prose_annotation", labelled)["label"], "Mine");

  // Each entry overrides a few keys of a valid request. The first has two faults, since "x" is
  // also too short for a code, so it fixes that the path is checked first. In the range -3 to 0
  // the start is raised to 0 before the test for emptiness, which leaves nothing.
  const std::pair<json::Value, std::string> refused[] = {
      {{{"documentPath", "../ch.md"}, {"mark", "x"}}, "Document path must stay inside the project."},
      {{{"mark", "9lives"}},
       "Annotation code must start with a letter and use 2-24 letters, numbers, dashes, or underscores."},
      {{{"selectedTextSnapshot", " \n "}}, "Choose prose before adding an annotation."},
      {{{"anchorStart", 5}, {"anchorEnd", 5}}, "Annotation range must not be empty."},
      {{{"anchorStart", -3}, {"anchorEnd", 0}}, "Annotation range must not be empty."},
      {{{"documentPath", "missing.md"}}, "Could not read annotated document: No such file or directory (os error 2)"},
  };
  for (const auto& [changes, message] : refused) {
    auto r = mark("ch.md", "cat", 4, 7);
    for (auto& [k, v] : changes.items()) r[k] = v;
    EXPECT_EQ(b.error("create_prose_annotation", r), message);
  }
  // Only the two accepted requests above left rows.
  EXPECT_EQ(b.count("SELECT count(*) FROM prose_annotations"), 2);
  // The message ends in text that varies, so only its beginning is compared.
  EXPECT_EQ(
      Book(false).error("list_prose_annotation_summaries", json::Value::object()).rfind("Not a book project: ", 0), 0u);
}

// A document that cannot be read fails the creation before a row is written, so trying again
// after fixing it leaves exactly one annotation.
TEST(ProseAnnotations, AnUnreadableDocumentLeavesNoRowBehind) {
  Book b;
  // The byte FF can't occur in UTF-8, so reading fails although "cat" itself is intact at 16.
  b.write("ch.md", "bad \xFF byte, the cat\n");
  EXPECT_EQ(b.error("create_prose_annotation", mark("ch.md", "cat", 16, 19)),
            "Could not read annotated document: stream did not contain valid UTF-8");
  EXPECT_EQ(b.count("SELECT count(*) FROM prose_annotations"), 0);
  b.write("ch.md", "good byte, the cat\n");
  b.ok("create_prose_annotation", mark("ch.md", "cat", 15, 18));
  EXPECT_EQ(listing(b, "ch.md").size(), 1u);
}

TEST(ProseAnnotations, UpdateDeleteAndSummaries) {
  Book b;
  b.write("a.md", "one two three\n");
  b.write("b/c.md", "four five\n");
  auto first = b.ok("create_prose_annotation", mark("a.md", "two", 4, 7));
  b.ok("create_prose_annotation", mark("a.md", "three", 8, 13));
  // The backslash path is stored with a forward slash, as the summary below shows.
  b.ok("create_prose_annotation", mark("b\\c.md", "five", 5, 9));

  b.write("a.md", "zero one two three\n");
  auto updated = b.ok("update_prose_annotation", {{"annotationId", first["id"]}, {"comment", "  tighten  "}});
  EXPECT_EQ(updated["comment"], "tighten");
  // The word now starts at 9 in the file, but an update answers with the row and leaves the search
  // to the listing.
  EXPECT_EQ(updated["anchorStart"], 4);  // as stored, not re-found
  EXPECT_EQ(updated["status"], "active");
  EXPECT_EQ(b.error("update_prose_annotation", {{"annotationId", "nope"}, {"comment", ""}}),
            "Annotation was not found.");
  // Ids are compared exactly: a leading space is not trimmed away as it is for comments.
  EXPECT_EQ(
      b.error("update_prose_annotation", {{"annotationId", " " + first["id"].get<std::string>()}, {"comment", ""}}),
      "Annotation was not found.");

  // the listing is ordered by stored start
  auto l = listing(b, "a.md");
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]["selectedTextSnapshot"], "two");
  EXPECT_EQ(l[0]["anchorStart"], 9);

  // Summaries count rows, not passages that can still be found, so a.md keeps its 2 after both
  // words are gone.
  b.write("a.md", "nothing left\n");
  auto summaries = b.ok("list_prose_annotation_summaries", json::Value::object());
  EXPECT_EQ(summaries,
            json::parse(R"([{"documentPath":"a.md","count":2},{"documentPath":"b/c.md","count":1}])").value());

  // Deleting is idempotent: an unknown id gives the same null answer, whereas an update reports it
  // as an error.
  EXPECT_TRUE(b.ok("delete_prose_annotation", {{"annotationId", first["id"]}}).is_null());
  EXPECT_TRUE(b.ok("delete_prose_annotation", {{"annotationId", "no-such-id"}}).is_null());
  EXPECT_EQ(b.ok("list_prose_annotation_summaries", json::Value::object())[0]["count"], 1);
  EXPECT_EQ(Book().ok("list_prose_annotation_summaries", json::Value::object()), json::Value::array());
}

}  // namespace
}  // namespace voz::ntest

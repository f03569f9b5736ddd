// Links, notes and attachments of research items through the command table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/files.hpp"
#include "research/links_notes.hpp"
#include "tests/research/fixture.hpp"

namespace voz::research::test {
namespace {

// Adds links through the command, reads them back through the item, then sends calls with several
// bad fields at once to show which check answers first.
TEST(ResearchLinks, AddNormalisesAndChecksInOrder) {
  ResearchFixture f;
  const std::string id = f.save("Item");
  // The padding is trimmed from ids, types and label. Hyphens turn into underscores only in the
  // two type fields: " codex-entry " becomes "codex_entry", while the target id "char-1" keeps its
  // hyphen.
  Value link = f.ok("add_research_link", {{"researchItemId", " " + id + " "},
                                          {"targetType", " codex-entry "},
                                          {"targetId", " char-1 "},
                                          {"targetPath", "  "},
                                          {"targetLabel", " Anna "},
                                          {"relationshipType", "appears-in"}});
  EXPECT_EQ(link["researchItemId"], id);
  EXPECT_EQ(link["targetType"], "codex_entry");
  EXPECT_EQ(link["targetId"], "char-1");
  // A path of two spaces is stored as null, not as an empty string.
  EXPECT_TRUE(link["targetPath"].is_null());
  EXPECT_EQ(link["targetLabel"], "Anna");
  EXPECT_EQ(link["relationshipType"], "appears_in");
  Value plain = f.ok("add_research_link", {{"researchItemId", id}, {"targetType", "book"}, {"targetId", "b"}});
  EXPECT_EQ(plain["relationshipType"], "related");
  // the same link twice is allowed
  f.ok("add_research_link", {{"researchItemId", id}, {"targetType", "book"}, {"targetId", "b"}});
  EXPECT_EQ(f.ok("get_research_item", {{"id", id}})["links"].size(), 3u);

  struct Case {
    Value fields;
    std::string expected;
  };
  // Where a case has two or more faults, the message shows the order of checks. A bad target type
  // wins over a blank target and item, and a blank target wins over a blank item. An unknown item
  // passes these checks and is stopped only by the database's foreign key. "Related" is refused
  // although "related" is the default, so case matters.
  const std::vector<Case> cases = {
      {{{"researchItemId", ""}, {"targetType", "page"}, {"targetId", ""}}, "Unsupported research link target type."},
      {{{"researchItemId", id}, {"targetType", "chapter"}, {"targetId", "x"}, {"relationshipType", "Related"}},
       "Unsupported research link relationship type."},
      {{{"researchItemId", ""}, {"targetType", "chapter"}, {"targetId", "  "}}, "Target is required."},
      {{{"researchItemId", " "}, {"targetType", "chapter"}, {"targetId", "x"}}, "Research item is required."},
      {{{"researchItemId", "nobody"}, {"targetType", "chapter"}, {"targetId", "x"}}, "FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.error("add_research_link", c.fields), c.expected) << c.fields.dump();
  // The refused calls added no row: one codex link and two equal book links remain.
  EXPECT_EQ(f.scalar("SELECT count(*) FROM research_links"), 3);

  // deleting answers null, also for an id that is not there
  auto r = f.run("delete_research_link", {{"id", plain["id"]}});
  EXPECT_TRUE(r.ok);
  // The payload is JSON text, so a null answer is the four characters "null".
  EXPECT_EQ(r.payload, "null");
  EXPECT_EQ(f.run("delete_research_link", {{"id", "no-such-link"}}).payload, "null");
  // Deletion goes by link id, so the twin of the deleted book link stays and 3 becomes 2.
  EXPECT_EQ(f.scalar("SELECT count(*) FROM research_links"), 2);
}

TEST(ResearchNotes, AddAndDelete) {
  ResearchFixture f;
  const std::string id = f.save("Item");
  Value note = f.ok("add_research_note", {{"researchItemId", id}, {"body", "  Check the dates.  "}});
  // The call left out noteType, which gives "general". An empty noteType is not treated as left
  // out: it is refused below.
  EXPECT_EQ(note["noteType"], "general");
  EXPECT_EQ(note["body"], "Check the dates.");
  EXPECT_EQ(note["createdAt"], note["updatedAt"]);
  EXPECT_EQ(
      f.ok("add_research_note", {{"researchItemId", id}, {"body", "b"}, {"noteType", "ai-generated"}})["noteType"],
      "ai_generated");

  struct Case {
    Value fields;
    std::string expected;
  };
  // The first case has both a blank body and an unknown type, and the body message comes back, so
  // the body is checked before the type.
  const std::vector<Case> cases = {
      {{{"researchItemId", id}, {"body", "   "}, {"noteType", "bogus"}}, "Note body is required."},
      {{{"researchItemId", id}, {"body", "x"}, {"noteType", ""}}, "Unsupported research note type."},
      {{{"researchItemId", id}, {"body", "x"}, {"noteType", "Todo"}}, "Unsupported research note type."},
      {{{"researchItemId", ""}, {"body", "x"}}, "Research item is required."},
      {{{"researchItemId", "nobody"}, {"body", "x"}}, "FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.error("add_research_note", c.fields), c.expected) << c.fields.dump();

  EXPECT_EQ(f.run("delete_research_note", {{"id", note["id"]}}).payload, "null");
  // Two notes were stored and one deleted. A count of 1 also shows that the refused calls stored
  // nothing.
  EXPECT_EQ(f.ok("get_research_item", {{"id", id}})["notes"].size(), 1u);
}

TEST(ResearchAttachments, CleanFilenameSegment) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A character outside the allowed set becomes one hyphen, runs are not merged, and hyphens at
  // both ends are then cut. In "Notes (final) 2.pdf" the space and bracket give two hyphens on
  // either side of "final". A name with nothing left becomes "attachment". Dots stay, so ".."
  // comes back unchanged. The sharp s literal is split because the "e" after it would be read as
  // part of the hex escape.
  const Case cases[] = {
      {"Notes (final) 2.pdf", "Notes--final--2.pdf"},
      {"   ", "attachment"},
      {"\xC3\xA9\xC3\xA8", "attachment"},
      {"?!*", "attachment"},
      {"-x-", "x"},
      {"a/b\\c", "a-b-c"},
      {"..", ".."},
      {"Stra\xC3\x9F"
       "e_1.txt",
       "Stra-e_1.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_filename_segment(c.in), c.out) << c.in;
}

TEST(ResearchAttachments, CopiesUnderFreeNames) {
  ResearchFixture f;
  const std::string id = f.save("Item");
  struct Case {
    const char* name;
    std::vector<const char*> stored;
  };
  // The number goes before the last extension and starts at 2, so a second "archive.tar.gz"
  // becomes "archive.tar-2.gz". Without an extension it goes at the end.
  const std::vector<Case> cases = {
      {"a.pdf", {"a.pdf", "a-2.pdf", "a-3.pdf"}},
      {"README", {"README", "README-2"}},
      {"archive.tar.gz", {"archive.tar.gz", "archive.tar-2.gz"}},
      {"My Notes (v2).txt", {"My-Notes--v2-.txt"}},
  };
  for (const auto& c : cases) {
    const fs::path source = f.write_outside("picked/" + std::string(c.name), "content of " + std::string(c.name));
    // The same source is imported again on each pass. This works only because import copies the
    // file and leaves the source in place.
    for (const char* expected : c.stored) {
      Value a =
          f.ok("import_research_attachment", {{"researchItemId", id}, {"sourcePath", " " + source.string() + " "}});
      EXPECT_EQ(a["filePath"], "research/attachments/" + id + "/" + expected);
      // The record keeps the name as picked, even where the stored name was cleaned, as with "My
      // Notes (v2).txt".
      EXPECT_EQ(a["originalFilename"], c.name);
      EXPECT_TRUE(a["mimeType"].is_null());
      // "content of " is 11 bytes long, so the file for "a.pdf" has 11 + 5 = 16.
      EXPECT_EQ(a["sizeBytes"], 11 + std::string(c.name).size());
      EXPECT_EQ(a["researchItemId"], id);
      EXPECT_EQ(core::read_file(f.root / a["filePath"].get<std::string>()).value(),
                "content of " + std::string(c.name));
    }
  }
  Value d = f.ok("get_research_item", {{"id", id}});
  // The cases store 3 + 2 + 2 + 1 = 8 files, and the item's own counter must agree with the list.
  EXPECT_EQ(d["attachments"].size(), 8u);
  EXPECT_EQ(d["item"]["attachmentCount"], 8);
  // no temporary file is left in the folder
  for (const auto& e : fs::directory_iterator(f.root / "research" / "attachments" / id))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

TEST(ResearchAttachments, RefusalsLeaveNothingBehind) {
  ResearchFixture f;
  const std::string id = f.save("Item");
  // This item really exists, so the refusal of ".." below comes from the check on the id and not
  // from a failed lookup.
  f.save("Dots", "idea", {{"id", ".."}});
  const fs::path source = f.write_outside("picked/a.pdf", "pdf");
  fs::create_directories(f.home.root / "folder.pdf");
  const fs::path fifo = f.home.root / "pipe.pdf";
  // A pipe has a path but is no regular file, and opening one to read can block until a writer
  // comes. The assertion matters because a pipe that was never made would give the same message as
  // a missing file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string item;
    std::string source;
    std::string expected;
  };
  // The ids "." and "a/../../x" were never saved, yet they get the folder message, so that check
  // runs before the item lookup. The last id would clean to a lone dot, since its accented letter
  // becomes a leading hyphen that is cut.
  const std::vector<Case> cases = {
      {id, (f.home.root / "folder.pdf").string(), "Attachment source file does not exist."},
      {id, (f.home.root / "missing.pdf").string(), "Attachment source file does not exist."},
      {id, "  ", "Attachment source file does not exist."},
      {id, fifo.string(), "Attachment source file does not exist."},
      {"  ", source.string(), "Research item is required."},
      // the item must exist before anything is copied
      {"no-such-item", source.string(), "Research item not found: no-such-item"},
      // ids that would name a folder outside the item's own
      {"..", source.string(), "Research item id cannot name an attachment folder: .."},
      {".", source.string(), "Research item id cannot name an attachment folder: ."},
      {"a/../../x", source.string(), "Research item id cannot name an attachment folder: a/../../x"},
      {"\xC3\xA9.", source.string(), "Research item id cannot name an attachment folder: \xC3\xA9."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(f.error("import_research_attachment", {{"researchItemId", c.item}, {"sourcePath", c.source}}), c.expected)
        << c.item;
  // No folder for an item may be left either. The parent must exist, because is_empty throws on a
  // missing path.
  EXPECT_TRUE(fs::is_empty(f.root / "research" / "attachments"));
  EXPECT_EQ(f.scalar("SELECT count(*) FROM research_attachments"), 0);
}

TEST(ResearchAttachments, FailedInsertRemovesTheCopy) {
  ResearchFixture f;
  const std::string id = f.save("Item");
  const fs::path source = f.write_outside("a.pdf", "pdf");
  // a trigger makes the row insert fail after the copy
  f.database().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON research_attachments BEGIN SELECT RAISE(ABORT, 'disk said no'); END");
  // The text raised by the trigger reaches the caller unchanged.
  EXPECT_EQ(f.error("import_research_attachment", {{"researchItemId", id}, {"sourcePath", source.string()}}),
            "disk said no");
  // The parent is empty only if the item's new folder was removed along with the copy.
  EXPECT_TRUE(fs::is_empty(f.root / "research" / "attachments"));
}

TEST(ResearchAttachments, LinkedAttachmentsFolderOutsideIsRefused) {
  ResearchFixture f;
  const std::string id = f.save("Item");
  const fs::path source = f.write_outside("a.pdf", "pdf");
  fs::create_directories(f.home.root / "elsewhere");
  // The item's folder is already there as a link to a place outside the project. Its path looks
  // right as text, so only resolving the link reveals where a copy would land.
  fs::create_directory_symlink(f.home.root / "elsewhere", f.root / "research" / "attachments" / id);
  EXPECT_EQ(f.error("import_research_attachment", {{"researchItemId", id}, {"sourcePath", source.string()}}),
            "Research attachments folder must stay inside the project.");
  EXPECT_TRUE(fs::is_empty(f.home.root / "elsewhere"));
}

}  // namespace
}  // namespace voz::research::test

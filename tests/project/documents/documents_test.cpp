// The document commands end to end through the command table: read_markdown_document,
// save_markdown_document, read_tree_entry and find_section_document.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>

#include "app/table/command_registry.hpp"
#include "core/files.hpp"
#include "project/book_files.hpp"
#include "project/documents/documents.hpp"
#include "records/json.hpp"
#include "tests/project/fixture.hpp"

namespace voz::project {
namespace {

using test::ProjectFixture;
using testing::call;
namespace fs = std::filesystem;

// Sends JSON requests to the document commands and compares the answers, often byte for byte, and
// the files left on disk. Each test builds its own project folder, fills it, calls commands
// through the helpers here and looks at the folder again. Revisions tie the calls together: a read
// answers one, a save may send it back as its base, and that save's answer carries the one to send
// next. Text that a save could not write goes into a conflict copy instead. The rename hook in
// core is process-wide, so the test that sets it must also clear it.
struct Documents : ProjectFixture {
  // The keys sit at the top level here, while the save commands expect theirs inside a "request"
  // object. No quotes are added around the values, so rootq() and q() have to supply complete JSON
  // strings.
  std::string args(const std::string& rel) const {
    return "{\"projectPath\":" + rootq() + ",\"relativePath\":" + q(rel) + "}";
  }
  // The project is a parameter, not always root, so that a test can name an inner folder or one
  // that does not exist. No baseRevision is sent, which makes the save unconditional.
  std::string save_args(const std::string& project, const std::string& rel, const std::string& md) const {
    return "{\"request\":{\"projectPath\":" + q(project) + ",\"relativePath\":" + q(rel) + ",\"markdown\":" + q(md) +
           "}}";
  }
  testing::CallResult open(const std::string& rel) const { return call("read_markdown_document", args(rel)); }
  testing::CallResult save(const std::string& rel, const std::string& md) const {
    return call("save_markdown_document", save_args(root.string(), rel, md));
  }
  // With baseRevision in the request, the save goes through only while the file on disk still has
  // that revision. Pass the value from a read or from an earlier save's answer.
  testing::CallResult save_over(const std::string& rel, const std::string& md, const std::string& base) const {
    json::Value request{{"projectPath", root.string()}, {"relativePath", rel}, {"markdown", md}, {"baseRevision", base}};
    return call("save_markdown_document", json::Value{{"request", request}}.dump());
  }
  // Here relativePath names the document the copy belongs to, not the file that gets written. The
  // path of the copy is chosen by the command and has to be taken from its answer.
  testing::CallResult keep_copy(const std::string& rel, const std::string& md) const {
    json::Value request{{"projectPath", root.string()}, {"relativePath", rel}, {"markdown", md}};
    return call("save_markdown_conflict_copy", json::Value{{"request", request}}.dump());
  }
};

TEST(DocumentCommands, ReadAnswersTheDocument) {
  Documents f;
  f.write("notes/idea.md", "---\ntitle: Big Idea\n---\nText");
  auto r = f.open("notes/idea.md");
  ASSERT_TRUE(r.ok) << r.payload;
  // The whole payload is compared as text, which pins the key order and the escaping too. The
  // title comes out of the front matter, yet the markdown still contains that front matter. The
  // revision belongs to these exact bytes, so editing the sample text means replacing it.
  EXPECT_EQ(r.payload, "{\"projectPath\":" + f.rootq() +
                           ",\"relativePath\":\"notes/idea.md\",\"title\":\"Big Idea\",\"markdown\":\"---\\ntitle: Big "
                           "Idea\\n---\\nText\",\"revision\":"
                           "\"9ddd641e9c97088ccb6bf64f9be1e17e2c588974d998b31941fdec30d816b1cb\"}");
  // the project folder answered is the canonical one
  fs::create_directory_symlink(f.root, f.home.root / "alias");
  auto via_link = call("read_markdown_document", "{\"projectPath\":" + f.q((f.home.root / "alias").string()) +
                                                     ",\"relativePath\":\"notes/idea.md\"}");
  ASSERT_TRUE(via_link.ok);
  // The request went through the link, but the answer names the folder behind it. This comparison
  // needs the fixture's root to be a path without links itself.
  EXPECT_EQ(via_link.value()["projectPath"], f.root.string());
}

TEST(DocumentCommands, ReadRefusals) {
  Documents f;
  // A folder with a Markdown name passes the extension check, so this case shows that it is then
  // treated like a missing file.
  fs::create_directories(f.root / "notes.md");
  f.write("cover.png", "png");
  // The byte 0xff never occurs in valid UTF-8, so decoding this file has to fail.
  f.write("bad.md", "ok \xff");
  ProjectFixture::write_at(f.home.root, "outside/secret.md", "secret");
  // The text of this path stays inside the project and only its target lies outside, so a check of
  // the written path alone would let the secret be read.
  fs::create_symlink(f.home.root / "outside/secret.md", f.root / "leak.md");
  // Here the link is a folder in the middle of the path and the file behind it is an ordinary one.
  // Testing just the last component for a link would miss it.
  fs::create_directory_symlink(f.home.root / "outside", f.root / "out");
  const std::pair<std::string, std::string> cases[] = {
      {"notes.md", "Markdown file not found: notes.md"},
      {"missing.md", "Markdown file not found: missing.md"},
      {"cover.png", "Not a Markdown file: cover.png"},
      {"/etc/passwd", "Document path must stay inside the project."},
      {"../book/bad.md", "Document path must stay inside the project."},
      {"leak.md", "Document path must stay inside the project."},
      {"out/secret.md", "Document path must stay inside the project."},
      {"bad.md", "Could not read bad.md: stream did not contain valid UTF-8"},
  };
  for (const auto& [rel, message] : cases) {
    auto r = f.open(rel);
    EXPECT_FALSE(r.ok) << rel;
    EXPECT_EQ(r.payload, message) << rel;
  }
  // the project folder is checked first
  auto r = call("read_markdown_document",
                "{\"projectPath\":" + f.q((f.root / "cover.png").string()) + ",\"relativePath\":\"/abs.md\"}");
  // Both arguments are bad in this request, and the message is about the project, which fixes the
  // order of the two checks. Saving checks them the other way round.
  EXPECT_EQ(r.payload, "Project path is not a directory: " + (f.root / "cover.png").string());
  auto missing = call("read_markdown_document", "{\"projectPath\":" + f.rootq() + "}");
  EXPECT_EQ(missing.payload,
            "invalid args `relativePath` for command `read_markdown_document`: command read_markdown_document missing "
            "required key relativePath");
}

TEST(DocumentCommands, SaveWritesAndAnswersTheDocument) {
  Documents f;
  // The test does not create manuscript/act-2 first: a save without a base revision makes the
  // folders it needs.
  auto r = f.save("manuscript/act-2/scene.md", "---\ntitle: Fresh\n---\nBody\n");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(f.read("manuscript/act-2/scene.md"), "---\ntitle: Fresh\n---\nBody\n");
  EXPECT_EQ(r.payload,
            "{\"document\":{\"projectPath\":" + f.rootq() +
                ",\"relativePath\":\"manuscript/act-2/scene.md\",\"title\":\"Fresh\",\"markdown\":\"---\\ntitle: "
                "Fresh\\n---\\nBody\\n\",\"revision\":"
                "\"1f6acb097870234542845e619d60a18d37e8eff5130dd0e3cd542f70751c0ddf\"}}");
  // backslashes become "/" so the stored form names the file written
  auto b = f.save("notes\\win.md", "x");
  ASSERT_TRUE(b.ok) << b.payload;
  // On POSIX systems a backslash is an ordinary character in a file name. Without the conversion
  // the save would make one file called "notes\win.md" in the project root.
  EXPECT_EQ(b.value()["document"]["relativePath"], "notes/win.md");
  EXPECT_EQ(f.read("notes/win.md"), "x");
  // a file that is not valid UTF-8 can be replaced, and the empty text saved
  f.write("notes/bad.md", "\xff");
  // The old bytes need not be decoded for an unconditional save, so this is a way out for a
  // document that cannot be opened.
  ASSERT_TRUE(f.save("notes/bad.md", "").ok);
  EXPECT_EQ(f.read("notes/bad.md"), "");
  // a link inside the project is written through, not replaced
  f.write("notes/target.md", "old");
  // A relative link target is resolved from the link's own folder, so this one leads to
  // notes/target.md.
  fs::create_symlink("target.md", f.root / "notes/alias.md");
  ASSERT_TRUE(f.save("notes/alias.md", "new").ok);
  // Renaming a new file onto the alias itself would turn the link into a regular file and leave
  // target.md with "old". The save has to resolve the link first and replace the file it leads to.
  EXPECT_TRUE(fs::is_symlink(f.root / "notes/alias.md"));
  EXPECT_EQ(f.read("notes/target.md"), "new");
}

TEST(DocumentCommands, SaveRefusals) {
  Documents f;
  ProjectFixture::write_at(f.home.root, "outside/secret.md", "secret");
  fs::create_symlink(f.home.root / "outside/secret.md", f.root / "leak.md");
  fs::create_directory_symlink(f.home.root / "outside", f.root / "out");
  // The third path is checked after its backslashes are converted: notes/../../x.md goes down one
  // folder and up two, ending above the root. out/new.md does not exist yet, so its parent folder
  // has to be resolved to notice the link. The codex path is refused because this test never
  // writes a book.md.
  const std::pair<std::string, std::string> cases[] = {
      {"../x.md", "Document path must stay inside the project."},
      {"/tmp/x.md", "Document path must stay inside the project."},
      {"notes\\..\\..\\x.md", "Document path must stay inside the project."},
      {"leak.md", "Document path must stay inside the project."},
      {"out/new.md", "Document path must stay inside the project."},
      {"notes/cover.png", "Not a Markdown file: notes/cover.png"},
      {"codex/characters/ana.md", "Not a book project: " + f.root.string()},
  };
  for (const auto& [rel, message] : cases) {
    auto r = f.save(rel, "changed");
    EXPECT_FALSE(r.ok) << rel;
    EXPECT_EQ(r.payload, message) << rel;
  }
  // A refusal must also leave no trace, so the link's target, the linked folder and the wrongly
  // named file are checked after the loop.
  EXPECT_EQ(core::read_file(f.home.root / "outside/secret.md").value(), "secret");
  EXPECT_FALSE(fs::exists(f.home.root / "outside/new.md"));
  EXPECT_FALSE(fs::exists(f.root / "notes/cover.png"));
  // the relative path is checked before the project folder
  auto r = call("save_markdown_document", f.save_args("/no/such/folder", "../x.md", "x"));
  EXPECT_EQ(r.payload, "Document path must stay inside the project.");
  r = call("save_markdown_document", f.save_args("/no/such/folder", "x.md", "x"));
  EXPECT_EQ(r.payload, "Project path is not a directory: /no/such/folder");
  // A missing markdown key is an error, whereas an empty string is a valid text to save. Treating
  // the two alike would let an incomplete request empty a document.
  r = call("save_markdown_document", "{\"request\":{\"projectPath\":" + f.rootq() + ",\"relativePath\":\"a.md\"}}");
  EXPECT_EQ(r.payload, "invalid args `request` for command `save_markdown_document`: missing field `markdown`");
}

TEST(DocumentCommands, CodexDocumentsGoToTheBookRoot) {
  Documents f;
  // This book.md marks the folder as the book root, which the codex save below finds by going up
  // from the inner folder.
  f.write("book.md", "# Book\n");
  fs::create_directories(f.root / "manuscript/act-1");
  const std::string inner = (f.root / "manuscript/act-1").string();
  auto r = call("save_markdown_document", f.save_args(inner, "Characters/ana.md", "---\nname: Ana\n---\n"));
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(f.read("Characters/ana.md"), "---\nname: Ana\n---\n");
  // The answer names the book root and not the folder that was sent. A caller that joined the
  // relative path to its own project path would look for the file in the wrong place.
  EXPECT_EQ(r.value()["document"]["projectPath"], f.root.string());
  r = call("save_markdown_document", f.save_args(inner, "notes/n.md", "n"));
  ASSERT_TRUE(r.ok) << r.payload;
  // An ordinary note stays under the project folder it was sent with, even though a book root lies
  // above it.
  EXPECT_TRUE(fs::exists(f.root / "manuscript/act-1/notes/n.md"));
}

TEST(DocumentCommands, SavingBookMdRewritesSettings) {
  Documents f;
  // Neither a different letter case nor a book.md in a subfolder counts as the book's own file, so
  // these two saves must not touch the settings. The check for that comes before the test writes a
  // settings file of its own.
  ASSERT_TRUE(f.save("Book.md", "---\ntitle: Wrong\n---\n").ok);
  ASSERT_TRUE(f.save("parts/book.md", "---\ntitle: Wrong\n---\n").ok);
  EXPECT_FALSE(fs::exists(f.root / ".vozododer/settings.json"));
  // The structure key has no counterpart in the front matter saved next, so it shows whether the
  // settings are merged or replaced.
  f.write(".vozododer/settings.json", "{\"structure\":\"three_act\"}");
  auto r = f.save("book.md", "---\ntitle: Sea\nbook_type: nonfiction\n---\n");
  ASSERT_TRUE(r.ok) << r.payload;
  auto settings = json::parse(f.read(".vozododer/settings.json")).value();
  EXPECT_EQ(settings["title"], "Sea");
  // The front matter key book_type is stored under another name, projectFlavor, while title keeps
  // its own.
  EXPECT_EQ(settings["projectFlavor"], "nonfiction");
  EXPECT_EQ(settings["structure"], "three_act");
  EXPECT_EQ(r.value()["document"]["title"], "Sea");
}

TEST(DocumentCommands, InterruptedSaveLeavesTheOldDocument) {
  Documents f;
  f.write("manuscript/chapter.md", "old text\n");
  // Returning false from this hook stops the save just before the new file would take the old
  // one's place, the moment at which a half-finished save could do harm.
  core::g_before_rename_hook = [](const fs::path&) { return false; };
  auto r = f.save("manuscript/chapter.md", "new text that never lands\n");
  // The hook is cleared before anything is checked. Left in place, it would also make the later
  // save in this test fail, and those of the tests that follow.
  core::g_before_rename_hook = nullptr;
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(f.read("manuscript/chapter.md"), "old text\n");
  // Any other name in the folder would be a temporary file that the failed save did not clean up.
  for (const auto& e : fs::directory_iterator(f.root / "manuscript"))
    EXPECT_EQ(e.path().filename(), "chapter.md") << "left behind: " << e.path();
  // the next save goes through whole
  ASSERT_TRUE(f.save("manuscript/chapter.md", "new text\n").ok);
  EXPECT_EQ(f.read("manuscript/chapter.md"), "new text\n");
}

// The editor sends the revision of the file as it last read or wrote it: the save never writes
// over what another program put there since, never brings back a file deleted meanwhile, and
// says which of the two it met in a text the editor knows.
TEST(DocumentCommands, SaveWithABaseRevisionWritesOnlyOverTheFileItNames) {
  const std::string rel = "manuscript/act-1/chapter-1.md";
  const std::string text = "---\ntitle: Mill\n---\n\nThe rain kept falling.\n";
  const std::string typed = text + "Typed.\n";
  // The constants hold just the fixed part of each message and the path is appended as it was
  // requested.
  const std::string changed = std::string(kChangedOnDiskText) + rel;
  const std::string gone = std::string(kGoneFromDiskText) + rel;
  // The padding alone is as long as the limit, so with the text in front the file is over it by
  // the length of that text.
  const std::string huge = text + std::string(kMaxTextFileBytes, 'x');
  struct Case {
    std::string name;
    std::function<void(const Documents&)> outside;  // what another program does after the read
    std::string refusal;                            // "" when the save goes through
    std::string left;                               // the file's bytes after the save
  };
  // Rewriting the same bytes counts as no change, because the revision depends on the content and
  // not on the time of writing. The refused cases differ in whether a file is still there: changed
  // content gives one message, a missing file the other.
  const Case cases[] = {
      {"unchanged", [](const Documents&) {}, "", typed},
      {"the same bytes written again", [&](const Documents& f) { f.write(rel, text); }, "", typed},
      {"rewritten", [&](const Documents& f) { f.write(rel, "Rewritten elsewhere.\n"); }, changed,
       "Rewritten elsewhere.\n"},
      {"invalid UTF-8 appended", [&](const Documents& f) { f.write(rel, text + "\xff\xfe"); }, changed,
       text + "\xff\xfe"},
      {"emptied", [&](const Documents& f) { f.write(rel, ""); }, changed, ""},
      // larger than any text file of a book is read: the compare refuses without reading it whole
      {"grown past the largest text file", [&](const Documents& f) { f.write(rel, huge); }, changed, huge},
      {"deleted", [&](const Documents& f) { fs::remove(f.root / rel); }, gone, "<missing>"},
      {"its folder deleted", [&](const Documents& f) { fs::remove_all(f.root / "manuscript/act-1"); }, gone,
       "<missing>"},
      // a folder where the file was: the write could not take its place either
      {"a folder in its place",
       [&](const Documents& f) {
         // The file has to go first, since create_directories fails where a regular file already
         // has the name.
         fs::remove(f.root / rel);
         fs::create_directories(f.root / rel);
       },
       core::os_error_text(EISDIR), "(a folder)"},
  };
  // A new project for each case keeps the damage done by one from reaching the next.
  for (const auto& c : cases) {
    Documents f;
    f.write(rel, text);
    auto read = f.open(rel);
    ASSERT_TRUE(read.ok) << read.payload;
    // The base is taken before the outside change is made. Read afterwards, it would name the
    // changed file and no save would be refused.
    const std::string base = read.value()["revision"].get<std::string>();
    c.outside(f);
    auto r = f.save_over(rel, typed, base);
    if (c.refusal.empty()) {
      ASSERT_TRUE(r.ok) << c.name << ": " << r.payload;
      EXPECT_EQ(r.value()["document"]["revision"], document_revision(typed)) << c.name;
    } else {
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_EQ(r.payload, c.refusal) << c.name;
    }
    // The folder case is sorted out before the read, and a file that is absent reads as
    // "<missing>". Refused cases thus prove that the other program's bytes are still there.
    EXPECT_EQ(fs::is_directory(f.root / rel) ? "(a folder)" : f.read(rel), c.left) << c.name;
  }
  // nothing is made where the file went: neither the file nor its folder comes back
  {
    Documents f;
    f.write(rel, text);
    const std::string base = f.open(rel).value()["revision"].get<std::string>();
    // The parent folders go too, because an unconditional save would create them again. With a
    // base revision the refusal has to come before any folder is made.
    fs::remove_all(f.root / "manuscript");
    EXPECT_FALSE(f.save_over(rel, typed, base).ok);
    EXPECT_FALSE(f.exists("manuscript"));
  }
}

// Each save answers the revision of what it wrote: the next save goes on from it, while the
// revision read before the first save no longer names the file.
TEST(DocumentCommands, SavesFollowTheRevisionTheyAnswer) {
  Documents f;
  const std::string rel = "notes/idea.md";
  f.write(rel, "one\n");
  const std::string read = f.open(rel).value()["revision"].get<std::string>();
  auto first = f.save_over(rel, "one two\n", read);
  ASSERT_TRUE(first.ok) << first.payload;
  const std::string written = first.value()["document"]["revision"].get<std::string>();
  // The revision answered by a save equals the one a fresh read gives, so an editor can go on
  // saving without reading the file again.
  EXPECT_EQ(f.open(rel).value()["revision"], written);
  // The file now holds "one two", so the revision of "one" is out of date, although it was this
  // application that wrote the change.
  auto stale = f.save_over(rel, "one three\n", read);
  EXPECT_EQ(stale.payload, std::string(kChangedOnDiskText) + rel);
  // This succeeds only if the refused save left the file alone, since the base still names the
  // text of the first save.
  ASSERT_TRUE(f.save_over(rel, "one two three\n", written).ok);
  EXPECT_EQ(f.read(rel), "one two three\n");
  // a link inside the project is compared by the file it leads to
  f.write("manuscript/real.md", "real\n");
  fs::create_symlink("../manuscript/real.md", f.root / "notes/alias.md");
  const std::string through = f.open("notes/alias.md").value()["revision"].get<std::string>();
  f.write("manuscript/real.md", "real, changed\n");
  // The message names the alias that was asked for, although the file that changed is
  // manuscript/real.md.
  EXPECT_EQ(f.save_over("notes/alias.md", "mine\n", through).payload, std::string(kChangedOnDiskText) + "notes/alias.md");
  EXPECT_EQ(f.read("manuscript/real.md"), "real, changed\n");
}

// Text a save could not write is kept in a new file beside its document, named for the moment,
// and nothing already there is ever replaced.
TEST(DocumentCommands, ConflictCopiesGoBesideTheDocumentAndReplaceNothing) {
  Documents f;
  f.write("manuscript/act-1/chapter-1.md", "theirs\n");
  f.write("manuscript/act-1/chapter-1.beat-sheet.md", "beats\n");
  // The mark is a date, six digits and an optional number. The last part leaves room for a further
  // copy when the stamped name is already taken.
  const std::string stamp = R"(\.conflict-\d{4}-\d\d-\d\d-\d{6}(-\d+)?)";
  struct Case {
    std::string of;
    std::string pattern;  // of the copy's path
  };
  // The mark goes in front of the full ending, so ".beat-sheet.md" stays in one piece. The folder
  // act-9 does not exist, and unlike a save with a base revision, keeping a copy creates it.
  const Case cases[] = {
      {"manuscript/act-1/chapter-1.md", "manuscript/act-1/chapter-1" + stamp + "\\.md"},
      // still a beat sheet, whose chapter is the copy's own name
      {"manuscript/act-1/chapter-1.beat-sheet.md", "manuscript/act-1/chapter-1" + stamp + "\\.beat-sheet\\.md"},
      // the document's folder went with it: the copy is kept where the author looks for it
      {"manuscript/act-9/chapter-1.md", "manuscript/act-9/chapter-1" + stamp + "\\.md"},
  };
  for (const auto& c : cases) {
    auto r = f.keep_copy(c.of, "mine: " + c.of);
    ASSERT_TRUE(r.ok) << c.of << ": " << r.payload;
    const json::Value doc = r.value()["document"];
    const std::string path = doc["relativePath"].get<std::string>();
    EXPECT_TRUE(std::regex_match(path, std::regex(c.pattern))) << path;
    EXPECT_EQ(f.read(path), "mine: " + c.of);
    EXPECT_EQ(doc["markdown"], "mine: " + c.of);
    // the editor goes on saving the copy from the revision answered
    EXPECT_TRUE(f.save_over(path, "more", doc["revision"].get<std::string>()).ok) << path;
  }
  EXPECT_EQ(f.read("manuscript/act-1/chapter-1.md"), "theirs\n");
  EXPECT_EQ(f.read("manuscript/act-1/chapter-1.beat-sheet.md"), "beats\n");
  // a second copy at once gets a name of its own
  auto a = f.keep_copy("notes/n.md", "a");
  auto b = f.keep_copy("notes/n.md", "b");
  ASSERT_TRUE(a.ok && b.ok) << a.payload << b.payload;
  const std::string pa = a.value()["document"]["relativePath"].get<std::string>();
  const std::string pb = b.value()["document"]["relativePath"].get<std::string>();
  EXPECT_NE(pa, pb);
  EXPECT_EQ(f.read(pa), "a");
  EXPECT_EQ(f.read(pb), "b");
  const std::pair<std::string, std::string> refusals[] = {
      {"../x.md", "Document path must stay inside the project."},
      {"notes/cover.png", "Not a Markdown file: notes/cover.png"},
  };
  for (const auto& [rel, message] : refusals) EXPECT_EQ(f.keep_copy(rel, "x").payload, message) << rel;
}

TEST(DocumentCommands, ChapterDisplayTitles) {
  Documents f;
  // Each chapter below adds its own order and title to this shared front matter, and the chapter
  // numbers follow from the order values.
  const std::string fm = "---\nunit_type: chapter\ninclude_in_manuscript: true\n";
  f.write("manuscript/act-1/chapter-1.md", fm + "order: 1000\ntitle: \"Chapter 1: Dawn\"\n---\n");
  f.write("manuscript/act-2/chapter-1.md", fm + "order: 2000\n---\n\n# Chapter 9\n");
  // The word "Chapter" is dropped from a title that already has it, leaving "1: Dawn". The other
  // file has no title in its front matter: its heading says 9, but its place after order 1000
  // makes it "Chapter 2".
  EXPECT_EQ(f.open("manuscript/act-1/chapter-1.md").value()["title"], "1: Dawn");
  EXPECT_EQ(f.open("manuscript/act-2/chapter-1.md").value()["title"], "Chapter 2");
  // Order 500 moves this chapter ahead of the one at 1000. The title in the answer is therefore
  // worked out with the new text, not with the file as it was before.
  auto r = f.save("manuscript/act-2/chapter-1.md", fm + "order: 500\ntitle: Storm\n---\n");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["document"]["title"], "1: Storm");

  // an undecodable file elsewhere (even another chapter) stops neither reading nor numbering:
  // the chapter-number walk passes over it
  f.write("notes/broken.md", "\xff\xfe");
  // Order 1 would put this chapter first if it were counted. Dawn is then 2, behind Storm at 500,
  // and not 3.
  f.write("manuscript/act-0/chapter-1.md", fm + "order: 1\n---\n\xff");
  EXPECT_EQ(f.open("manuscript/act-1/chapter-1.md").value()["title"], "2: Dawn");
  // Without an order key the chapter is numbered ahead of Storm, so it goes from 2 to 1.
  r = f.save("manuscript/act-1/chapter-1.md", fm + "title: Dusk\n---\n");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["document"]["title"], "1: Dusk");
  // the file itself is named when it is the one asked for
  EXPECT_EQ(f.open("manuscript/act-0/chapter-1.md").payload,
            "Could not read manuscript/act-0/chapter-1.md: stream did not contain valid UTF-8");
}

TEST(TreeEntryCommands, ExportPdfs) {
  Documents f;
  f.write("exports/Book Final.PDF", "%PDF");
  f.write("notes/x.pdf", "%PDF");
  fs::create_directories(f.root / "exports/folder.pdf");
  f.write("notes/a.md", "# A\n");
  auto entry = [&](const std::string& rel) { return call("read_tree_entry", f.args(rel)); };
  auto r = entry("exports\\Book Final.PDF");
  ASSERT_TRUE(r.ok) << r.payload;
  // A PDF entry has its file name as title, an empty markdown and no revision, so it cannot be
  // taken for an editable document. The extension is accepted in capitals.
  EXPECT_EQ(r.payload,
            "{\"projectPath\":" + f.rootq() +
                ",\"relativePath\":\"exports/Book Final.PDF\",\"title\":\"Book Final.PDF\",\"markdown\":\"\"}");
  // The missing file in notes is reported as not found and not as outside exports, so existence is
  // checked before the folder. The file name has to match in letter case, and a folder ending in
  // .pdf is not an export.
  const std::pair<std::string, std::string> cases[] = {
      {"notes/x.pdf", "Export path must stay inside the exports folder."},
      {"notes/missing.pdf", "Export file not found: notes/missing.pdf"},
      {"exports/book final.pdf", "Export file not found: exports/book final.pdf"},
      {"exports/folder.pdf", "Export file not found: exports/folder.pdf"},
      {"../x.pdf", "Export path must stay inside the project."},
      {"/tmp/x.pdf", "Export path must stay inside the project."},
  };
  for (const auto& [rel, message] : cases) EXPECT_EQ(entry(rel).payload, message) << rel;
  // For a Markdown path the answer is the same, byte for byte, as that of read_markdown_document,
  // revision included.
  EXPECT_EQ(entry("notes/a.md").payload, f.open("notes/a.md").payload);
  EXPECT_EQ(entry("notes/none.md").payload, "Markdown file not found: notes/none.md");
}

TEST(TreeEntryCommands, SectionDocuments) {
  Documents f;
  auto section = [&](const std::string& name) {
    return call("find_section_document", "{\"projectPath\":" + f.rootq() + ",\"section\":" + f.q(name) + "}");
  };
  f.write("book.md", "---\ntitle: Sea\n---\n");
  f.write("codex/events/overview.md", "\xff");
  f.write("timeline/book-timeline.md", "# Timeline\n");
  auto r = section("Overview");
  ASSERT_TRUE(r.ok);
  // The root has no overview.md yet, so the section falls back to book.md.
  EXPECT_EQ(r.value()["relativePath"], "book.md");
  EXPECT_EQ(r.value()["title"], "Sea");
  // Section names are matched with their letter case. A section without a document answers a JSON
  // null and not an error text.
  EXPECT_EQ(section("overview").payload, "null");
  EXPECT_EQ(section("Exports").payload, "null");
  EXPECT_EQ(section("Notes").payload, "null");
  // an existing but unreadable candidate is the answer; later ones are not tried
  EXPECT_EQ(section("Events").payload, "Could not read codex/events/overview.md: stream did not contain valid UTF-8");
  f.write("overview.md", "# Front\n");
  // With both files present overview.md wins, which shows that it is tried before book.md.
  EXPECT_EQ(section("Overview").value()["relativePath"], "overview.md");
  auto bad = call("find_section_document", "{\"projectPath\":\"/no/such\",\"section\":\"Overview\"}");
  EXPECT_EQ(bad.payload, "Project path is not a directory: /no/such");
}

}  // namespace
}  // namespace voz::project

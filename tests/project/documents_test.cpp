// The document commands end to end through the command table: read_markdown_document,
// save_markdown_document, read_tree_entry and find_section_document.
#include <gtest/gtest.h>

#include "app/table/command_registry.hpp"
#include "core/files.hpp"
#include "records/json.hpp"
#include "tests/project/fixture.hpp"

namespace voz::project {
namespace {

using test::ProjectFixture;
using testing::call;
namespace fs = std::filesystem;

// Checks the document commands by sending them JSON and comparing the answer and the project
// folder afterwards. The helpers wrap the read and save requests, and tests that need another
// project folder or a malformed request call the command table directly. A test starts with a
// fresh project and writes the files it needs, so the order of tests does not matter. What does
// matter is the order within a test, as later saves and reads build on the files left by earlier
// ones. One test sets a process-wide hook in core and has to clear it again.
struct Documents : ProjectFixture {
  std::string args(const std::string& rel) const {
    return "{\"projectPath\":" + rootq() + ",\"relativePath\":" + q(rel) + "}";
  }
  // The fields go inside a "request" object, unlike the flat arguments of a read. Taking the
  // project as a parameter lets a test save through an inner folder or a missing one.
  std::string save_args(const std::string& project, const std::string& rel, const std::string& md) const {
    return "{\"request\":{\"projectPath\":" + q(project) + ",\"relativePath\":" + q(rel) + ",\"markdown\":" + q(md) +
           "}}";
  }
  testing::CallResult open(const std::string& rel) const { return call("read_markdown_document", args(rel)); }
  testing::CallResult save(const std::string& rel, const std::string& md) const {
    return call("save_markdown_document", save_args(root.string(), rel, md));
  }
};

TEST(DocumentCommands, ReadAnswersTheDocument) {
  Documents f;
  f.write("notes/idea.md", "---\ntitle: Big Idea\n---\nText");
  auto r = f.open("notes/idea.md");
  ASSERT_TRUE(r.ok) << r.payload;
  // Comparing the full text catches an added key or a changed order as well as a wrong value. The
  // front matter supplies the title and also stays in the markdown.
  EXPECT_EQ(r.payload, "{\"projectPath\":" + f.rootq() +
                           ",\"relativePath\":\"notes/idea.md\",\"title\":\"Big Idea\",\"markdown\":\"---\\ntitle: Big "
                           "Idea\\n---\\nText\"}");
  // the project folder answered is the canonical one
  fs::create_directory_symlink(f.root, f.home.root / "alias");
  auto via_link = call("read_markdown_document", "{\"projectPath\":" + f.q((f.home.root / "alias").string()) +
                                                     ",\"relativePath\":\"notes/idea.md\"}");
  ASSERT_TRUE(via_link.ok);
  // The alias and the root are two paths to one folder. Answering the resolved one gives callers a
  // single name for the project, however it was opened.
  EXPECT_EQ(via_link.value()["projectPath"], f.root.string());
}

TEST(DocumentCommands, ReadRefusals) {
  Documents f;
  // The name ends in .md but it is a folder, so the extension alone must not be enough to count as
  // a document.
  fs::create_directories(f.root / "notes.md");
  f.write("cover.png", "png");
  f.write("bad.md", "ok \xff");
  ProjectFixture::write_at(f.home.root, "outside/secret.md", "secret");
  // Both links have harmless looking paths inside the project. Their targets have to be resolved
  // before the check, for a linked file here and for a linked parent folder on the next line.
  fs::create_symlink(f.home.root / "outside/secret.md", f.root / "leak.md");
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
  // The relative path is absolute and so would be refused as well. Getting the message about the
  // project shows which check runs first.
  EXPECT_EQ(r.payload, "Project path is not a directory: " + (f.root / "cover.png").string());
  auto missing = call("read_markdown_document", "{\"projectPath\":" + f.rootq() + "}");
  EXPECT_EQ(missing.payload,
            "invalid args `relativePath` for command `read_markdown_document`: command read_markdown_document missing "
            "required key relativePath");
}

TEST(DocumentCommands, SaveWritesAndAnswersTheDocument) {
  Documents f;
  auto r = f.save("manuscript/act-2/scene.md", "---\ntitle: Fresh\n---\nBody\n");
  ASSERT_TRUE(r.ok) << r.payload;
  // The file is compared as well as the answer, since the answer alone could repeat the request
  // without anything having been written.
  EXPECT_EQ(f.read("manuscript/act-2/scene.md"), "---\ntitle: Fresh\n---\nBody\n");
  EXPECT_EQ(r.payload,
            "{\"document\":{\"projectPath\":" + f.rootq() +
                ",\"relativePath\":\"manuscript/act-2/scene.md\",\"title\":\"Fresh\",\"markdown\":\"---\\ntitle: "
                "Fresh\\n---\\nBody\\n\"}}");
  // backslashes become "/" so the stored form names the file written
  auto b = f.save("notes\\win.md", "x");
  ASSERT_TRUE(b.ok) << b.payload;
  // A reader of this answer can use the path as it is, because it has the same form as the file on
  // disk and not the form that was sent.
  EXPECT_EQ(b.value()["document"]["relativePath"], "notes/win.md");
  EXPECT_EQ(f.read("notes/win.md"), "x");
  // a file that is not valid UTF-8 can be replaced, and the empty text saved
  f.write("notes/bad.md", "\xff");
  // Saving does not read the old text as UTF-8 first, and a length of zero is not taken for a
  // missing text.
  ASSERT_TRUE(f.save("notes/bad.md", "").ok);
  EXPECT_EQ(f.read("notes/bad.md"), "");
  // a link inside the project is written through, not replaced
  f.write("notes/target.md", "old");
  fs::create_symlink("target.md", f.root / "notes/alias.md");
  ASSERT_TRUE(f.save("notes/alias.md", "new").ok);
  // If the save replaced the path it was given, the alias would become a separate file and the two
  // names would no longer show the same text.
  EXPECT_TRUE(fs::is_symlink(f.root / "notes/alias.md"));
  EXPECT_EQ(f.read("notes/target.md"), "new");
}

TEST(DocumentCommands, SaveRefusals) {
  Documents f;
  ProjectFixture::write_at(f.home.root, "outside/secret.md", "secret");
  fs::create_symlink(f.home.root / "outside/secret.md", f.root / "leak.md");
  fs::create_directory_symlink(f.home.root / "outside", f.root / "out");
  // A path counts as climbing out after its backslashes have become slashes, as the third case
  // shows. For out/new.md there is no file to resolve yet, only the linked folder above it. The
  // codex path is inside the project but needs a book root, and no book.md is written here.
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
  // The messages alone do not prove that nothing was written, so the places where a wrong save
  // would land are looked at too.
  EXPECT_EQ(core::read_file(f.home.root / "outside/secret.md").value(), "secret");
  EXPECT_FALSE(fs::exists(f.home.root / "outside/new.md"));
  EXPECT_FALSE(fs::exists(f.root / "notes/cover.png"));
  // the relative path is checked before the project folder
  auto r = call("save_markdown_document", f.save_args("/no/such/folder", "../x.md", "x"));
  EXPECT_EQ(r.payload, "Document path must stay inside the project.");
  r = call("save_markdown_document", f.save_args("/no/such/folder", "x.md", "x"));
  EXPECT_EQ(r.payload, "Project path is not a directory: /no/such/folder");
  r = call("save_markdown_document", "{\"request\":{\"projectPath\":" + f.rootq() + ",\"relativePath\":\"a.md\"}}");
  EXPECT_EQ(r.payload, "invalid args `request` for command `save_markdown_document`: missing field `markdown`");
}

TEST(DocumentCommands, CodexDocumentsGoToTheBookRoot) {
  Documents f;
  f.write("book.md", "# Book\n");
  fs::create_directories(f.root / "manuscript/act-1");
  const std::string inner = (f.root / "manuscript/act-1").string();
  // The project sent is two folders below book.md, and the file still lands in Characters beside
  // it. Codex documents thus stay in one place, whichever inner folder is open.
  auto r = call("save_markdown_document", f.save_args(inner, "Characters/ana.md", "---\nname: Ana\n---\n"));
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(f.read("Characters/ana.md"), "---\nname: Ana\n---\n");
  EXPECT_EQ(r.value()["document"]["projectPath"], f.root.string());
  r = call("save_markdown_document", f.save_args(inner, "notes/n.md", "n"));
  ASSERT_TRUE(r.ok) << r.payload;
  // Only codex paths are moved up to the book root. This note keeps the folder it was sent with.
  EXPECT_TRUE(fs::exists(f.root / "manuscript/act-1/notes/n.md"));
}

TEST(DocumentCommands, SavingBookMdRewritesSettings) {
  Documents f;
  // These two names are close to book.md but are not the one in the project root. Their title is
  // "Wrong" so that it would stand out if it ever reached the settings.
  ASSERT_TRUE(f.save("Book.md", "---\ntitle: Wrong\n---\n").ok);
  ASSERT_TRUE(f.save("parts/book.md", "---\ntitle: Wrong\n---\n").ok);
  EXPECT_FALSE(fs::exists(f.root / ".vozododer/settings.json"));
  // The file starts with one key that the save does not know from the front matter. Finding
  // "three_act" again below proves that the other keys survive the rewrite.
  f.write(".vozododer/settings.json", "{\"structure\":\"three_act\"}");
  auto r = f.save("book.md", "---\ntitle: Sea\nbook_type: nonfiction\n---\n");
  ASSERT_TRUE(r.ok) << r.payload;
  auto settings = json::parse(f.read(".vozododer/settings.json")).value();
  EXPECT_EQ(settings["title"], "Sea");
  EXPECT_EQ(settings["projectFlavor"], "nonfiction");
  EXPECT_EQ(settings["structure"], "three_act");
  EXPECT_EQ(r.value()["document"]["title"], "Sea");
}

TEST(DocumentCommands, InterruptedSaveLeavesTheOldDocument) {
  Documents f;
  f.write("manuscript/chapter.md", "old text\n");
  // A false return makes the save give up at the last step, when the new text has been prepared
  // but the document has not been replaced.
  core::g_before_rename_hook = [](const fs::path&) { return false; };
  auto r = f.save("manuscript/chapter.md", "new text that never lands\n");
  // Clearing comes straight after the save, ahead of the checks, because the hook would stop every
  // later save in the process that reaches it.
  core::g_before_rename_hook = nullptr;
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(f.read("manuscript/chapter.md"), "old text\n");
  // The old text being intact is not enough: a leftover temporary file would show here as a second
  // name in the folder.
  for (const auto& e : fs::directory_iterator(f.root / "manuscript"))
    EXPECT_EQ(e.path().filename(), "chapter.md") << "left behind: " << e.path();
  // the next save goes through whole
  ASSERT_TRUE(f.save("manuscript/chapter.md", "new text\n").ok);
  EXPECT_EQ(f.read("manuscript/chapter.md"), "new text\n");
}

TEST(DocumentCommands, ChapterDisplayTitles) {
  Documents f;
  const std::string fm = "---\nunit_type: chapter\ninclude_in_manuscript: true\n";
  // Orders 1000 and 2000 give the numbers 1 and 2. The first title already says "Chapter 1", which
  // is shortened to "1". The second chapter has no title key, and the number in its heading is
  // ignored in favour of its place.
  f.write("manuscript/act-1/chapter-1.md", fm + "order: 1000\ntitle: \"Chapter 1: Dawn\"\n---\n");
  f.write("manuscript/act-2/chapter-1.md", fm + "order: 2000\n---\n\n# Chapter 9\n");
  EXPECT_EQ(f.open("manuscript/act-1/chapter-1.md").value()["title"], "1: Dawn");
  EXPECT_EQ(f.open("manuscript/act-2/chapter-1.md").value()["title"], "Chapter 2");
  // With order 500 this chapter passes the one at 1000 and becomes number 1. The numbers are
  // worked out from the files each time, so saving one chapter can change the title shown for
  // another.
  auto r = f.save("manuscript/act-2/chapter-1.md", fm + "order: 500\ntitle: Storm\n---\n");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["document"]["title"], "1: Storm");

  // an undecodable file elsewhere (even another chapter) stops neither reading nor numbering:
  // the chapter-number walk passes over it
  f.write("notes/broken.md", "\xff\xfe");
  // By its order this file would come first, but its last byte cannot be decoded. Skipping it
  // leaves Storm as 1 and Dawn as 2.
  f.write("manuscript/act-0/chapter-1.md", fm + "order: 1\n---\n\xff");
  EXPECT_EQ(f.open("manuscript/act-1/chapter-1.md").value()["title"], "2: Dawn");
  // The order line is left out of the new text, and the chapter is then counted before the one at
  // 500.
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
  // The path is sent with a backslash and answered with a slash. The PDF's content is not
  // returned: markdown is empty and the title is the file name with its extension.
  auto r = entry("exports\\Book Final.PDF");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.payload,
            "{\"projectPath\":" + f.rootq() +
                ",\"relativePath\":\"exports/Book Final.PDF\",\"title\":\"Book Final.PDF\",\"markdown\":\"\"}");
  // An existing PDF outside exports gets the folder message, while a missing one gets "not found"
  // wherever it would be. Leaving the project is refused with a message of its own. A folder named
  // like a PDF does not count as a file.
  const std::pair<std::string, std::string> cases[] = {
      {"notes/x.pdf", "Export path must stay inside the exports folder."},
      {"notes/missing.pdf", "Export file not found: notes/missing.pdf"},
      {"exports/book final.pdf", "Export file not found: exports/book final.pdf"},
      {"exports/folder.pdf", "Export file not found: exports/folder.pdf"},
      {"../x.pdf", "Export path must stay inside the project."},
      {"/tmp/x.pdf", "Export path must stay inside the project."},
  };
  for (const auto& [rel, message] : cases) EXPECT_EQ(entry(rel).payload, message) << rel;
  // The same payload from both commands means that a tree entry for a Markdown file can be used
  // just like an opened document.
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
  // book.md is the second choice for this section, used while the root has no overview.md. The
  // last part of the test adds that file and gets it instead.
  EXPECT_EQ(r.value()["relativePath"], "book.md");
  EXPECT_EQ(r.value()["title"], "Sea");
  // The name differs from the one above only in its first letter, and that is enough to find
  // nothing. Having no document is answered with null, so callers must expect it.
  EXPECT_EQ(section("overview").payload, "null");
  EXPECT_EQ(section("Exports").payload, "null");
  EXPECT_EQ(section("Notes").payload, "null");
  // an existing but unreadable candidate is the answer; later ones are not tried
  EXPECT_EQ(section("Events").payload, "Could not read codex/events/overview.md: stream did not contain valid UTF-8");
  f.write("overview.md", "# Front\n");
  EXPECT_EQ(section("Overview").value()["relativePath"], "overview.md");
  auto bad = call("find_section_document", "{\"projectPath\":\"/no/such\",\"section\":\"Overview\"}");
  EXPECT_EQ(bad.payload, "Project path is not a directory: /no/such");
}

}  // namespace
}  // namespace voz::project

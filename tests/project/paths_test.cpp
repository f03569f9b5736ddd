// Project paths, the inside-the-project guard and the metadata folders.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "core/user_dirs.hpp"
#include "project/paths.hpp"
#include "tests/project/fixture.hpp"

namespace voz::project {
namespace {

using test::ProjectFixture;

// Checks how the home folder is found, how project paths are normalized, which paths the project
// guard lets through, and which metadata folders get created. Much of it runs against real folders
// and links under ProjectFixture, whose project folder is "book" inside its home folder. HOME and
// the current folder belong to the whole process, so a change to either must be undone for later
// tests. EnvGuard and CwdGuard each save such a value when built and put it back when destroyed.
struct EnvGuard {
  std::string name;
  // Empty means the variable was not set at all, which differs from being set to an empty string;
  // the destructor then unsets it.
  std::optional<std::string> old;
  explicit EnvGuard(std::string n) : name(std::move(n)) {
    // The text is copied because the pointer from getenv may stop being valid once the variable
    // changes.
    if (const char* v = std::getenv(name.c_str())) old = v;
  }
  ~EnvGuard() {
    if (old)
      ::setenv(name.c_str(), old->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
};

struct CwdGuard {
  // Read when the guard is built, so the guard has to be declared before the test changes folder.
  fs::path old = fs::current_path();
  ~CwdGuard() { fs::current_path(old); }
};

TEST(Paths, HomeFolderAndTilde) {
  ProjectFixture f;
  EXPECT_EQ(core::user_home_dir(), f.home.root);
  EXPECT_EQ(expand_tilde("~"), f.home.root);
  EXPECT_EQ(expand_tilde("~/books/a"), f.home.root / "books/a");
  // Only "~" alone or "~/" at the start is expanded; another user's home or a tilde further in is
  // left as text.
  EXPECT_EQ(expand_tilde("~name/x"), fs::path("~name/x"));
  EXPECT_EQ(expand_tilde("a/~/b"), fs::path("a/~/b"));
  EXPECT_EQ(*default_books_parent_path(), f.home.root / "Documents/Vozododer");
  EXPECT_EQ(*default_wastebasket_path(), f.home.root / "Documents/Vozododer/.vozododer/wastebasket");

  // HOME naming a regular file means no home: it is not passed over for another source.
  f.write("file", "x");
  ::setenv("HOME", (f.root / "file").c_str(), 1);
  EXPECT_EQ(core::user_home_dir(), std::nullopt);
  EXPECT_EQ(default_books_parent_path().error(), "Could not locate the home folder.");
  // With no home folder, the tilde path comes back as it was rather than as an error.
  EXPECT_EQ(expand_tilde("~/x"), fs::path("~/x"));
  // Without HOME the password database's entry counts.
  ::unsetenv("HOME");
  const struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  std::error_code ec;
  // An account's entry may name a folder that does not exist, so the lookup is only compared when
  // it does.
  if (fs::is_directory(pw->pw_dir, ec)) {
    EXPECT_EQ(core::user_home_dir(), fs::path(pw->pw_dir));
    EXPECT_EQ(expand_tilde("~/x"), fs::path(pw->pw_dir) / "x");
  }
  ::setenv("HOME", f.home.root.c_str(), 1);
}

TEST(Paths, NormalizeProjectPath) {
  ProjectFixture f;
  // Declared after the fixture and so destroyed before it: the process has left the project folder
  // by the time the fixture is torn down.
  CwdGuard cwd;
  fs::create_directories(f.root / "manuscript/act-1");
  f.write("book.md", "# B\n");
  fs::create_directory_symlink(f.root, f.home.root / "link");

  EXPECT_EQ(*normalize_project_path(f.root.string()), f.root);
  // Links are resolved, so a project opened through a link gets the same path as one opened
  // directly.
  EXPECT_EQ(*normalize_project_path((f.home.root / "link").string()), f.root);
  EXPECT_EQ(*normalize_project_path("~/book/manuscript/.."), f.root);
  fs::current_path(f.root);
  // Empty text stands for the current folder, which is why the folder is changed first.
  EXPECT_EQ(*normalize_project_path(""), f.root);
  EXPECT_EQ(*normalize_project_path("manuscript"), f.root / "manuscript");
  EXPECT_EQ(normalize_project_path("book.md").error(),
            "Project path is not a directory: " + (f.root / "book.md").string());
  // The message shows the path with the tilde expanded but its ".." still in place, as the folder
  // before it does not exist.
  EXPECT_EQ(normalize_project_path("~/missing/../x").error(),
            "Project path is not a directory: " + (f.home.root / "missing/../x").string());

  // The search climbs from the given folder to one that holds a regular file named book.md, here
  // two levels up.
  EXPECT_EQ(*normalize_book_project_path((f.root / "manuscript/act-1").string()), f.root);
  EXPECT_EQ(*normalize_book_project_path(f.root.string()), f.root);
  fs::create_directories(f.home.root / "loose/book.md");  // a folder named book.md does not count
  // This error repeats the path as typed, whereas the one for a missing folder shows it expanded.
  EXPECT_EQ(normalize_book_project_path("~/loose").error(), "Not a book project: ~/loose");
  EXPECT_EQ(normalize_book_project_path("~/nope").error(),
            "Project path is not a directory: " + (f.home.root / "nope").string());
}

TEST(Paths, SafeRelativePath) {
  // Accepted text comes back unchanged, without tidying "./" or "//". Dots inside a name are no
  // parent step, and a backslash is no separator at this stage.
  for (const char* ok : {"a/./b.md", "a//b.md", "", "notes/", "x..y/z", "a\\..\\b"})
    EXPECT_EQ(*safe_relative_path(ok, "Document path"), ok) << ok;
  // A ".." segment is refused even where the path would end up inside the project, as in a/../b.
  for (const char* bad : {"/etc/passwd", "../x.md", "a/../b", "a/.."})
    EXPECT_EQ(safe_relative_path(bad, "Note path").error(), "Note path must stay inside the project.") << bad;
}

TEST(Paths, GuardResolvesLinksAndBackslashes) {
  ProjectFixture f;
  fs::create_directories(f.root / "notes");
  fs::create_directories(f.home.root / "outside");
  f.write("notes/a.md", "a");
  fs::create_directory_symlink(f.home.root / "outside", f.root / "escape");
  fs::create_symlink(f.home.root / "outside/secret.md", f.root / "notes/dangling.md");
  fs::create_symlink("a.md", f.root / "notes/alias.md");
  // Resolved from the notes folder that holds it: two steps up is the home folder, so it leads to
  // the same outside folder as the escape link.
  fs::create_symlink("../../outside", f.root / "notes/up");

  EXPECT_EQ(*project_file_path(f.root, "notes\\a.md", "Document path"), f.root / "notes/a.md");
  // The link's target is checked, but the path returned is still that of the link.
  EXPECT_EQ(*project_file_path(f.root, "notes/alias.md", "Document path"), f.root / "notes/alias.md");
  // Folders that do not exist yet are allowed, so a path for a new document can be checked before
  // it is made.
  EXPECT_EQ(*project_file_path(f.root, "notes/new/deeper.md", "Document path"), f.root / "notes/new/deeper.md");
  // Three ways out are covered: links to an outside folder, a link whose outside target does not
  // exist, and backslashes, which are turned into slashes before the check.
  for (const char* bad :
       {"escape/x.md", "escape", "notes/dangling.md", "notes/up/x.md", "..\\x.md", "notes\\..\\..\\x"})
    EXPECT_EQ(project_file_path(f.root, bad, "Document path").error(), "Document path must stay inside the project.")
        << bad;
}

TEST(Paths, MetadataFolders) {
  ProjectFixture f;
  EXPECT_EQ(*ensure_vozododer_metadata_dir(f.root), f.root / ".vozododer");
  EXPECT_TRUE(ensure_vozododer_metadata_dir(f.root).ok());  // an existing folder is fine

  ProjectFixture g;
  fs::create_directories(g.root / ".vozododer");
  g.write(".vozododer/trash", "not a folder");
  // The folders are made in order and the first failure stops the rest: snapshots exists, trash is
  // blocked by a file of that name, and logs and attachments are never reached. What was already
  // made stays.
  auto st = ensure_project_metadata_folders(g.root);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("(os error"), std::string::npos) << st.error();
  EXPECT_TRUE(fs::is_directory(g.root / ".vozododer/snapshots"));
  EXPECT_FALSE(fs::exists(g.root / ".vozododer/logs"));
  EXPECT_FALSE(fs::exists(g.root / "research/attachments"));

  ASSERT_TRUE(ensure_project_metadata_folders(f.root).ok());
  for (const char* d : {".vozododer/snapshots", ".vozododer/trash", ".vozododer/logs", "research/attachments"})
    EXPECT_TRUE(fs::is_directory(f.root / d)) << d;
}

TEST(Paths, PathTextHelpers) {
  EXPECT_EQ(parent_path("manuscript/act-1/chapter-1.md"), "manuscript/act-1");
  EXPECT_EQ(parent_path("book.md"), std::nullopt);
  EXPECT_EQ(parent_path(""), std::nullopt);
  EXPECT_EQ(parent_path("a/"), "a");
  // A leading slash gives an empty parent, which is not the same as having no parent at all.
  EXPECT_EQ(parent_path("/x"), "");

  EXPECT_TRUE(is_in_path("codex/characters/a.md", "codex"));
  // The folder may sit at any depth but must match a whole segment and have something below it,
  // unless it is the entire path.
  EXPECT_TRUE(is_in_path("world/codex/a.md", "codex"));
  EXPECT_TRUE(is_in_path("codex", "codex"));
  EXPECT_FALSE(is_in_path("codexes/a.md", "codex"));
  EXPECT_FALSE(is_in_path("world/codex", "codex"));

  // The part from the bar on is cut, then blanks and angle brackets are stripped from the ends,
  // while spaces inside the name stay.
  EXPECT_EQ(clean_asset_ref("  <assets/my cover.png>|300 "), "assets/my cover.png");
  EXPECT_EQ(clean_asset_ref("<<a.png>>"), "a.png");
  EXPECT_EQ(clean_asset_ref(" | 300"), "");
  EXPECT_TRUE(is_remote_asset_ref("HTTPS://example.com/a.png"));
  EXPECT_TRUE(is_remote_asset_ref("data:image/png;base64,xx"));
  // The scheme must start the text: case is ignored, but a leading blank is not skipped.
  EXPECT_FALSE(is_remote_asset_ref(" http://example.com"));
  EXPECT_FALSE(is_remote_asset_ref("assets/a.png"));

  // A byte that is not valid UTF-8 becomes U+FFFD, so the result can always be stored as text.
  EXPECT_EQ(relative_path_text("a\\b/c\xff.md"), "a/b/c\xEF\xBF\xBD.md");
}

}  // namespace
}  // namespace voz::project

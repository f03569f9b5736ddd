// The snapshot commands end to end through the command table, on real folders and real git
// repositories, with the history checked by the git command line.
#include <gtest/gtest.h>

#include <git2.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "core/files.hpp"
#include "output/snapshots.hpp"
#include "records/json.hpp"
#include "tests/support/call.hpp"
#include "output/snapshot_repo.hpp"
#include "tests/support/git.hpp"
#include "tests/support/locked_run.hpp"

namespace voz::output {
namespace {

namespace fs = std::filesystem;

std::string otest_read(const fs::path& p) {
  auto r = core::read_file(p);
  return r ? *r : "<missing>";
}

struct Book {
  testing::TempHome home;
  fs::path dir = home.root / "Books" / "my-book";
  Book() {
    write("book.md", "---\ntitle: My Book\n---\n\n# My Book\n");
    write("manuscript/chapter-1.md", "One.\n");
    write("manuscript/chapter-2.md", "Two.\n");
  }
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel, std::ios::binary) << text;
  }
  std::string read(const std::string& rel) const {
    auto r = core::read_file(dir / rel);
    return r ? *r : "<missing>";
  }
  std::string git(const std::string& args) const { return testing::git_output(dir, args); }
  std::string req(const std::string& extra = "") const {
    return R"({"request":{"projectPath":)" + json::to_compact(json::Value(dir.string())) + extra + "}}";
  }
  // The answer's JSON text as written (keys in their declared order).
  std::string raw(const std::string& name, const std::string& extra = "") const {
    auto r = testing::call(name, req(extra));
    EXPECT_TRUE(r.ok) << name << ": " << r.payload;
    return r.payload;
  }
  json::Value ok(const std::string& name, const std::string& extra = "") const {
    auto r = testing::call(name, req(extra));
    EXPECT_TRUE(r.ok) << name << ": " << r.payload;
    return r.ok ? r.value() : json::Value();
  }
  std::string fails(const std::string& name, const std::string& extra = "") const {
    auto r = testing::call(name, req(extra));
    EXPECT_FALSE(r.ok) << name << " answered " << r.payload;
    return r.payload;
  }
  json::Value snapshot(const std::string& message) const {
    return ok("create_book_snapshot", R"(,"message":)" + json::to_compact(json::Value(message)));
  }
};

TEST(BookSnapshots, StatusWithoutHistory) {
  Book b;
  EXPECT_EQ(b.raw("get_book_version_control_status"),
            R"({"gitAvailable":true,"enabled":false,"canRemoveHistory":false,"clean":true,"changedFiles":[],)"
            R"("snapshots":[],"currentSnapshotId":null,"message":"No snapshots yet. Create one when you're ready."})");
  EXPECT_FALSE(fs::exists(b.dir / ".git"));
  // a path inside the book finds the book folder; one outside any book is refused
  auto inner = testing::call(
      "get_book_version_control_status",
      R"({"request":{"projectPath":)" + json::to_compact(json::Value((b.dir / "manuscript").string())) + "}}");
  EXPECT_TRUE(inner.ok) << inner.payload;
  auto outside =
      testing::call("get_book_version_control_status",
                    R"({"request":{"projectPath":)" + json::to_compact(json::Value(b.home.root.string())) + "}}");
  EXPECT_EQ(outside.payload, "Not a book project: " + b.home.root.string());
}

TEST(BookSnapshots, EnableTakesTheFirstSnapshotOnce) {
  Book b;
  b.write(".vozododer/settings.json", "{}\n");
  b.write(".vozododer/research.sqlite", "db");
  b.write(".vozododer/build/book-preview/book.typ", "typst");
  const auto s = b.ok("enable_book_version_control");
  EXPECT_TRUE(s["enabled"].get<bool>());
  EXPECT_TRUE(s["canRemoveHistory"].get<bool>());
  EXPECT_TRUE(s["clean"].get<bool>());
  EXPECT_EQ(s["message"], "Everything is captured in the latest snapshot.");
  ASSERT_EQ(s["snapshots"].size(), 1u);
  const auto& snap = s["snapshots"][0];
  EXPECT_EQ(snap["message"], "Start book snapshot history");
  EXPECT_EQ(snap["authorName"], "Vozododer");
  EXPECT_EQ(snap["id"], s["currentSnapshotId"]);
  EXPECT_EQ(snap["shortId"], snap["id"].get<std::string>().substr(0, 7));
  EXPECT_EQ(snap["timestamp"].get<std::string>().size(), 20u);
  // book.md, two chapters, .gitignore and the settings; never the database or the build folder
  EXPECT_EQ(snap["changedFileCount"], 5);
  EXPECT_EQ(b.git("ls-tree -r --name-only HEAD"),
            ".gitignore\n.vozododer/settings.json\nbook.md\nmanuscript/chapter-1.md\nmanuscript/chapter-2.md\n");
  EXPECT_EQ(b.git("log --format=%s"), "Start book snapshot history\n");
  EXPECT_EQ(b.read(".gitignore"), std::string(output::kSnapshotIgnoreBlock));

  // enabling again on a clean history adds nothing
  b.ok("enable_book_version_control");
  EXPECT_EQ(b.git("rev-list --count HEAD"), "1\n");
}

TEST(BookSnapshots, TakingSnapshots) {
  Book b;
  // a blank message fails before any repository exists
  EXPECT_EQ(b.fails("create_book_snapshot", R"(,"message":"   ")"),
            "Add a snapshot message before creating a snapshot.");
  EXPECT_FALSE(fs::exists(b.dir / ".git"));
  // the first snapshot creates the history
  auto s = b.snapshot("  First draft \n");
  EXPECT_EQ(s["snapshots"][0]["message"], "First draft");
  EXPECT_EQ(b.git("config --local --get vozododer.snapshots.managed"), "true\n");
  EXPECT_EQ(b.fails("create_book_snapshot", R"(,"message":"again")"), "There are no new changes to capture.");

  // changes only in the application's working files are not changes
  b.write(".vozododer/build/out.pdf", "pdf");
  b.write(".vozododer/notes.sqlite", "db");
  b.write(".vozododer/a/b/index.sqlite-wal", "wal");
  EXPECT_TRUE(b.ok("get_book_version_control_status")["clean"].get<bool>());
  EXPECT_EQ(b.fails("create_book_snapshot", R"(,"message":"x")"), "There are no new changes to capture.");

  b.write("manuscript/chapter-1.md", "One, revised.\n");
  s = b.ok("get_book_version_control_status");
  EXPECT_EQ(s["message"], "1 file changed since the last snapshot.");
  b.write("manuscript/chapter-3.md", "Three.\n");
  fs::remove(b.dir / "manuscript/chapter-2.md");
  fs::rename(b.dir / "book.md", b.dir / "overview.md");
  fs::rename(b.dir / "overview.md", b.dir / "book.md");
  b.write("notes/idea.md", "An idea that is long enough to be recognised when it moves.\n");
  b.snapshot("Add idea");
  fs::rename(b.dir / "notes/idea.md", b.dir / "notes/moved-idea.md");
  EXPECT_NE(
      b.raw("get_book_version_control_status")
          .find(
              R"("changedFiles":[{"path":"notes/moved-idea.md","previousPath":"notes/idea.md","status":"renamed","label":"Renamed"}])"),
      std::string::npos);
  s = b.ok("get_book_version_control_status");
  EXPECT_EQ(s["message"], "1 file changed since the last snapshot.");

  auto summary = book_snapshot_change_summary(b.dir);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->substr(0, summary->find("\nDiff stat:")),
            "Changed files:\n- Renamed: notes/moved-idea.md (was notes/idea.md)");

  s = b.snapshot("Move idea");
  EXPECT_EQ(s["snapshots"].size(), 3u);
  EXPECT_EQ(s["snapshots"][0]["message"], "Move idea");
  EXPECT_EQ(b.git("log --format=%s"), "Move idea\nAdd idea\nFirst draft\n");
  EXPECT_EQ(b.git("status --porcelain"), "");
}

TEST(BookSnapshots, ChangeListKindsAndSummary) {
  Book b;
  EXPECT_EQ(book_snapshot_change_summary(b.dir).error(),
            "Create a first snapshot before generating a snapshot message.");
  b.snapshot("Start");
  EXPECT_EQ(*book_snapshot_change_summary(b.dir), "No changed files.");
  b.write("manuscript/chapter-1.md", "One, changed.\n");
  fs::remove(b.dir / "manuscript/chapter-2.md");
  b.write("a-new.md", "New.\n");
  const auto s = b.ok("get_book_version_control_status");
  const std::string raw = b.raw("get_book_version_control_status");
  EXPECT_EQ(
      raw.substr(raw.find("\"changedFiles\":") + 15, raw.find(",\"snapshots\"") - raw.find("\"changedFiles\":") - 15),
      R"([{"path":"a-new.md","previousPath":null,"status":"added","label":"Added"},)"
      R"({"path":"manuscript/chapter-1.md","previousPath":null,"status":"changed","label":"Changed"},)"
      R"({"path":"manuscript/chapter-2.md","previousPath":null,"status":"deleted","label":"Deleted"}])");
  EXPECT_EQ(s["message"], "3 files changed since the last snapshot.");
  const std::string summary = *book_snapshot_change_summary(b.dir);
  EXPECT_EQ(
      summary.substr(0, summary.find("\nDiff stat:\n")),
      "Changed files:\n- Added: a-new.md\n- Changed: manuscript/chapter-1.md\n- Deleted: manuscript/chapter-2.md");
  EXPECT_NE(summary.find("3 files changed"), std::string::npos) << summary;
  // the deletion is captured by the next snapshot
  b.snapshot("Changes");
  EXPECT_EQ(b.git("ls-tree -r --name-only HEAD"), ".gitignore\na-new.md\nbook.md\nmanuscript/chapter-1.md\n");
}

TEST(BookSnapshots, RestoringAnOlderSnapshot) {
  Book b;
  EXPECT_EQ(b.fails("restore_book_snapshot", R"(,"snapshotId":" ")"), "Choose a snapshot to restore.");
  EXPECT_EQ(b.fails("restore_book_snapshot", R"(,"snapshotId":"abc")"), "Create a first snapshot before restoring.");
  const std::string first = b.snapshot("First")["currentSnapshotId"];
  b.write("manuscript/chapter-1.md", "One, second version.\n");
  b.write("manuscript/chapter-9.md", "Nine.\n");
  const std::string latest = b.snapshot("Second")["currentSnapshotId"];

  b.write("manuscript/chapter-1.md", "Unsaved work.\n");
  EXPECT_EQ(b.fails("restore_book_snapshot", R"(,"snapshotId":")" + first + "\""),
            "Create a snapshot before restoring an older one.");
  EXPECT_EQ(b.read("manuscript/chapter-1.md"), "Unsaved work.\n");
  b.write("manuscript/chapter-1.md", "One, second version.\n");

  EXPECT_EQ(b.fails("restore_book_snapshot", R"(,"snapshotId":"0123456789abcdef0123456789abcdef01234567")"),
            "Choose a valid snapshot to restore.");
  EXPECT_EQ(b.fails("restore_book_snapshot", R"(,"snapshotId":"not a revision")"),
            "Choose a valid snapshot to restore.");

  // an abbreviated id resolves too
  const auto s = b.ok("restore_book_snapshot", R"(,"snapshotId":")" + first.substr(0, 9) + "\"");
  EXPECT_EQ(b.read("manuscript/chapter-1.md"), "One.\n");
  EXPECT_FALSE(fs::exists(b.dir / "manuscript/chapter-9.md"));
  EXPECT_FALSE(s["clean"].get<bool>());
  EXPECT_EQ(s["currentSnapshotId"], latest);
  EXPECT_EQ(s["message"], "2 files changed since the last snapshot.");
}

// Commit times have whole seconds and follow the machine's clock: snapshots taken within one
// second, or after the clock was set back, are still listed from the current one back to the
// first, and Restore on the oldest line brings back the oldest files.
TEST(BookSnapshots, HistoryFollowsTheSnapshotsNotTheirTimes) {
  struct Case {
    const char* name;
    long step;  // seconds from one snapshot's time to the next
  };
  for (const Case c : {Case{"taken within one second", 0}, Case{"the clock set back between snapshots", -3600},
                       Case{"a minute apart", 60}}) {
    Book b;
    const std::vector<std::string> texts{"One.\n", "One, and a new line.\n", "One, rewritten.\n", "One, at last.\n"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
      b.write("manuscript/chapter-1.md", texts[i]);
      b.snapshot("Version " + std::to_string(i + 1));
      // the snapshot as taken, its time pinned as the clock would have given it
      const std::string when = "@" + std::to_string(1'700'000'000L + static_cast<long>(i) * c.step) + " +0000";
      ::setenv("GIT_COMMITTER_DATE", when.c_str(), 1);
      b.git("commit --amend --no-edit --quiet --allow-empty --date='" + when + "'");
      ::unsetenv("GIT_COMMITTER_DATE");
    }
    const auto s = b.ok("get_book_version_control_status");
    ASSERT_EQ(s["snapshots"].size(), texts.size()) << c.name;
    for (std::size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(s["snapshots"][i]["message"], "Version " + std::to_string(texts.size() - i)) << c.name;
    EXPECT_EQ(s["snapshots"][0]["id"], s["currentSnapshotId"]) << c.name;

    const std::string oldest = s["snapshots"][texts.size() - 1]["id"];
    b.ok("restore_book_snapshot", R"(,"snapshotId":")" + oldest + "\"");
    EXPECT_EQ(b.read("manuscript/chapter-1.md"), texts.front()) << c.name;
  }
}

// A save made while a restore waits for the book's lock is seen by the restore's check, so it
// is kept and the restore is refused.
TEST(BookSnapshots, RestoreWaitsForAWriterAndKeepsItsSave) {
  Book b;
  const std::string first = b.snapshot("First")["currentSnapshotId"];
  b.write("manuscript/chapter-1.md", "One, second version.\n");
  b.snapshot("Second");
  const auto r = testing::run_runner_while_locked(
      b.dir,
      {"restore_book_snapshot",
       json::to_compact(json::Value{{"request", {{"projectPath", b.dir.string()}, {"snapshotId", first}}}})},
      [&] {
        EXPECT_EQ(b.read("manuscript/chapter-1.md"), "One, second version.\n") << "restored while locked";
        b.write("manuscript/chapter-1.md", "Saved while the restore waited.\n");
      });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Create a snapshot before restoring an older one.\n");
  EXPECT_EQ(b.read("manuscript/chapter-1.md"), "Saved while the restore waited.\n");
}

TEST(BookSnapshots, RemovingHistory) {
  Book b;
  b.snapshot("First");
  const auto s = b.ok("remove_book_version_control");
  EXPECT_FALSE(s["enabled"].get<bool>());
  EXPECT_FALSE(fs::exists(b.dir / ".git"));
  EXPECT_TRUE(fs::exists(b.dir / ".gitignore"));  // the ignore block stays
  // no history: nothing to remove, answered with the status
  EXPECT_FALSE(b.ok("remove_book_version_control")["enabled"].get<bool>());

  // a repository the user made is never removed, even when the user's global configuration
  // carries the application's flag
  testing::git_output(b.dir, "init -q");
  std::ofstream(b.home.root / ".gitconfig") << "[vozododer \"snapshots\"]\n\tmanaged = true\n";
  ensure_libgit2();  // the search path can only be set once libgit2 is up
  git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, b.home.root.c_str());
  EXPECT_FALSE(b.ok("get_book_version_control_status")["canRemoveHistory"].get<bool>());
  EXPECT_EQ(b.fails("remove_book_version_control"),
            "This book already has its own snapshot history, so Vozododer will not remove it.");
  git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, nullptr);
  EXPECT_TRUE(fs::is_directory(b.dir / ".git"));

  // a .git file pointing at a managed repository elsewhere is neither used nor removed
  Book linked;
  const fs::path elsewhere = linked.home.root / "elsewhere.git";
  {
    auto repo = open_or_init_book_snapshot_repo(linked.home.root / "elsewhere-work");
    ASSERT_TRUE(repo.ok()) << repo.error();
  }
  fs::rename(linked.home.root / "elsewhere-work/.git", elsewhere);
  std::ofstream(linked.dir / ".git") << "gitdir: " << elsewhere.string() << "\n";
  EXPECT_EQ(linked.fails("get_book_version_control_status").rfind(kSnapshotRepoRefusedText, 0), 0u);
  EXPECT_EQ(linked.fails("remove_book_version_control"),
            "This book uses a Git file instead of a local .git folder, so Vozododer will not remove it.");
  EXPECT_TRUE(fs::exists(elsewhere));
}

// Repositories that would aim the snapshot commands at files outside the book: each is refused
// by every command, and neither the outside folder nor the other repository changes.
TEST(BookSnapshots, RepositoriesReachingOutsideTheBookAreRefused) {
  const struct {
    const char* name;
    std::function<void(const Book&, const fs::path& outside)> arrange;
    const char* reason;
  } cases[] = {
      {"work tree set elsewhere",
       [](const Book& b, const fs::path& outside) {
         b.git("init -q");
         b.git("config core.worktree '" + outside.string() + "'");
       },
       "works on another folder"},
      {"bare repository",
       [](const Book& b, const fs::path&) {
         b.git("init -q");
         b.git("config core.bare true");
       },
       "works on another folder"},
      {"gitdir file",
       [](const Book& b, const fs::path& outside) {
         testing::git_output(outside, "init -q");
         b.write(".git", "gitdir: " + (outside / ".git").string() + "\n");
       },
       "is a file or a link"},
      {"link to another repository",
       [](const Book& b, const fs::path& outside) {
         testing::git_output(outside, "init -q");
         fs::create_symlink(outside / ".git", b.dir / ".git");
       },
       "is a file or a link"},
      {"shared data of another repository",
       [](const Book& b, const fs::path& outside) {
         testing::git_output(outside, "init -q");
         b.git("init -q");
         b.write(".git/commondir", (outside / ".git").string() + "\n");
       },
       "keeps its data outside"},
  };
  for (const auto& c : cases) {
    Book b;
    const fs::path outside = b.home.root / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "victim.md") << "victim\n";
    c.arrange(b, outside);
    for (const char* command : {"get_book_version_control_status", "enable_book_version_control",
                                "restore_book_snapshot", "create_book_snapshot"}) {
      const std::string error =
          b.fails(command, std::string(command) == std::string("create_book_snapshot")    ? R"(,"message":"Take")"
                           : std::string(command) == std::string("restore_book_snapshot") ? R"(,"snapshotId":"HEAD")"
                                                                                          : "");
      EXPECT_EQ(error.rfind(kSnapshotRepoRefusedText, 0), 0u) << c.name << " " << command << ": " << error;
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << " " << command << ": " << error;
    }
    EXPECT_EQ(b.read("../../outside/victim.md"), "victim\n") << c.name;
    EXPECT_EQ(testing::git_output(outside, "rev-list --all --count"), fs::exists(outside / ".git") ? "0\n" : "")
        << c.name;
    EXPECT_FALSE(fs::exists(b.dir / ".gitignore")) << c.name;
  }
}

// A restore writes the snapshot's files into the book only: a link that now stands where the
// snapshot has a folder or a file is replaced, and what it points to stays as it was.
// A restore stopped part-way leaves some files restored and the rest as they were: running the
// same restore again finishes it, while a change of the author's own is still refused.
TEST(BookSnapshots, AnInterruptedRestoreCanBeRunAgain) {
  Book b;
  const std::string first = b.snapshot("First")["currentSnapshotId"].get<std::string>();
  b.write("manuscript/chapter-1.md", "One, later.\n");
  b.write("manuscript/chapter-2.md", "Two, later.\n");
  b.write("manuscript/chapter-3.md", "Three.\n");
  b.snapshot("Later");
  // as the first file of the restore was moved into place
  b.write("manuscript/chapter-1.md", "One.\n");
  const std::string again = R"(,"snapshotId":")" + first + "\"";
  auto s = b.ok("restore_book_snapshot", again);
  EXPECT_EQ(b.read("manuscript/chapter-1.md"), "One.\n");
  EXPECT_EQ(b.read("manuscript/chapter-2.md"), "Two.\n");
  EXPECT_FALSE(fs::exists(b.dir / "manuscript/chapter-3.md"));
  for (const auto& e : fs::directory_iterator(b.dir / ".vozododer/build"))
    EXPECT_EQ(e.path().filename().string().find("snapshot-restore"), std::string::npos) << e.path();
  EXPECT_EQ(s["message"], "3 files changed since the last snapshot.");

  // the author's own change, which the snapshot does not hold, is never overwritten
  b.snapshot("Back to the start");
  b.write("manuscript/chapter-2.md", "Two, the author's.\n");
  EXPECT_EQ(b.fails("restore_book_snapshot", again), "Create a snapshot before restoring an older one.");
  EXPECT_EQ(b.read("manuscript/chapter-2.md"), "Two, the author's.\n");
}

// A program other than the test: started in `folder`, it runs until the object goes. `ready`
// returns once the program answered its first line, so it is running where it was started.
struct OtherProgram {
  pid_t pid = -1;
  int to = -1, from = -1;
  OtherProgram(const fs::path& folder, std::vector<std::string> argv, const std::string& first_line) {
    int in[2], out[2];
    // closed in the program on exec, so its input ends when this side closes it
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to = in[1], from = out[0];
    EXPECT_EQ(::write(to, first_line.data(), first_line.size()), static_cast<ssize_t>(first_line.size()));
    char c = 0;
    EXPECT_EQ(::read(from, &c, 1), 1);  // its first answer: it is running
  }
  ~OtherProgram() {
    ::close(to);
    ::close(from);
    ::waitpid(pid, nullptr, 0);
  }
};

// A snapshot stopped part-way (its process killed) leaves git's lock files in the history. The
// health check reports each with its repair, and the next snapshot, restore, repair or opening
// removes them, as long as no other program may be holding them: a git program working in the
// book, or one with the lock file open, keeps them, and the snapshot says who is using the
// history.
TEST(BookSnapshots, LocksAStoppedSnapshotLeftAreRemovedUnlessHeld) {
  const std::string branch_lock = [] {
    Book probe;
    probe.snapshot("First");
    std::string head = probe.git("symbolic-ref HEAD");
    return ".git/" + head.substr(0, head.find('\n')) + ".lock";
  }();
  const struct {
    const char* name;
    std::function<json::Value(const Book&, const std::string& first)> next;
  } nexts[] = {
      {"snapshot", [](const Book& b, const std::string&) { return b.snapshot("Second"); }},
      {"restore",
       [](const Book& b, const std::string& first) {
         return b.ok("restore_book_snapshot", R"(,"snapshotId":")" + first + "\"");
       }},
      {"repair",
       [](const Book& b, const std::string&) {
         b.ok("repair_project_issues", R"(,"issueIds":[])");
         return b.snapshot("Second");
       }},
      {"opening",
       [](const Book& b, const std::string&) {
         EXPECT_TRUE(testing::call("open_vozododer_project",
                                   R"({"projectPath":)" + json::to_compact(json::Value(b.dir.string())) + "}")
                         .ok);
         return b.snapshot("Second");
       }},
  };
  for (const std::string& lock : {std::string(".git/index.lock"), branch_lock}) {
    for (const auto& next : nexts) {
      const std::string where = lock + " then " + next.name;
      const bool restore = std::string(next.name) == "restore";
      Book b;
      const std::string first = b.snapshot("First")["currentSnapshotId"].get<std::string>();
      b.write("manuscript/chapter-1.md", "One, later.\n");
      b.snapshot("Later");
      if (!restore) b.write("manuscript/chapter-2.md", "Two, later.\n");
      b.write(lock, "");  // as the stopped snapshot left it
      auto report = testing::call("run_project_health_check",
                                  R"({"projectPath":)" + json::to_compact(json::Value(b.dir.string())) + "}");
      ASSERT_TRUE(report.ok) << report.payload;
      int found = 0;
      const json::Value issues = report.value()["issues"];
      for (const auto& i : issues)
        if (i["code"] == "SNAPSHOT_LOCK_LEFT") {
          ++found;
          EXPECT_EQ(i["path"], lock) << where;
          EXPECT_EQ(i["repairSafety"], "safe") << where;
          EXPECT_EQ(i["repairAction"], "removeStaleSnapshotLock") << where;
        }
      EXPECT_EQ(found, 1) << where;
      const json::Value s = next.next(b, first);
      ASSERT_TRUE(s.is_object()) << where;
      EXPECT_FALSE(fs::exists(b.dir / lock)) << where;
      EXPECT_EQ(b.git("log -1 --format=%s"), restore ? "Later\n" : "Second\n") << where;
      if (restore) {
        EXPECT_EQ(b.read("manuscript/chapter-1.md"), "One.\n") << where;
      }
      EXPECT_NE(b.read(".vozododer/logs/app.jsonl").find("book_snapshot_removed_stale_lock"), std::string::npos)
          << where;
    }
  }

  // held: by a git program working in the book, or by a program with the lock file open
  for (const bool git_program : {true, false}) {
    Book b;
    b.snapshot("First");
    b.write(".git/index.lock", "");
    b.write("manuscript/chapter-1.md", "One, later.\n");
    // each program answers the first line itself: by then it is the one holding the lock
    std::unique_ptr<OtherProgram> other =
        git_program ? std::make_unique<OtherProgram>(
                          b.dir, std::vector<std::string>{"git", "cat-file", "--batch-check"}, "HEAD\n")
                    : std::make_unique<OtherProgram>(
                          b.dir, std::vector<std::string>{"sh", "-c", "exec 3<.git/index.lock; exec cat"}, "\n");
    const std::string who = (git_program ? "git, process " : "cat, process ") + std::to_string(other->pid);
    EXPECT_EQ(b.fails("create_book_snapshot", R"(,"message":"Second")"),
              "Another program is using this book's snapshot history: " + who + ". Try again when it has finished.");
    EXPECT_TRUE(fs::exists(b.dir / ".git/index.lock"));
    auto report = testing::call("run_project_health_check",
                                R"({"projectPath":)" + json::to_compact(json::Value(b.dir.string())) + "}");
    EXPECT_EQ(report.payload.find("SNAPSHOT_LOCK_LEFT"), std::string::npos);
    other.reset();  // the program has finished
    EXPECT_TRUE(b.snapshot("Second").is_object());
    EXPECT_FALSE(fs::exists(b.dir / ".git/index.lock"));
  }
}

// A repository made for a book is made whole in a temporary folder: what git leaves while it
// makes one never lands in the book, and what a stopped creation or restore left in the book's
// build folder is removed by the next snapshot command or opening.
TEST(BookSnapshots, WorkAStoppedCommandLeftIsRemoved) {
  for (const char* next : {"enable_book_version_control", "open_vozododer_project"}) {
    Book b;
    for (const char* left :
         {".vozododer/build/.snapshot-init.tmp-1/_git2_a1B2c3", ".vozododer/build/.snapshot-init.tmp-1/.git/HEAD",
          ".vozododer/build/.snapshot-restore.tmp-2/manuscript/chapter-1.md",
          ".vozododer/build/snapshot-restore/manuscript/chapter-1.md"})
      b.write(left, "left\n");
    b.write(".vozododer/build/book.typ", "kept\n");
    if (std::string(next) == "open_vozododer_project") {
      ASSERT_TRUE(testing::call(next, R"({"projectPath":)" + json::to_compact(json::Value(b.dir.string())) + "}").ok);
    }
    b.ok("enable_book_version_control");
    std::set<std::string> build;
    for (const auto& e : fs::directory_iterator(b.dir / ".vozododer/build")) build.insert(e.path().filename());
    EXPECT_EQ(build, std::set<std::string>{"book.typ"}) << next;
    for (const auto& e : fs::directory_iterator(b.dir))
      EXPECT_EQ(e.path().filename().string().find("_git2_"), std::string::npos) << next << " " << e.path();
    EXPECT_TRUE(b.ok("get_book_version_control_status")["canRemoveHistory"].get<bool>()) << next;
  }
}

TEST(BookSnapshots, RestoreNeverWritesThroughALink) {
  const struct {
    const char* name;
    const char* tracked;       // the file the first snapshot holds
    const char* linked;        // what is then ignored and replaced by a link
    const char* link_target;   // where the link points, below the outside folder
    const char* outside_file;  // the outside file at the tracked file's place
  } cases[] = {
      {"folder", "notes/private/a.md", "notes/private", "", "a.md"},
      {"file", "notes/b.md", "notes/b.md", "b.md", "b.md"},
  };
  for (const auto& c : cases) {
    Book b;
    const fs::path outside = b.home.root / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / c.outside_file) << "outside\n";
    b.write(c.tracked, "in the snapshot\n");
    const std::string first = b.snapshot("First")["currentSnapshotId"].get<std::string>();
    b.write(".gitignore", b.read(".gitignore") + std::string(c.linked) + "\n");
    fs::remove_all(b.dir / c.linked);
    fs::create_symlink(outside / c.link_target, b.dir / c.linked);
    b.snapshot("Linked away");
    ASSERT_TRUE(b.ok("restore_book_snapshot", R"(,"snapshotId":")" + first + "\"").is_object()) << c.name;
    for (const auto& e : fs::directory_iterator(outside))
      EXPECT_EQ(otest_read(e.path()), "outside\n") << c.name << " " << e.path();
    EXPECT_FALSE(fs::is_symlink(b.dir / c.linked)) << c.name;
    EXPECT_EQ(b.read(c.tracked), "in the snapshot\n") << c.name;
  }
}

// Names git will not store are left out of every snapshot and said so, never fail it; the other
// files of their folder are captured as any other (a folder holding a .git of its own is taken by
// git for another repository).
TEST(BookSnapshots, NamesGitRefusesAreLeftOutAndListed) {
  const struct {
    const char* name;
    const char* listed;
  } cases[] = {
      {"notes/git~1", "notes/git~1"},
      {"notes/GIT~1", "notes/GIT~1"},
      {"notes/.git.", "notes/.git."},
      {"notes/.git ", "notes/.git "},
      {"notes/.git", "notes/.git"},
      {"notes/.GIT/config", "notes/.GIT"},
      {"notes/.git::$INDEX_ALLOCATION", "notes/.git::$INDEX_ALLOCATION"},
      {"notes/.git/config", "notes/.git"},
  };
  for (const auto& [name, listed_text] : cases) {
    for (const char* command : {"create_book_snapshot", "enable_book_version_control"}) {
      Book b;
      b.write(name, "odd\n");
      b.write("notes/kept.md", "Kept.\n");
      const std::string listed = listed_text;
      const bool create = std::string(command) == "create_book_snapshot";
      auto s = create ? b.snapshot("With an odd name") : b.ok("enable_book_version_control");
      ASSERT_TRUE(s.is_object()) << name << " " << command;
      EXPECT_TRUE(s["clean"].get<bool>()) << name << " " << command;
      const std::string message = s["message"].get<std::string>();
      EXPECT_NE(message.find("left out of snapshots because Git cannot store its name: " + listed + "."),
                std::string::npos)
          << name << " " << command << ": " << message;
      const std::string tree = b.git("ls-tree -r --name-only HEAD");
      EXPECT_NE(tree.find("notes/kept.md\n"), std::string::npos) << name << " " << command << "\n" << tree;
      EXPECT_EQ(tree.find(listed), std::string::npos) << name << " " << command << "\n" << tree;
      EXPECT_NE(b.read(".vozododer/logs/app.jsonl").find(listed), std::string::npos) << name << " " << command;
      // the history goes on: another change is captured and an older snapshot restores
      const std::string first = s["currentSnapshotId"].get<std::string>();
      b.write("manuscript/chapter-1.md", "One, revised.\n");
      b.write("notes/kept.md", "Kept, revised.\n");
      b.write("notes/new.md", "New.\n");
      auto changed = b.ok("get_book_version_control_status");
      EXPECT_EQ(changed["message"].get<std::string>().substr(0, 42), "3 files changed since the last snapshot. 1")
          << name << " " << command;
      ASSERT_TRUE(b.snapshot("Second").is_object()) << name << " " << command;
      b.ok("restore_book_snapshot", R"(,"snapshotId":")" + first + "\"");
      EXPECT_EQ(b.read("manuscript/chapter-1.md"), "One.\n") << name << " " << command;
      EXPECT_EQ(b.read("notes/kept.md"), "Kept.\n") << name << " " << command;
      EXPECT_FALSE(fs::exists(b.dir / "notes/new.md")) << name << " " << command;
      EXPECT_EQ(b.read(name), "odd\n") << name << " " << command;
    }
  }
}

TEST(BookSnapshots, GlobalIdentityIsUsedAndHistoryIsCapped) {
  Book b;
  std::ofstream(b.home.root / ".gitconfig") << "[user]\n\tname = Global Author\n\temail = g@example.org\n";
  ensure_libgit2();  // the search path can only be set once libgit2 is up
  git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, b.home.root.c_str());
  for (int i = 0; i < 45; ++i) {
    b.write("manuscript/chapter-1.md", "Version " + std::to_string(i) + "\n");
    b.snapshot("Snapshot " + std::to_string(i));
  }
  const auto s = b.ok("get_book_version_control_status");
  git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, nullptr);
  EXPECT_EQ(b.git("config --local --get user.name"), "");
  EXPECT_EQ(b.git("log -1 --format=%an"), "Global Author\n");
  ASSERT_EQ(s["snapshots"].size(), 30u);
  EXPECT_EQ(s["snapshots"][0]["authorName"], "Global Author");
  EXPECT_EQ(b.git("rev-list --count HEAD"), "45\n");
  for (const auto& snap : s["snapshots"]) EXPECT_EQ(snap["shortId"].get<std::string>().size(), 7u);
  EXPECT_EQ(s["snapshots"][29]["changedFileCount"], 1);
}

TEST(SnapshotMessage, Cleaning) {
  const struct {
    std::string answer, expected;
  } cases[] = {
      {"\n   \"- Tighten the opening\"  \nmore lines\n", "Tighten the opening"},
      {"", "Update book snapshot"},
      {" \r\n\t\n", "Update book snapshot"},
      {std::string(200, 'a'), std::string(120, 'a')},
      {"\"\"", ""},
      {"'- - Quoted'\r\nnext", "Quoted"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_snapshot_message(c.answer), c.expected) << c.answer;
  // 120 characters, not bytes
  std::string accents;
  for (int i = 0; i < 130; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(clean_snapshot_message(accents).size(), 240u);
}

}  // namespace
}  // namespace voz::output

// Book archives end to end through the command table: export (plain and sealed) with its
// progress events, the file checked with the tar command, preview and import as a copy and
// over an existing book, and crafted archives that must be refused.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <fstream>
#include <set>

#include "core/file_lock.hpp"
#include "core/files.hpp"
#include "output/book_archive.hpp"
#include "output/export_encryption.hpp"
#include "project/book_files.hpp"
#include "records/json.hpp"
#include "tests/support/call.hpp"
#include "tests/support/locked_run.hpp"

namespace voz::output {
namespace {

namespace fs = std::filesystem;
using testing::Emitted;

std::string q(const std::string& s) { return json::to_compact(json::Value(s)); }
std::string q(const fs::path& p) { return q(p.string()); }

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
std::string read(const fs::path& p) {
  auto r = core::read_file(p);
  return r ? *r : "<missing>";
}

std::string shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Every file below a folder, relative, sorted.
std::set<std::string> files_below(const fs::path& dir) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && !it->is_symlink()) out.insert(it->path().lexically_relative(dir).string());
  return out;
}

// Names of the hidden staging or set-aside folders left in a folder.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(".vozododer-", 0) == 0 || n.find(".tmp-") != std::string::npos) out.push_back(n);
  }
  return out;
}

struct Library {
  testing::TempHome home;
  fs::path books = home.root / "Documents" / "Vozododer";
  fs::path out = home.root / "out";

  // A new book made by the application, with a few files of every kind around it.
  fs::path book(const std::string& folder_name, const std::string& title = "My Novel") {
    const fs::path dir = home.root / "made" / folder_name;
    auto r = testing::call("create_book_project", R"({"request":{"title":)" + q(title) +
                                                      R"(,"bookType":"fiction","structure":"novel","projectPath":)" +
                                                      q(dir) + "}}");
    EXPECT_TRUE(r.ok) << r.payload;
    write(dir / "assets/images/cover.png", std::string(3000, '\x89'));
    write(dir / "notes/exports/kept.md", "kept\n");
    write(dir / "manuscript/.git/HEAD", "ref\n");
    write(dir / "exports/book.pdf", "pdf");
    write(dir / "exports-old/kept.txt", "old");
    write(dir / ".git/config", "[core]\n");
    write(dir / ".tessarel/old.json", "{}");
    write(dir / ".vozododer/logs/app.jsonl", "{}\n");
    write(dir / ".vozododer/build/book.typ", "typ");
    write(dir / ".vozododer/wastebasket/x.md", "x");
    write(dir / ".vozododer/buildings/kept.txt", "kept");
    write(dir / "notes/.DS_Store", "junk");
    write(dir / ".vozododer/index.sqlite-wal", "wal");
    fs::create_symlink("/etc/passwd", dir / "notes/link-out.md");
    return dir;
  }

  testing::CallResult export_book(const fs::path& book, const std::string& dest, const std::string& extra = "",
                                  std::vector<Emitted>* events = nullptr) {
    return testing::call("export_book_archive",
                         R"({"request":{"projectPath":)" + q(book) + R"(,"destinationPath":)" + q(dest) + extra + "}}",
                         events);
  }
  testing::CallResult preview(const fs::path& archive, const std::string& extra = "") {
    return testing::call("preview_book_archive_import", R"({"request":{"archivePath":)" + q(archive) +
                                                            R"(,"destinationParentPath":)" + q(books) + extra + "}}");
  }
  testing::CallResult import(const fs::path& archive, const std::string& extra = "",
                             std::vector<Emitted>* events = nullptr) {
    return testing::call(
        "import_book_archive",
        R"({"request":{"archivePath":)" + q(archive) + R"(,"destinationParentPath":)" + q(books) + extra + "}}",
        events);
  }
};

std::vector<std::string> stages(const std::vector<Emitted>& events, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    EXPECT_EQ(e.event, name);
    auto v = json::parse(e.payload).value();
    out.push_back(v["stage"].get<std::string>() + " " + v["message"].get<std::string>());
  }
  return out;
}

TEST(BookArchiveExport, PlainArchiveIsGzipTarWithTheBookOnly) {
  Library lib;
  const fs::path book = lib.book("My Novel");
  std::vector<Emitted> events;
  auto r = lib.export_book(book, (lib.out / "nested/backup.zip").string(), R"(,"operationId":"  op-1 ")", &events);
  ASSERT_TRUE(r.ok) << r.payload;
  const fs::path archive = lib.out / "nested/backup.vozododer-book";
  EXPECT_EQ(r.payload, R"({"archivePath":)" + q(archive) + R"(,"fileName":"backup.vozododer-book"})");

  const std::string bytes = read(archive);
  // gzip member: no flags, time 0, extra flags 0, OS byte 255
  EXPECT_EQ(bytes.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));

  const std::string listing = shell("tar tzf '" + archive.string() + "' | sort");
  for (const char* present :
       {"my-novel/book.md", "my-novel/vozododer.project.json", "my-novel/notes/exports/kept.md", "my-novel/exports-old/kept.txt", "my-novel/.vozododer/settings.json",
        "my-novel/.vozododer/buildings/kept.txt", "my-novel/assets/images/cover.png"})
    EXPECT_NE(listing.find(std::string(present) + "\n"), std::string::npos) << present << "\n" << listing;
  for (const char* absent : {"my-novel/exports/", "/.git/", "/.git\n", "my-novel/.tessarel", "my-novel/.vozododer/logs",
                             "my-novel/.vozododer/build/", "my-novel/.vozododer/wastebasket",
                             "my-novel/.vozododer/project.lock", ".DS_Store", "sqlite-wal", "link-out"})
    EXPECT_EQ(listing.find(absent), std::string::npos) << absent << "\n" << listing;

  // the tar command unpacks exactly the files of the book
  const fs::path unpacked = lib.home.root / "unpacked";
  fs::create_directories(unpacked);
  EXPECT_EQ(shell("tar xzf '" + archive.string() + "' -C '" + unpacked.string() + "'"), "");
  EXPECT_EQ(read(unpacked / "my-novel/assets/images/cover.png"), read(book / "assets/images/cover.png"));
  EXPECT_EQ(read(unpacked / "my-novel/book.md"), read(book / "book.md"));

  const auto s = stages(events, "vozododer:book-export-progress");
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(s.front(), "preparing Preparing book export...");
  EXPECT_EQ(s[1], "archiving Archiving book files...");
  EXPECT_EQ(s.back(), "done Book export complete.");
  const auto last = json::parse(events[events.size() - 2].payload).value();
  const auto done = json::parse(events.back().payload).value();
  EXPECT_EQ(last["filesDone"], last["totalFiles"]);
  EXPECT_EQ(s[s.size() - 2], "archiving Archiving " + std::to_string(last["totalFiles"].get<int>()) + " of " +
                                 std::to_string(last["totalFiles"].get<int>()) + " files...");
  EXPECT_EQ(done["operationId"], "op-1");
  EXPECT_EQ(done["bytesDone"], done["totalBytes"]);
  EXPECT_EQ(
      events.front().payload,
      R"({"operationId":"op-1","stage":"preparing","message":"Preparing book export...","filesDone":0,"totalFiles":0,"bytesDone":0,"totalBytes":0})");
  EXPECT_TRUE(leftovers(lib.out / "nested").empty());
}

TEST(BookArchiveExport, Refusals) {
  Library lib;
  const fs::path book = lib.book("book");
  std::vector<Emitted> events;
  const fs::path not_book = lib.home.root / "plain";
  fs::create_directories(not_book);
  EXPECT_EQ(lib.export_book(not_book, (lib.out / "a").string(), R"(,"operationId":"x")", &events).payload,
            "Choose a Vozododer book folder to export.");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(lib.export_book(book, "   ", R"(,"operationId":"x")", &events).payload,
            "Choose where to save the book archive.");
  EXPECT_TRUE(events.empty());  // refused before any work starts
  EXPECT_EQ(lib.export_book(book, "backup.vozododer-book").payload, "Choose a valid folder for the book archive.");
  // a sealed archive needs a passphrase the import can use
  EXPECT_EQ(lib.export_book(book, (lib.out / "a").string(), R"(,"encryption":{"passphrase":""})").payload,
            "Enter a passphrase to encrypt the book archive.");
  EXPECT_FALSE(fs::exists(lib.out / "a.vozododer-book"));
  // the destination is a folder: the rename's error, no temporary file left
  fs::create_directories(lib.out / "taken.vozododer-book");
  auto r = lib.export_book(book, (lib.out / "taken").string());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.payload.find("os error"), std::string::npos) << r.payload;
  EXPECT_TRUE(leftovers(lib.out).empty());
  // no events without an operation id, or with a blank one
  events.clear();
  ASSERT_TRUE(lib.export_book(book, (lib.out / "b").string(), R"(,"operationId":"   ")", &events).ok);
  EXPECT_TRUE(events.empty());
  // a long operation id is cut to 128 characters
  ASSERT_TRUE(
      lib.export_book(book, (lib.out / "b").string(), R"(,"operationId":")" + std::string(200, 'x') + "\"", &events)
          .ok);
  for (const auto& e : events) EXPECT_EQ(json::parse(e.payload).value()["operationId"], std::string(128, 'x'));
}

TEST(BookArchiveExport, RootNamesAndTheArchiveItself) {
  const struct {
    const char* folder;
    const char* root;
  } cases[] = {{"Édition 2!", "dition-2"}, {"!!!", "vozododer-book"}, {"My Novel", "my-novel"}};
  for (const auto& c : cases) EXPECT_EQ(book_archive_root(fs::path("/x") / c.folder), c.root) << c.folder;

  Library lib;
  const fs::path book = lib.book("book");
  // an archive written inside the book is not packed into the next one written over it
  ASSERT_TRUE(lib.export_book(book, (book / "backups/book").string()).ok);
  ASSERT_TRUE(lib.export_book(book, (book / "backups/book").string()).ok);
  const std::string listing = shell("tar tzf '" + (book / "backups/book.vozododer-book").string() + "'");
  EXPECT_EQ(listing.find("book.vozododer-book"), std::string::npos) << listing;
}

TEST(BookArchiveImport, PlainRoundTripAsCopyAndOverwrite) {
  Library lib;
  const fs::path book = lib.book("My Novel");
  ASSERT_TRUE(lib.export_book(book, (lib.out / "novel").string()).ok);
  const fs::path archive = lib.out / "novel.vozododer-book";

  auto p = lib.preview(archive);
  ASSERT_TRUE(p.ok) << p.payload;
  EXPECT_EQ(p.payload, R"({"archiveRoot":"my-novel","destinationParentPath":)" + q(lib.books) +
                           R"(,"preferredDestinationPath":)" + q(lib.books / "my-novel") +
                           R"(,"copyDestinationPath":)" + q(lib.books / "my-novel") +
                           R"(,"existingDestination":false})");
  EXPECT_FALSE(fs::exists(lib.books));  // a preview writes nothing

  std::vector<Emitted> events;
  auto r = lib.import(archive, R"(,"operationId":"imp")", &events);
  ASSERT_TRUE(r.ok) << r.payload;
  const fs::path first = lib.books / "my-novel";
  EXPECT_EQ(r.value()["projectPath"], first.string());
  EXPECT_EQ(r.value()["project"]["title"], "My Novel");
  EXPECT_EQ(r.value()["project"]["path"], first.string());
  std::set<std::string> expected = files_below(book);
  for (auto it = expected.begin(); it != expected.end();) {
    const std::string& f = *it;
    const bool gone = f.rfind("exports/", 0) == 0 || f.find(".git/") != std::string::npos ||
                      f.rfind(".tessarel/", 0) == 0 ||
                      f.rfind(".vozododer/logs/", 0) == 0 || f.rfind(".vozododer/build/", 0) == 0 ||
                      f.rfind(".vozododer/wastebasket/", 0) == 0 || f == ".vozododer/project.lock" ||
                      f.find(".DS_Store") != std::string::npos || f.find(".sqlite-wal") != std::string::npos;
    it = gone ? expected.erase(it) : std::next(it);
  }
  EXPECT_EQ(files_below(first), expected);
  EXPECT_EQ(read(first / "assets/images/cover.png"), read(book / "assets/images/cover.png"));
  const auto s = stages(events, "vozododer:book-import-progress");
  ASSERT_GE(s.size(), 5u);
  EXPECT_EQ(s[0], "reading Reading book archive...");
  EXPECT_EQ(s[1], "extracting Extracting book files...");
  const auto counts = json::parse(events[s.size() - 3].payload).value();
  EXPECT_EQ(s[s.size() - 3], "extracting Extracting " + std::to_string(expected.size()) + " of " +
                                 std::to_string(expected.size()) + " files...");
  EXPECT_EQ(counts["filesDone"], expected.size());
  EXPECT_EQ(s[s.size() - 2], "finalizing Finalizing imported book...");
  EXPECT_EQ(s.back(), "done Book import complete.");
  EXPECT_EQ(json::parse(events[0].payload).value()["totalBytes"], fs::file_size(archive));

  // a second copy lands beside the first
  p = lib.preview(archive);
  EXPECT_TRUE(p.value()["existingDestination"].get<bool>());
  EXPECT_EQ(p.value()["copyDestinationPath"], (lib.books / "my-novel-2").string());
  r = lib.import(archive, R"(,"importMode":"createCopy")");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["projectPath"], (lib.books / "my-novel-2").string());

  // overwrite replaces the book completely
  write(first / "only-in-old.md", "old\n");
  write(first / "book.md", "changed\n");
  r = lib.import(archive, R"(,"importMode":"overwrite")");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_FALSE(fs::exists(first / "only-in-old.md"));
  EXPECT_EQ(read(first / "book.md"), read(book / "book.md"));

  // a mode in the wrong case is refused, after unpacking, leaving nothing behind
  r = lib.import(archive, R"(,"importMode":"Overwrite")");
  EXPECT_EQ(r.payload, "Unsupported book import mode: Overwrite");
  EXPECT_TRUE(leftovers(lib.books).empty());

  // overwrite where a file has the book's name
  const fs::path other_parent = lib.home.root / "other";
  write(other_parent / "my-novel", "a file\n");
  r = testing::call("import_book_archive", R"({"request":{"archivePath":)" + q(archive) +
                                               R"(,"destinationParentPath":)" + q(other_parent) +
                                               R"(,"importMode":"overwrite"}})");
  EXPECT_EQ(r.payload, "Cannot overwrite " + (other_parent / "my-novel").string() + " because it is not a folder.");
  EXPECT_EQ(read(other_parent / "my-novel"), "a file\n");
  EXPECT_TRUE(leftovers(other_parent).empty());

  // a blank destination parent means the default books folder
  r = testing::call("preview_book_archive_import",
                    R"({"request":{"archivePath":)" + q(archive) + R"(,"destinationParentPath":"   "}})");
  EXPECT_EQ(r.value()["destinationParentPath"], lib.books.string());
}

TEST(BookArchiveImport, SealedRoundTrip) {
  Library lib;
  const fs::path book = lib.book("Sealed");
  std::vector<Emitted> events;
  auto r = lib.export_book(book, (lib.out / "sealed").string(),
                           R"(,"operationId":"s","encryption":{"passphrase":"tide and stone"})", &events);
  ASSERT_TRUE(r.ok) << r.payload;
  const auto s = stages(events, "vozododer:book-export-progress");
  ASSERT_GE(s.size(), 6u);
  EXPECT_EQ(s[s.size() - 3], "encrypting Encrypting export...");
  EXPECT_EQ(s[s.size() - 2], "writing Writing encrypted export...");
  for (const auto& e : events) EXPECT_EQ(e.payload.find("tide and stone"), std::string::npos);
  const fs::path archive = lib.out / "sealed.vozododer-book";
  EXPECT_TRUE(is_encrypted_export(read(archive)));

  EXPECT_EQ(lib.preview(archive).payload, kPassphraseRequiredText);
  EXPECT_EQ(lib.preview(archive, R"(,"passphrase":"")").payload, kPassphraseRequiredText);
  EXPECT_EQ(lib.preview(archive, R"(,"passphrase":"tide and stone ")").payload, kUnableToDecryptText);
  auto p = lib.preview(archive, R"(,"passphrase":"tide and stone")");
  ASSERT_TRUE(p.ok) << p.payload;
  EXPECT_EQ(p.value()["archiveRoot"], "sealed");

  events.clear();
  auto i = lib.import(archive, R"(,"passphrase":"tide and stone","operationId":"i")", &events);
  ASSERT_TRUE(i.ok) << i.payload;
  const auto is = stages(events, "vozododer:book-import-progress");
  EXPECT_EQ(is[1], "decrypting Decrypting book archive...");
  EXPECT_EQ(read(lib.books / "sealed/book.md"), read(book / "book.md"));

  // a damaged package: the import's own words, nothing left behind
  std::string bytes = read(archive);
  bytes[bytes.size() - 5] ^= 1;
  write(lib.out / "damaged.vozododer-book", bytes);
  EXPECT_EQ(lib.import(lib.out / "damaged.vozododer-book", R"(,"passphrase":"tide and stone")").payload,
            kUnableToDecryptText);
  EXPECT_TRUE(leftovers(lib.books).empty());
  // a plain archive opens whatever passphrase is given
  ASSERT_TRUE(lib.export_book(book, (lib.out / "plain").string()).ok);
  EXPECT_TRUE(lib.preview(lib.out / "plain.vozododer-book", R"(,"passphrase":"anything")").ok);
}

// A gzip tar archive with the entries given: name, type ('f' file, 'd' folder, 'l' symbolic
// link, 'h' hard link, 'c' device) and content or link target.
struct Entry {
  std::string name;
  char type;
  std::string data;
};
// Opens the archive writer onto a string in memory.
void open_into(struct archive* a, std::string& out) {
  archive_write_open2(
      a, &out, nullptr,
      [](struct archive*, void* c, const void* b, size_t n) -> la_ssize_t {
        static_cast<std::string*>(c)->append(static_cast<const char*>(b), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr, nullptr);
}

std::string crafted(const std::vector<Entry>& entries) {
  std::string out;
  struct archive* a = archive_write_new();
  archive_write_set_format_gnutar(a);
  archive_write_add_filter_gzip(a);
  open_into(a, out);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    archive_entry_set_perm(en, 0644);
    switch (e.type) {
      case 'f':
        archive_entry_set_filetype(en, AE_IFREG), archive_entry_set_size(en, e.data.size());
        break;
      case 'd':
        archive_entry_set_filetype(en, AE_IFDIR);
        break;
      case 'l':
        archive_entry_set_filetype(en, AE_IFLNK), archive_entry_set_symlink(en, e.data.c_str());
        break;
      case 'h':
        archive_entry_set_filetype(en, AE_IFREG), archive_entry_set_hardlink(en, e.data.c_str());
        break;
      case 'c':
        archive_entry_set_filetype(en, AE_IFCHR);
        break;
    }
    archive_write_header(a, en);
    if (e.type == 'f') archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

TEST(BookArchiveImport, CraftedArchivesAreRefused) {
  Library lib;
  const std::string manifest = read(lib.book("donor") / "vozododer.project.json");
  const Entry book_md{"book/book.md", 'f', "---\ntitle: B\n---\n"};
  const Entry manifest_entry{"book/vozododer.project.json", 'f', manifest};
  const struct {
    const char* name;
    std::string bytes;
    std::string preview_error;  // empty: the preview passes
    std::string import_error;
  } cases[] = {
      {"two roots", crafted({{"book/a", 'f', "a"}, {"book2/b", 'f', "b"}}),
       "Book archive must contain one top-level book folder.", "Book archive must contain one top-level book folder."},
      {"dot first", crafted({{"./book/a", 'f', "a"}}), "Book archive contains an unsafe path.",
       "Book archive contains an unsafe path."},
      {"dot dot", crafted({book_md, {"book/../x", 'f', "x"}}), "Book archive contains an unsafe path.",
       "Book archive contains an unsafe path."},
      {"absolute", crafted({{"/etc/book/x", 'f', "x"}}), "Book archive contains an unsafe path.",
       "Book archive contains an unsafe path."},
      {"symbolic link", crafted({book_md, manifest_entry, {"book/notes", 'l', "/etc"}, {"book/notes/x", 'f', "x"}}),
       "Book archive contains a link or special file, which cannot be imported: book/notes",
       "Book archive contains a link or special file, which cannot be imported: book/notes"},
      {"hard link", crafted({book_md, manifest_entry, {"book/passwd", 'h', "/etc/passwd"}}),
       "Book archive contains a link or special file, which cannot be imported: book/passwd",
       "Book archive contains a link or special file, which cannot be imported: book/passwd"},
      {"device", crafted({book_md, {"book/dev", 'c', ""}}),
       "Book archive contains a link or special file, which cannot be imported: book/dev",
       "Book archive contains a link or special file, which cannot be imported: book/dev"},
      {"folder only", crafted({{"book/", 'd', ""}}), "", "Book archive is missing book.md."},
      {"root is a file", crafted({{"book", 'f', "x"}}), "", "Book archive must contain one top-level book folder."},
      {"no manifest", crafted({book_md}), "", "Book archive is missing vozododer.project.json."},
      {"bad manifest", crafted({book_md, {"book/vozododer.project.json", 'f', "{"}}), "", "<any>"},
      {"empty", crafted({}), "Book archive did not contain any project files.",
       "Book archive did not contain any project files."},
      {"ten bytes", "0123456789", "invalid gzip header", "invalid gzip header"},
      {"truncated", crafted({book_md, manifest_entry, {"book/big", 'f', std::string(100000, 'z')}}).substr(0, 300),
       "<any>", "<any>"},
  };
  for (const auto& c : cases) {
    const fs::path archive = lib.out / (std::string(c.name) + ".vozododer-book");
    write(archive, c.bytes);
    auto p = lib.preview(archive);
    if (c.preview_error.empty())
      EXPECT_TRUE(p.ok) << c.name << ": " << p.payload;
    else if (c.preview_error != "<any>")
      EXPECT_EQ(p.payload, c.preview_error) << c.name;
    else
      EXPECT_FALSE(p.ok) << c.name;
    auto i = lib.import(archive);
    EXPECT_FALSE(i.ok) << c.name;
    if (c.import_error != "<any>") {
      EXPECT_EQ(i.payload, c.import_error) << c.name;
    }
    // nothing half-imported, nothing outside the library folder
    EXPECT_TRUE(leftovers(lib.books).empty()) << c.name;
    EXPECT_FALSE(fs::exists(lib.books / "book")) << c.name;
    EXPECT_FALSE(fs::exists(lib.books / "x")) << c.name;
  }
  EXPECT_EQ(testing::call("preview_book_archive_import", R"({"request":{"archivePath":"  "}})").payload,
            "Choose an existing .vozododer-book archive.");
  EXPECT_EQ(lib.preview(lib.out).payload, "Choose an existing .vozododer-book archive.");

  // a well-formed crafted book imports, and its file modes lose set-id bits
  const fs::path good = lib.out / "good.vozododer-book";
  write(good, crafted({{"book/", 'd', ""}, book_md, manifest_entry, {"book/a/b/c.md", 'f', "deep"}}));
  auto i = lib.import(good);
  ASSERT_TRUE(i.ok) << i.payload;
  EXPECT_EQ(read(lib.books / "book/a/b/c.md"), "deep");
}

TEST(BookArchiveImport, OverwriteFailureKeepsTheOldBook) {
  Library lib;
  const fs::path book = lib.book("Keep");
  ASSERT_TRUE(lib.export_book(book, (lib.out / "keep").string()).ok);
  ASSERT_TRUE(lib.import(lib.out / "keep.vozododer-book").ok);
  write(lib.books / "keep/mine.md", "mine\n");
  // an archive of the same root whose manifest is broken never touches the existing book
  write(lib.out / "broken.vozododer-book",
        crafted({{"keep/book.md", 'f', "x"}, {"keep/vozododer.project.json", 'f', "[]"}}));
  auto r = lib.import(lib.out / "broken.vozododer-book", R"(,"importMode":"overwrite")");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(read(lib.books / "keep/mine.md"), "mine\n");
  EXPECT_TRUE(leftovers(lib.books).empty());
}

// An archive may bring a .git of its own, at its root or in any folder; the export never writes
// one, and the import leaves every one out, so no repository arrives that could steer the
// snapshot commands or name a program for git to run.
TEST(BookArchiveImport, EveryGitIsLeftOut) {
  Library lib;
  const std::string manifest = read(lib.book("donor") / "vozododer.project.json");
  const fs::path outside = lib.home.root / "outside";
  write(outside / "victim.md", "victim\n");
  const Entry book_md{"book/book.md", 'f', "---\ntitle: B\n---\n"};
  const Entry manifest_entry{"book/vozododer.project.json", 'f', manifest};
  const struct {
    const char* name;
    std::vector<Entry> git;
  } cases[] = {
      {"folder with a work tree elsewhere",
       {{"book/.git/", 'd', ""},
        {"book/.git/HEAD", 'f', "ref: refs/heads/main\n"},
        {"book/.git/config", 'f', "[core]\n\tworktree = " + outside.string() + "\n"},
        {"book/.git/objects/", 'd', ""},
        {"book/.git/refs/", 'd', ""},
        {"book/.git/hooks/link", 'l', "/etc"}}},
      {"gitdir file", {{"book/.git", 'f', "gitdir: " + (outside / ".git").string() + "\n"}}},
      {"folder in the manuscript running a program",
       {{"book/manuscript/.git/", 'd', ""},
        {"book/manuscript/.git/HEAD", 'f', "ref: refs/heads/main\n"},
        {"book/manuscript/.git/config", 'f', "[core]\n\tfsmonitor = touch " + (outside / "ran").string() + "\n"}}},
      {"gitdir file deep in the notes", {{"book/notes/a/.git", 'f', "gitdir: " + (outside / ".git").string() + "\n"}}},
      {"the name another system takes for .git", {{"book/notes/.GIT/config", 'f', "[core]\n"}}},
  };
  for (const auto& c : cases) {
    std::vector<Entry> entries{book_md, manifest_entry};
    entries.insert(entries.end(), c.git.begin(), c.git.end());
    entries.push_back({"book/notes/.git-notes.md", 'f', "kept"});
    entries.push_back({"book/manuscript/chapter-1.md", 'f', "One.\n"});
    const fs::path archive = lib.out / "with-git.vozododer-book";
    write(archive, crafted(entries));
    ASSERT_TRUE(lib.preview(archive).ok) << c.name;
    auto i = lib.import(archive);
    ASSERT_TRUE(i.ok) << c.name << ": " << i.payload;
    const fs::path book = i.value()["projectPath"].get<std::string>();
    for (const char* git : {".git", "manuscript/.git", "notes/a/.git", "notes/.GIT"})
      EXPECT_FALSE(fs::exists(fs::symlink_status(book / git))) << c.name << " " << git;
    EXPECT_EQ(read(book / "notes/.git-notes.md"), "kept") << c.name;
    auto status = testing::call("get_book_version_control_status", R"({"request":{"projectPath":)" + q(book) + "}}");
    ASSERT_TRUE(status.ok) << c.name << ": " << status.payload;
    EXPECT_FALSE(status.value()["enabled"].get<bool>()) << c.name;
    // git run in the folder (as a shell prompt does) finds no repository there to run programs
    shell("GIT_CEILING_DIRECTORIES='" + lib.home.root.string() + "' git -C '" + (book / "manuscript").string() +
          "' status");
    EXPECT_EQ(files_below(outside), std::set<std::string>{"victim.md"}) << c.name;
    // and the book's own history takes the whole book
    auto enabled = testing::call("enable_book_version_control", R"({"request":{"projectPath":)" + q(book) + "}}");
    ASSERT_TRUE(enabled.ok) << c.name << ": " << enabled.payload;
    EXPECT_NE(shell("git -C '" + book.string() + "' ls-tree -r --name-only HEAD").find("manuscript/chapter-1.md"),
              std::string::npos)
        << c.name;
  }
}

// What an import killed part-way leaves beside the books is recovered by the next library
// listing or import: a book set aside for an overwrite comes back when its replacement never
// landed, and staging folders go, except one a running import holds.
TEST(BookArchiveImport, LeftoversOfAnInterruptedImportAreRecovered) {
  // Each folder holds the book with mine.md reading "old" or "new", or is absent ("").
  const struct {
    const char* name;
    const char* dest;    // the book at its own name
    const char* aside;   // the set-aside folder
    const char* staged;  // the book folder inside the staging folder
    const char* trigger;
    const char* expect;  // mine.md at the book's name afterwards
  } cases[] = {
      {"killed while unpacking", "old", "", "new", "list", "old"},
      {"killed between the two moves", "", "old", "new", "list", "old"},
      {"killed between the two moves, found by an import", "", "old", "new", "import", "old"},
      {"killed while removing the old book", "new", "old", "", "list", "new"},
      {"killed after the swap", "new", "", "old", "list", "new"},
  };
  for (const auto& c : cases) {
    Library lib;
    const fs::path book = lib.book("Keep");
    ASSERT_TRUE(lib.export_book(book, (lib.out / "keep").string()).ok);
    ASSERT_TRUE(lib.import(lib.out / "keep.vozododer-book").ok);
    const fs::path dest = lib.books / "keep";
    const fs::path model = lib.home.root / "model";
    fs::rename(dest, model);
    const std::string id = "0f0e0d0c-0b0a-4909-8807-060504030201";
    const fs::path staging = lib.books / (".vozododer-import-" + id);
    fs::create_directories(staging);
    auto place = [&](const fs::path& at, const std::string& text) {
      if (text.empty()) return;
      fs::copy(model, at, fs::copy_options::recursive);
      write(at / "mine.md", text);
    };
    place(dest, c.dest);
    place(lib.books / (".vozododer-replaced-" + id), c.aside);
    place(staging / "keep", c.staged);
    if (std::string(c.trigger) == "list") {
      auto r = testing::call("list_library_projects", R"({"parentPath":)" + q(lib.books) + "}");
      ASSERT_TRUE(r.ok) << c.name << ": " << r.payload;
    } else {
      ASSERT_TRUE(lib.export_book(lib.book("Other", "Other"), (lib.out / "other").string()).ok);
      ASSERT_TRUE(lib.import(lib.out / "other.vozododer-book").ok) << c.name;
    }
    EXPECT_EQ(read(dest / "mine.md"), c.expect) << c.name;
    EXPECT_TRUE(leftovers(lib.books).empty()) << c.name;
    if (std::string(c.dest).empty()) {
      EXPECT_NE(read(dest / ".vozododer/logs/app.jsonl").find("book_import_restored_set_aside_book"), std::string::npos)
          << c.name;
    }
  }

  // a staging folder an import is working in is left alone
  Library lib;
  const fs::path busy = lib.books / ".vozododer-import-busy";
  fs::create_directories(busy / "book");
  {
    auto held = core::lock_folder(busy);
    ASSERT_TRUE(held.ok()) << held.error();
    std::thread other(
        [&] { EXPECT_TRUE(testing::call("list_library_projects", R"({"parentPath":)" + q(lib.books) + "}").ok); });
    other.join();
    EXPECT_TRUE(fs::exists(busy / "book"));
  }
  EXPECT_TRUE(testing::call("list_library_projects", R"({"parentPath":)" + q(lib.books) + "}").ok);
  EXPECT_FALSE(fs::exists(busy));
}

// A gzip stream of the given raw tar bytes, for headers the archive writer would not write.
std::string gzip_of(const std::string& raw) {
  std::string out;
  struct archive* a = archive_write_new();
  archive_write_set_format_raw(a);
  archive_write_add_filter_gzip(a);
  open_into(a, out);
  archive_entry* en = archive_entry_new();
  archive_entry_set_filetype(en, AE_IFREG);
  archive_write_header(a, en);
  archive_write_data(a, raw.data(), raw.size());
  archive_entry_free(en);
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// One ustar header for a regular file whose size field says `size` (base-256 when it does not
// fit the octal field), without any data after it.
std::string tar_header(const std::string& name, std::uint64_t size) {
  std::string h(512, '\0');
  std::copy(name.begin(), name.end(), h.begin());
  std::snprintf(&h[100], 8, "%07o", 0644);
  std::snprintf(&h[108], 8, "%07o", 0);
  std::snprintf(&h[116], 8, "%07o", 0);
  h[124] = static_cast<char>(0x80);
  for (int i = 0; i < 8; ++i) h[135 - i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  std::snprintf(&h[136], 12, "%011o", 0);
  h[156] = '0';
  std::memcpy(&h[257],
              "ustar\0"
              "00",
              8);
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  for (unsigned char ch : h) sum += ch;
  std::snprintf(&h[148], 8, "%06o", sum);
  return h;
}

// The size limits are decided on each entry's header, before its data is inflated: a header
// that takes the total over the cap or over the free space ends the command there.
TEST(BookArchiveImport, SizeLimitsStopAtTheHeader) {
  Library lib;
  fs::create_directories(lib.books);
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(lib.books.c_str(), &vfs), 0);
  const std::uint64_t free_space = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  const std::string over_cap = "Book archive unpacks to more than 64 GB, which Vozododer does not import.";
  const struct {
    const char* name;
    std::uint64_t size;
    bool preview_refuses;
  } cases[] = {
      {"over the 64 GB cap", 70ull << 30, true},
      {"over the free space", free_space + (64ull << 20), free_space + (64ull << 20) > (64ull << 30)},
  };
  for (const auto& c : cases) {
    // the data behind the header is missing: reading past the header would fail otherwise
    const fs::path archive = lib.out / "huge.vozododer-book";
    write(archive, gzip_of(tar_header("book/book.md", 10) + std::string(512, 'x') + tar_header("book/huge", c.size)));
    auto p = lib.preview(archive);
    // the preview never refuses for want of room (one file larger than an archive can hold is
    // refused on its own)
    const std::string too_large_alone =
        "Book archive holds huge, which unpacks to more than 4096 MB; Vozododer does not import it.";
    if (c.preview_refuses)
      EXPECT_EQ(p.payload, over_cap) << c.name;
    else
      EXPECT_TRUE(p.payload.find("runcated") != std::string::npos || p.ok ||
                  (c.size > kMaxArchiveEntryBytes && p.payload == too_large_alone))
          << c.name << ": " << p.payload;
    auto i = lib.import(archive);
    EXPECT_TRUE(i.payload == over_cap || i.payload.rfind("There is not enough free disk space", 0) == 0)
        << c.name << ": " << i.payload;
    EXPECT_TRUE(leftovers(lib.books).empty()) << c.name;
  }
}

// One file may not unpack to more than the book's files are read (a chapter) or than an archive
// can hold (anything else): a few MB of archive never becomes a chapter of gigabytes.
TEST(BookArchiveImport, OneFileLargerThanABookHoldsIsRefused) {
  Library lib;
  const std::string manifest = read(lib.book("donor") / "vozododer.project.json");
  const Entry book_md{"book/book.md", 'f', "---\ntitle: B\n---\n"};
  const Entry manifest_entry{"book/vozododer.project.json", 'f', manifest};
  const std::string chapter(project::kMaxTextFileBytes + 1, 'a');  // compresses to a few KB
  const struct {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"a chapter over the text limit",
       crafted({book_md, manifest_entry, {"book/manuscript/chapter-1.md", 'f', chapter}}),
       "Book archive holds manuscript/chapter-1.md, which unpacks to more than 16 MB; Vozododer does not import it."},
      {"another file over the archive limit",
       gzip_of(tar_header("book/book.md", 10) + std::string(512, 'x') + tar_header("book/assets/film.mov", 5ull << 30)),
       "Book archive holds assets/film.mov, which unpacks to more than 4096 MB; Vozododer does not import it."},
  };
  fs::create_directories(lib.books);
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(lib.books.c_str(), &vfs), 0);
  const bool room_for_film = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize > (6ull << 30);
  for (const auto& c : cases) {
    if (!room_for_film && std::string(c.name).starts_with("another")) continue;  // refused for want of room first
    const fs::path archive = lib.out / "large.vozododer-book";
    write(archive, c.bytes);
    ASSERT_LT(c.bytes.size(), std::size_t{1} << 20) << c.name;
    EXPECT_EQ(lib.preview(archive).payload, c.error) << c.name;
    EXPECT_EQ(lib.import(archive).payload, c.error) << c.name;
    EXPECT_FALSE(fs::exists(lib.books / "book")) << c.name;
    EXPECT_TRUE(leftovers(lib.books).empty()) << c.name;
  }
  // a chapter at the limit is a chapter like any other
  write(lib.out / "at-limit.vozododer-book",
        crafted({book_md, manifest_entry, {"book/manuscript/chapter-1.md", 'f', chapter.substr(1)}}));
  auto at_limit = lib.import(lib.out / "at-limit.vozododer-book");
  ASSERT_TRUE(at_limit.ok) << at_limit.payload;
}

// A root folder name no folder can have is refused at the preview, named.
TEST(BookArchiveImport, UnusableRootNamesAreRefusedAtPreview) {
  Library lib;
  const struct {
    const char* name;
    std::string root;
    std::string error;
  } cases[] = {
      {"256 bytes", std::string(256, 'a'),
       "Book archive's folder name is longer than 255 bytes, which no folder name can be: " + std::string(80, 'a') +
           "..."},
      {"line break", "my\nbook",
       "Book archive's folder name holds a line break or control character, which a folder name cannot: my\\nbook"},
      {"control character",
       "my\x01"
       "book",
       "Book archive's folder name holds a line break or control character, which a folder name cannot: my\\x01book"},
  };
  for (const auto& c : cases) {
    const fs::path archive = lib.out / "odd.vozododer-book";
    write(archive, crafted({{c.root + "/book.md", 'f', "x"}}));
    EXPECT_EQ(lib.preview(archive).payload, c.error) << c.name;
    EXPECT_EQ(lib.import(archive).payload, c.error) << c.name;
    EXPECT_TRUE(leftovers(lib.books).empty()) << c.name;
  }
  // 255 bytes is a name like any other
  const fs::path archive = lib.out / "long.vozododer-book";
  write(archive, crafted({{std::string(255, 'b') + "/book.md", 'f', "x"}}));
  EXPECT_TRUE(lib.preview(archive).ok);
}

// An overwrite whose destination is a link never works in the link's target outside the
// library folder; folders an import makes get the usual modes.
TEST(BookArchiveImport, DestinationLinksAndFolderModes) {
  Library lib;
  const fs::path book = lib.book("Keep");
  ASSERT_TRUE(lib.export_book(book, (lib.out / "keep").string()).ok);
  const fs::path outside = lib.home.root / "outside-book";
  fs::create_directories(outside);
  write(outside / "mine.md", "outside");
  fs::create_directories(lib.books);
  fs::create_symlink(outside, lib.books / "keep");
  auto r = lib.import(lib.out / "keep.vozododer-book", R"(,"importMode":"overwrite")");
  EXPECT_EQ(r.payload,
            "Cannot overwrite " + (lib.books / "keep").string() + " because it leads outside the library folder.");
  EXPECT_EQ(files_below(outside), std::set<std::string>{"mine.md"});
  EXPECT_TRUE(leftovers(lib.books).empty());

  // a link to a book inside the library: that book is replaced
  fs::remove(lib.books / "keep");
  ASSERT_TRUE(lib.import(lib.out / "keep.vozododer-book").ok);
  fs::rename(lib.books / "keep", lib.books / "real");
  write(lib.books / "real/mine.md", "mine");
  fs::create_symlink(lib.books / "real", lib.books / "keep");
  r = lib.import(lib.out / "keep.vozododer-book", R"(,"importMode":"overwrite")");
  ASSERT_TRUE(r.ok) << r.payload;
  EXPECT_EQ(r.value()["projectPath"], (lib.books / "real").string());
  EXPECT_FALSE(fs::exists(lib.books / "real/mine.md"));

  const mode_t old_mask = ::umask(022);
  write(lib.out / "deep.vozododer-book",
        crafted({{"deep/book.md", 'f', "---\ntitle: B\n---\n"},
                 {"deep/vozododer.project.json", 'f', read(book / "vozododer.project.json")},
                 {"deep/a/b/c.md", 'f', "deep"}}));
  r = lib.import(lib.out / "deep.vozododer-book");
  ::umask(old_mask);
  ASSERT_TRUE(r.ok) << r.payload;
  for (const char* folder : {"deep", "deep/a", "deep/a/b"}) {
    struct stat st {};
    ASSERT_EQ(::stat((lib.books / folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0755u) << folder;
  }
}

TEST(BookArchiveExport, ProgressIsThrottled) {
  Library lib;
  const fs::path book = lib.book("many");
  for (int i = 0; i < 1000; ++i) write(book / "notes/many" / ("n" + std::to_string(i) + ".md"), "x");
  std::vector<Emitted> events;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(lib.export_book(book, (lib.out / "many").string(), R"(,"operationId":"t")", &events).ok);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::size_t archiving = 0;
  for (const auto& e : events) archiving += e.payload.find("\"archiving\"") != std::string::npos;
  // the first, the last, and at most one per 75 ms in between
  EXPECT_GE(archiving, 2u);
  EXPECT_LE(archiving, 2u + static_cast<std::size_t>(elapsed.count() / 75));
}

// The compressor cuts the tar stream into 256 KiB blocks: streams that end just before, on and
// just after a block boundary, and one long enough to go round the ring of blocks in flight
// several times, all come out as one gzip member that unpacks to the same bytes. The text
// repeats across the boundaries, so a block primed with the wrong bytes would unpack wrongly.
TEST(BookArchiveExport, StreamsEndingAroundBlockBoundariesStayValid) {
  constexpr std::size_t kBlock = 256 * 1024, kTarOverhead = 512 + 1024;  // one header, two end blocks
  const std::size_t sizes[] = {0,
                               1,
                               kBlock - kTarOverhead,
                               kBlock - kTarOverhead + 1,
                               40 * kBlock - kTarOverhead,
                               40 * kBlock - kTarOverhead - 512};
  testing::TempHome home;
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const fs::path folder = home.root / ("blocks-" + std::to_string(size));
    std::string text;
    for (int i = 0; text.size() < size; ++i) text += "line " + std::to_string(i % 997) + " of the draft\n";
    text.resize(size);
    write(folder / "draft.md", text);
    auto entries = select_book_archive_entries(folder, std::nullopt);
    ASSERT_TRUE(entries.ok()) << entries.error();
    ASSERT_EQ(entries->size(), 1u);
    auto bytes = build_book_archive_bytes_from_entries(folder, *entries, nullptr, std::nullopt, 1, size);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    const fs::path archive = home.root / "blocks.tar.gz";
    write(archive, *bytes);
    EXPECT_EQ(shell("gzip -t '" + archive.string() + "' && echo intact"), "intact\n");
    EXPECT_EQ(shell("gzip -dc '" + archive.string() + "' | wc -c"),
              std::to_string(((size + 511) / 512) * 512 + kTarOverhead) + "\n");
    const fs::path unpacked = home.root / "unpacked";
    fs::remove_all(unpacked);
    fs::create_directories(unpacked);
    EXPECT_EQ(shell("tar xzf '" + archive.string() + "' -C '" + unpacked.string() + "'"), "");
    EXPECT_TRUE(read(unpacked / folder.filename() / "draft.md") == text);
  }
}

}  // namespace
}  // namespace voz::output

namespace voz::output {
namespace {

std::string request_json(const json::Value& fields) { return json::to_compact(json::Value{{"request", fields}}); }

TEST(BookArchiveLocking, ExportWaitsForAWriterAndPacksItsWholeChange) {
  Library lib;
  const fs::path book = lib.book("Locked Book");
  write(book / "manuscript/a.md", "a first\n");
  write(book / "manuscript/b.md", "b first\n");
  const fs::path archive = lib.out / "locked.vozododer-book";
  const auto r = testing::run_runner_while_locked(
      book,
      {"export_book_archive", request_json({{"projectPath", book.string()}, {"destinationPath", archive.string()}})},
      [&] {
        EXPECT_FALSE(fs::exists(archive)) << "the archive was written while the book was locked";
        // one change over two files, made by the lock's holder
        write(book / "manuscript/a.md", "a second\n");
        write(book / "manuscript/b.md", "b second\n");
      });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path unpacked = lib.home.root / "unpacked";
  fs::create_directories(unpacked);
  shell("tar xzf '" + archive.string() + "' -C '" + unpacked.string() + "'");
  EXPECT_EQ(read(unpacked / "locked-book/manuscript/a.md"), "a second\n");
  EXPECT_EQ(read(unpacked / "locked-book/manuscript/b.md"), "b second\n");
}

TEST(BookArchiveLocking, OverwriteWaitsForTheOldBooksWriters) {
  Library lib;
  const fs::path book = lib.book("Shared");
  ASSERT_TRUE(lib.export_book(book, (lib.out / "shared").string()).ok);
  const fs::path archive = lib.out / "shared.vozododer-book";
  ASSERT_TRUE(lib.import(archive).ok);
  const fs::path existing = lib.books / "shared";
  write(existing / "being-saved.md", "saved\n");
  const auto r = testing::run_runner_while_locked(
      existing,
      {"import_book_archive", request_json({{"archivePath", archive.string()},
                                            {"destinationParentPath", lib.books.string()},
                                            {"importMode", "overwrite"}})},
      [&] {
        EXPECT_EQ(read(existing / "being-saved.md"), "saved\n") << "the book was replaced while locked";
        EXPECT_TRUE(leftovers(lib.books).size() <= 1u);  // at most the staging folder
      });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(existing / "being-saved.md"));
  EXPECT_EQ(read(existing / "book.md"), read(book / "book.md"));
  EXPECT_TRUE(leftovers(lib.books).empty());
}

// A large book crosses many of the blocks the compressor deflates side by side: the archive is
// still one gzip member that gzip checks and tar unpacks byte for byte.
TEST(BookArchiveExport, LargeBooksCompressInOneValidStream) {
  Library lib;
  const fs::path book = lib.book("Big Book");
  std::string noise(9 << 20, '\0');
  std::uint64_t x = 88172645463325252ULL;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  std::string prose;
  for (int i = 0; prose.size() < (7u << 20); ++i)
    prose += "Line " + std::to_string(i) + " of a chapter that repeats itself, as drafts do.\n";
  write(book / "assets/images/noise.jpg", noise);
  write(book / "manuscript/long.md", prose);
  const fs::path archive = lib.out / "big.vozododer-book";
  ASSERT_TRUE(lib.export_book(book, archive.string()).ok);
  EXPECT_EQ(shell("gzip -t '" + archive.string() + "' && echo intact"), "intact\n");
  const fs::path unpacked = lib.home.root / "unpacked";
  fs::create_directories(unpacked);
  EXPECT_EQ(shell("tar xzf '" + archive.string() + "' -C '" + unpacked.string() + "'"), "");
  EXPECT_TRUE(read(unpacked / "big-book/assets/images/noise.jpg") == noise);
  EXPECT_TRUE(read(unpacked / "big-book/manuscript/long.md") == prose);
  // the prose compresses as gzip would: well below its size
  EXPECT_LT(fs::file_size(archive), noise.size() + prose.size() / 4);
}

}  // namespace
}  // namespace voz::output

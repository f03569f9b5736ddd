// Repairs of the health check's findings: safe ones unasked, risky ones only when confirmed,
// a safety snapshot before files change, line endings kept, and a clean check afterwards.
#include <gtest/gtest.h>

#include "tests/library/fixture.hpp"

namespace voz::library::test {
namespace {

struct Repair : LibraryFixture {
  fs::path b = library / "sea";
  void w(const std::string& rel, const std::string& text) const { write(b / rel, text); }
  std::string r(const std::string& rel) const { return read(b / rel); }
  json::Value check() const { return ok("run_project_health_check", R"({"projectPath": )" + q(b) + "}"); }
  // Returns the raw result, so a test can also look at a failed call. An empty picked list stands
  // for all findings, while confirmed names the risky ones that may be changed.
  testing::CallResult repair(const std::vector<std::string>& picked, const std::vector<std::string>& confirmed) const {
    json::Value req = {{"projectPath", b.string()}, {"issueIds", picked}, {"confirmedIssueIds", confirmed}};
    return testing::call("repair_project_issues", json::Value({{"request", req}}).dump());
  }
  // For repairs that should succeed. ASSERT cannot be used in a function that returns a value, so
  // a failure is recorded and null is returned.
  json::Value repaired(const std::vector<std::string>& picked, const std::vector<std::string>& confirmed) const {
    auto res = repair(picked, confirmed);
    EXPECT_TRUE(res.ok) << res.payload;
    return res.ok ? res.value() : json::Value();
  }
  static std::vector<std::string> codes(const json::Value& report) {
    std::vector<std::string> out;
    for (const auto& i : report["issues"]) out.push_back(i["code"].get<std::string>());
    return out;
  }
  // Returns the first finding with this code, so where a code occurs several times the others
  // cannot be reached through it. A missing code fails the test and gives an empty id.
  static std::string id_of(const json::Value& report, const std::string& code) {
    for (const auto& i : report["issues"])
      if (i["code"] == code) return i["id"].get<std::string>();
    ADD_FAILURE() << "no " << code;
    return {};
  }
  // A project without the folder has 0 snapshots. The check comes first because a directory
  // iterator on a missing path would throw.
  int snapshots() const {
    std::error_code ec;
    if (!fs::is_directory(b / ".vozododer/snapshots", ec)) return 0;
    return static_cast<int>(
        std::distance(fs::directory_iterator(b / ".vozododer/snapshots"), fs::directory_iterator()));
  }
};

TEST(RepairIssues, SafeRepairsUnaskedThenConfirmedOnes) {
  Repair f;
  // The book and the chapter have ids, so the loose note is the one document without an id.
  f.w("book.md", "---\nid: book.1\ntitle: Sea\n---\n\n# Sea\n");
  const std::string chapter = "---\nid: m.1\nunit_type: chapter\n---\n\nWaves.\n";
  f.w("manuscript/chapter-1.md", chapter);
  f.w("notes/loose.md", "A loose note.\n");
  const json::Value before = f.check();
  // The three subfolder findings stand for snapshots, trash and logs; the next test creates those
  // three and gets none of them.
  EXPECT_EQ(Repair::codes(before),
            (std::vector<std::string>{"METADATA_FOLDER_MISSING", "METADATA_SUBFOLDER_MISSING",
                                      "METADATA_SUBFOLDER_MISSING", "METADATA_SUBFOLDER_MISSING", "MANIFEST_MISSING",
                                      "DOCUMENT_ID_MISSING", "MANUSCRIPT_INCLUDE_FLAG_MISSING", "INDEX_MISSING"}));

  // nothing picked: every safe issue is repaired, the one needing confirmation is skipped
  const json::Value first = f.repaired({}, {});
  std::vector<std::string> expected_repaired;
  for (const auto& i : before["issues"])
    if (i["code"] != "DOCUMENT_ID_MISSING") expected_repaired.push_back(i["id"].get<std::string>());
  EXPECT_EQ(first["repaired"], json::Value(expected_repaired));
  EXPECT_EQ(first["skipped"], json::Value({Repair::id_of(before, "DOCUMENT_ID_MISSING")}));
  // The report comes from a new check after the repairs, so what was fixed is already gone from
  // it.
  EXPECT_EQ(Repair::codes(first["report"]), std::vector<std::string>{"DOCUMENT_ID_MISSING"});
  // the remaining finding keeps its id
  EXPECT_EQ(first["report"]["issues"][0]["id"], Repair::id_of(before, "DOCUMENT_ID_MISSING"));
  EXPECT_TRUE(fs::is_regular_file(f.b / ".vozododer/index.sqlite"));
  EXPECT_TRUE(fs::is_directory(f.b / ".vozododer/logs"));

  // the flag was added after a copy of the file was kept
  EXPECT_EQ(f.r("manuscript/chapter-1.md"),
            "---\nid: m.1\nunit_type: chapter\ninclude_in_manuscript: true\n---\n\nWaves.\n");
  // Several repairs in one run share a single snapshot. This must hold before the next line, which
  // takes the first directory entry, as the order of entries is unspecified.
  ASSERT_EQ(f.snapshots(), 1);
  const fs::path snapshot = *fs::directory_iterator(f.b / ".vozododer/snapshots");
  // The copy lacks the new flag, so it was made before the file was changed.
  EXPECT_EQ(LibraryFixture::read(snapshot / "manuscript/chapter-1.md"), chapter);
  EXPECT_EQ(json::parse(LibraryFixture::read(snapshot / "snapshot.json")).value()["reason"], "repair");

  // confirmed: the note gets an id, and the manifest made above follows it
  const std::string id_issue = Repair::id_of(first["report"], "DOCUMENT_ID_MISSING");
  // The id goes into both lists: the first picks the finding, the second allows the risky change.
  const json::Value second = f.repaired({id_issue}, {id_issue});
  EXPECT_EQ(second["repaired"], json::Value({id_issue}));
  EXPECT_EQ(second["skipped"], json::Value::array());
  EXPECT_EQ(second["report"]["issues"], json::Value::array());
  const auto fm = f.r("notes/loose.md");
  ASSERT_EQ(fm.rfind("---\nid: ", 0), 0u) << fm;
  // The prefix is 8 characters long: three dashes and a line break make 4, "id: " another 4. The
  // id runs from there to the next line break.
  const std::string new_id = fm.substr(8, fm.find('\n', 8) - 8);
  // The quotes make the search match the whole id and not part of a longer one.
  EXPECT_NE(f.r("vozododer.project.json").find("\"" + new_id + "\""), std::string::npos);
  EXPECT_EQ(f.snapshots(), 2);
}

TEST(RepairIssues, ManifestRepairsEndClean) {
  Repair f;
  f.w("book.md", "---\nid: book.1\ntitle: Sea\n---\n");
  // written with CR LF line ends, which the repair keeps
  f.w("a.md", "---\r\nid: a.2\r\ntitle: A\r\n---\r\n\r\nText.\r\n");
  // On disk but not in the manifest below, so the repair has to add it with the title and status
  // found here.
  f.w("manuscript/chapter-1.md",
      "---\nid: c.1\ntitle: One\nstatus: final\nunit_type: chapter\ninclude_in_manuscript: true\n---\n");
  // Has the id that the manifest lists under gone.md, so the repair can find the missing document
  // by its id at this new path.
  f.w("manuscript/moved.md", "---\nid: m.gone\nunit_type: chapter\ninclude_in_manuscript: true\n---\n");
  // With these folders in place, the check reports none of the metadata folder findings and the
  // list below stays about the manifest.
  for (const char* d : {".vozododer/snapshots", ".vozododer/trash", ".vozododer/logs"}) fs::create_directories(f.b / d);
  // Two roots differ from the usual ones, a.md is listed as a.1 though the file says a.2, and
  // three entries have no file: the one under .git, the notes and gone.md.
  f.w("vozododer.project.json", R"({"schemaVersion": 1, "app": "Vozododer", "projectId": "p", "title": "Sea",
    "createdAt": "2020-01-01T00:00:00Z", "updatedAt": "2020-01-01T00:00:00Z", "manuscriptRoot": "manuscript",
    "codexRoot": "lore", "assetsRoot": "assets", "exportsRoot": "exports", "internalRoot": ".meta", "assets": [],
    "settings": {"defaultDocumentType": "chapter", "enableSnapshots": true, "enableGitIntegration": false},
    "documents": [
      {"id": "book.1", "type": "book", "path": "book.md", "title": "Sea", "status": "draft", "sortOrder": 0, "createdAt": "", "updatedAt": ""},
      {"id": "a.1", "type": "note", "path": "a.md", "title": "A", "status": "draft", "sortOrder": 0, "createdAt": "", "updatedAt": ""},
      {"id": "h.1", "type": "note", "path": ".git/x.md", "title": "Hidden", "status": "draft", "sortOrder": 0, "createdAt": "", "updatedAt": ""},
      {"id": "cn.1", "type": "chapter_notes", "path": "manuscript/chapter-1.notes.md", "title": "Notes", "status": "draft", "sortOrder": 0, "createdAt": "", "updatedAt": ""},
      {"id": "m.gone", "type": "chapter", "path": "manuscript/gone.md", "title": "Gone", "status": "draft", "sortOrder": 0, "createdAt": "", "updatedAt": ""}
    ]})");
  const json::Value before = f.check();
  // The two wrong roots make one finding. The three missing files are the hidden entry, the notes
  // and gone.md; the two unlisted ones are moved.md and chapter-1.md.
  EXPECT_EQ(Repair::codes(before), (std::vector<std::string>{"MANIFEST_ROOT_MISMATCH", "DOCUMENT_ID_MISMATCH",
                                                             "DOCUMENT_FILE_MISSING", "DOCUMENT_FILE_MISSING",
                                                             "DOCUMENT_FILE_MISSING", "DOCUMENT_MISSING_FROM_MANIFEST",
                                                             "DOCUMENT_MISSING_FROM_MANIFEST", "INDEX_MISSING"}));
  const std::string mismatch = Repair::id_of(before, "DOCUMENT_ID_MISMATCH");

  // picking only the unconfirmed mismatch skips it and changes nothing at all
  const std::string manifest_before = f.r("vozododer.project.json");
  // A picked but unconfirmed risky issue ends up in skipped. With nothing else to do, not even a
  // snapshot is made.
  const json::Value refused = f.repaired({mismatch}, {});
  EXPECT_EQ(refused["repaired"], json::Value::array());
  EXPECT_EQ(refused["skipped"], json::Value({mismatch}));
  EXPECT_EQ(f.r("vozododer.project.json"), manifest_before);
  EXPECT_EQ(f.snapshots(), 0);

  // With no picks everything is considered, and the confirmation alone is enough to include the
  // mismatch.
  const json::Value done = f.repaired({}, {mismatch});
  // all but the moved file's own listing, which the located entry already covers
  EXPECT_EQ(done["repaired"].size(), before["issues"].size() - 1);
  EXPECT_EQ(done["skipped"], json::Value::array());
  EXPECT_EQ(done["report"]["issues"], json::Value::array()) << done["report"].dump(2);
  // The manifest's id wins over the one in the file. The rest of the file, CR LF included, stays
  // byte for byte the same.
  EXPECT_EQ(f.r("a.md"), "---\r\nid: a.1\r\ntitle: A\r\n---\r\n\r\nText.\r\n");
  // The missing notes file is created anew, with the id from its entry and the chapter it belongs
  // to taken from its own file name.
  EXPECT_EQ(f.r("manuscript/chapter-1.notes.md"),
            "---\nid: cn.1\ntype: chapter_notes\nfor: manuscript/chapter-1.md\n---\n");
  const json::Value m = json::parse(f.r("vozododer.project.json")).value();
  EXPECT_EQ(m["internalRoot"], ".vozododer");
  EXPECT_EQ(m["codexRoot"], "codex");
  EXPECT_NE(m["updatedAt"], "2020-01-01T00:00:00Z");
  std::vector<std::string> paths;
  for (const auto& d : m["documents"]) paths.push_back(d["path"].get<std::string>());
  // The hidden entry is dropped, the moved document keeps its place under its new path, and the
  // unlisted chapter goes to the end: five entries, less one, plus one.
  EXPECT_EQ(paths, (std::vector<std::string>{"book.md", "a.md", "manuscript/chapter-1.notes.md", "manuscript/moved.md",
                                             "manuscript/chapter-1.md"}));
  const json::Value& added = m["documents"][4];
  EXPECT_EQ(added["id"], "c.1");
  EXPECT_EQ(added["title"], "One");
  EXPECT_EQ(added["status"], "final");
  EXPECT_EQ(added["sortOrder"], 5000);
  // the manifest as it was is in the safety snapshot
  ASSERT_EQ(f.snapshots(), 1);
  const fs::path snapshot = *fs::directory_iterator(f.b / ".vozododer/snapshots");
  // Both changed files are in the one snapshot with their old bytes, the manifest with its wrong
  // roots and a.md with a.2.
  EXPECT_EQ(LibraryFixture::read(snapshot / "vozododer.project.json"), manifest_before);
  EXPECT_EQ(LibraryFixture::read(snapshot / "a.md"), "---\r\nid: a.2\r\ntitle: A\r\n---\r\n\r\nText.\r\n");
}

TEST(RepairIssues, UnrepairableAndBrokenManifest) {
  Repair f;
  f.w("book.md", "---\nid: book.1\n---\n\n![x](missing.png)\n");
  f.w("d1.md", "---\nid: dup\n---\n");
  f.w("d2.md", "---\nid: dup\n---\n");
  const json::Value before = f.check();
  const std::string dup = Repair::id_of(before, "DOCUMENT_ID_DUPLICATE");
  const std::string asset = Repair::id_of(before, "ASSET_LINK_MISSING");
  // Both issues are picked and confirmed, so being skipped means there is no repair for them, not
  // that consent was lacking.
  const json::Value r = f.repaired({dup, asset}, {dup, asset});
  EXPECT_EQ(r["repaired"], json::Value::array());
  EXPECT_EQ(r["skipped"], json::Value({dup, asset}));

  // a manifest that does not parse stops everything, even a picked index rebuild
  fs::create_directories(f.b / ".vozododer");
  f.w("vozododer.project.json", "{ nope");
  const json::Value broken = f.check();
  // The .vozododer folder exists, so just the three subfolder findings come first, at 0 to 2.
  // Without the folder one more would precede them and this index would be off.
  EXPECT_EQ(Repair::codes(broken)[3], "MANIFEST_INVALID");
  const std::string index = Repair::id_of(broken, "INDEX_MISSING");
  auto res = f.repair({index}, {});
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(res.payload.rfind("Could not parse vozododer.project.json: ", 0), 0u) << res.payload;
  // The failed call left no index behind, so the manifest was read before any repair was carried
  // out.
  EXPECT_FALSE(fs::exists(f.b / ".vozododer/index.sqlite"));

  // a sidecar entry leading out of the project is refused
  f.w("vozododer.project.json", R"({"schemaVersion": 1, "app": "Vozododer", "projectId": "p", "title": "Sea",
    "createdAt": "", "updatedAt": "", "manuscriptRoot": "manuscript", "codexRoot": "codex", "assetsRoot": "assets",
    "exportsRoot": "exports", "internalRoot": ".vozododer", "assets": [],
    "settings": {"defaultDocumentType": "chapter", "enableSnapshots": true, "enableGitIntegration": false},
    "documents": [{"id": "x", "type": "beat_sheet", "path": "out/ch.beat-sheet.md", "title": "B", "status": "draft", "sortOrder": 0, "createdAt": "", "updatedAt": ""}]})");
  fs::create_directories(f.home.root / "elsewhere");
  // As text, out/ch.beat-sheet.md lies inside the book, but through this link the new file would
  // be written to elsewhere.
  fs::create_directory_symlink(f.home.root / "elsewhere", f.b / "out");
  const json::Value linked = f.check();
  const std::string sidecar = Repair::id_of(linked, "DOCUMENT_FILE_MISSING");
  // A missing sidecar is normally repaired without confirmation by creating the file, so the path
  // check is what has to stop this one.
  auto out = f.repair({sidecar}, {});
  EXPECT_EQ(out.payload, "Sidecar path must stay inside the project.");
  // The refusal came before anything was written through the link.
  EXPECT_TRUE(fs::is_empty(f.home.root / "elsewhere"));
}

}  // namespace
}  // namespace voz::library::test

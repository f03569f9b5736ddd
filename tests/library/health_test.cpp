// The health report that opening a book answers (also the health-check command).
#include <gtest/gtest.h>

#include "tests/library/fixture.hpp"

namespace voz::library::test {
namespace {

// code | path | documentId | safety | action | details, one line per issue
std::vector<std::string> summary(const json::Value& report) {
  // One string per issue lets a whole report be compared with a plain list, and a failure shows
  // the line that differs. An issue's message and severity are left out; the tests look at those
  // separately.
  std::vector<std::string> out;
  // Null becomes "-", a string goes in bare, and other values become compact JSON. A details
  // object therefore shows as {"reason":"hiddenPath"}, while a missing documentId leaves " | - | "
  // in the line.
  auto text = [](const json::Value& v) {
    return v.is_null() ? std::string("-") : v.is_string() ? v.get<std::string>() : json::to_compact(v);
  };
  for (const auto& i : report["issues"])
    out.push_back(text(i["code"]) + " | " + text(i["path"]) + " | " + text(i["documentId"]) + " | " +
                  text(i["repairSafety"]) + " | " + text(i["repairAction"]) + " | " + text(i["details"]));
  return out;
}

// Builds one book by hand with many faults at once, so the expected list fixes both what is found
// and the order of the findings. Each file below exists to cause certain lines of that list, or to
// prove that it causes none.
TEST(HealthCheck, FindingsInCheckOrder) {
  LibraryFixture f;
  const fs::path b = f.library / "sea";
  auto w = [&](const std::string& rel, const std::string& text) { LibraryFixture::write(b / rel, text); };
  // The three references expected in the report are "my image.png", with its angle brackets
  // removed, the one written with a title, and "../outside.png". The web address, the #top anchor
  // and the embed with nothing before its bar must give no finding.
  w("book.md",
    "---\nid: book.1\n---\n\n# Sea\n\n![[cover.png|Front]] and ![x](<my image.png>) and "
    "![p](pic.png \"Title\") [web](https://example.com/a.png) [top](#top) ![o](../outside.png) [[|alias]]\n");
  // The embed names just cover.png, without a folder. No finding is expected for it, so the file
  // has to be found by name two folders down.
  w("assets/deep/cover.png", "png");
  w("pic.png", "png");
  // The manifest lists this path under a.1, so the file gives an id mismatch and is not counted as
  // missing from the manifest.
  w("a.md", "---\nid: a.2\n---\n");
  w("no-id.md", "plain\n");
  // Three files sharing an id give a single duplicate finding, with no path of its own and all
  // three paths in its details. Each file still gets its own finding for being absent from the
  // manifest.
  for (const char* p : {"d1.md", "d2.md", "d3.md"}) w(p, "---\nid: dup\n---\n");
  // The include flag is absent here and gives a finding. The next file has it set to false and
  // gives none: what counts is that the flag is present, not its value.
  w("manuscript/chapter-2.md", "---\nid: m.2\nunit_type: chapter\n---\n");
  // This file carries the id that the manifest lists at manuscript/gone.md. That match makes the
  // repair of m.gone safe, with this path as foundPath, whereas m.lost, whose id no file carries,
  // needs confirmation. The new path itself is still reported as missing from the manifest.
  w("manuscript/moved.md", "---\nid: m.gone\ninclude_in_manuscript: false\nunit_type: chapter\n---\n");
  w("state/x.md", "no id, but generated state\n");
  // Of the root folders just internalRoot differs from the expected name, so there is one
  // mismatch. The entries without a file cover the different repairs: a hidden path is to be
  // removed, a beat sheet made again, and a chapter located.
  w("vozododer.project.json", R"({"schemaVersion": 1, "app": "Vozododer", "projectId": "p", "title": "Sea",
    "createdAt": "", "updatedAt": "", "manuscriptRoot": "manuscript", "codexRoot": "codex", "assetsRoot": "assets",
    "exportsRoot": "exports", "internalRoot": ".meta", "assets": [],
    "settings": {"defaultDocumentType": "chapter", "enableSnapshots": true, "enableGitIntegration": false},
    "documents": [
      {"id": "book.1", "type": "book", "path": "book.md", "title": "Sea", "status": "draft", "sortOrder": 0, "createdAt": "", "updatedAt": ""},
      {"id": "a.1", "type": "note", "path": "a.md", "title": "A", "status": "draft", "sortOrder": 0, "createdAt": "", "updatedAt": ""},
      {"id": "h.1", "type": "note", "path": ".git/x.md", "title": "Hidden", "status": "draft", "sortOrder": 0, "createdAt": "", "updatedAt": ""},
      {"id": "bs.1", "type": "beat_sheet", "path": "manuscript/chapter-1.beat-sheet.md", "title": "Beats", "status": "draft", "sortOrder": 0, "createdAt": "", "updatedAt": ""},
      {"id": "m.gone", "type": "chapter", "path": "manuscript/gone.md", "title": "Gone", "status": "draft", "sortOrder": 0, "createdAt": "", "updatedAt": ""},
      {"id": "m.lost", "type": "chapter", "path": "manuscript/lost.md", "title": "Lost", "status": "draft", "sortOrder": 0, "createdAt": "", "updatedAt": ""}
    ]})");

  const std::string args = R"({"projectPath": )" + LibraryFixture::q(b) + "}";
  const json::Value report = LibraryFixture::ok("run_project_health_check", args);
  EXPECT_EQ(report["projectPath"], b.string());
  // Twenty characters is the length of a time written as YYYY-MM-DDTHH:MM:SSZ; the value itself
  // changes with each run.
  EXPECT_EQ(report["checkedAt"].get<std::string>().size(), 20u);
  const std::vector<std::string> expected = {
      "METADATA_FOLDER_MISSING | .vozododer | - | safe | recreateMetadataFolders | -",
      "METADATA_SUBFOLDER_MISSING | .vozododer/snapshots | - | safe | recreateMetadataFolders | -",
      "METADATA_SUBFOLDER_MISSING | .vozododer/trash | - | safe | recreateMetadataFolders | -",
      "METADATA_SUBFOLDER_MISSING | .vozododer/logs | - | safe | recreateMetadataFolders | -",
      R"(MANIFEST_ROOT_MISMATCH | vozododer.project.json | - | safe | normalizeManifestRoots | {"mismatches":[{"actual":".meta","expected":".vozododer","field":"internalRoot"}]})",
      "DOCUMENT_ID_MISSING | no-id.md | - | needs-confirmation | addDocumentId | -",
      R"(DOCUMENT_ID_DUPLICATE | - | dup | needs-confirmation | resolveDuplicateDocumentId | {"paths":["d1.md","d2.md","d3.md"]})",
      "MANUSCRIPT_INCLUDE_FLAG_MISSING | manuscript/chapter-2.md | m.2 | safe | addIncludeInManuscript | -",
      R"(DOCUMENT_ID_MISMATCH | a.md | a.1 | needs-confirmation | restoreManifestDocumentId | {"frontmatterId":"a.2","manifestId":"a.1"})",
      R"(DOCUMENT_FILE_MISSING | .git/x.md | h.1 | safe | removeUnsupportedManifestEntry | {"reason":"hiddenPath"})",
      "DOCUMENT_FILE_MISSING | manuscript/chapter-1.beat-sheet.md | bs.1 | safe | recreateManuscriptSidecar | -",
      R"(DOCUMENT_FILE_MISSING | manuscript/gone.md | m.gone | safe | locateMovedFile | {"foundPath":"manuscript/moved.md"})",
      "DOCUMENT_FILE_MISSING | manuscript/lost.md | m.lost | needs-confirmation | locateMovedFile | -",
      "DOCUMENT_MISSING_FROM_MANIFEST | d1.md | dup | safe | addFileToManifest | -",
      "DOCUMENT_MISSING_FROM_MANIFEST | d2.md | dup | safe | addFileToManifest | -",
      "DOCUMENT_MISSING_FROM_MANIFEST | d3.md | dup | safe | addFileToManifest | -",
      "DOCUMENT_MISSING_FROM_MANIFEST | manuscript/chapter-2.md | m.2 | safe | addFileToManifest | -",
      "DOCUMENT_MISSING_FROM_MANIFEST | manuscript/moved.md | m.gone | safe | addFileToManifest | -",
      "DOCUMENT_MISSING_FROM_MANIFEST | no-id.md | - | needs-confirmation | addFileToManifest | -",
      "INDEX_MISSING | .vozododer/index.sqlite | - | safe | rebuildIndex | -",
      R"(ASSET_LINK_MISSING | book.md | - | needs-confirmation | locateAsset | {"assetRef":"my image.png"})",
      R"(ASSET_LINK_MISSING | book.md | - | needs-confirmation | locateAsset | {"assetRef":"pic.png \"Title\""})",
      R"(ASSET_LINK_MISSING | book.md | - | needs-confirmation | locateAsset | {"assetRef":"../outside.png"})",
  };
  EXPECT_EQ(summary(report), expected);
  // Index 12 is the thirteenth expected line, the one for m.lost. A finding added before it moves
  // this index, while the next check counts from the end and depends on the three asset lines
  // staying last.
  EXPECT_EQ(report["issues"][12]["message"], "Lost is listed in the project but the file is missing.");
  // a missing link's issue names the link
  EXPECT_EQ(report["issues"][expected.size() - 3]["message"],
            "A Markdown link points to a file Vozododer could not find: my image.png");

  // the same findings get the same ids on the next run; the check itself writes nothing
  const json::Value again = LibraryFixture::ok("run_project_health_check", args);
  // Stops the test on a different count, because the loop uses one index for both lists.
  ASSERT_EQ(again["issues"].size(), report["issues"].size());
  for (std::size_t i = 0; i < again["issues"].size(); ++i)
    EXPECT_EQ(again["issues"][i]["id"], report["issues"][i]["id"]);
  // Had a run made this folder, the first finding of the list would no longer be true.
  EXPECT_FALSE(fs::exists(b / ".vozododer"));
}

// Every kind of file the application writes, made through the commands the page sends, passes
// the application's own check: the book and its chapters and scenes, beat sheets and chapter
// notes, notes (and captured replies) holding locate markers, codex entries and section items.
TEST(HealthCheck, WhatTheApplicationWritesPassesItsOwnCheck) {
  LibraryFixture f;
  const fs::path b = f.library / "sea";
  const std::string book = LibraryFixture::q(b);
  // The fields are pasted in as raw JSON after a comma, so they must hold at least one field and
  // bring no braces of their own. Commands that take projectPath at the top level go through ok
  // directly.
  auto request = [&](const std::string& command, const std::string& fields) {
    return LibraryFixture::ok(command, R"({"request": {"projectPath": )" + book + ", " + fields + "}}");
  };
  LibraryFixture::ok("create_book_project",
                     R"({"request": {"projectPath": )" + book +
                         R"(, "title": "Sea", "bookType": "fiction", "authorName": "Ann", "structure": "novel"}})");
  const json::Value chapter = request("create_manuscript_unit", R"("parentPath": "manuscript/act-1", "unitType": "chapter")");
  const std::string chapter_path = chapter["entry"]["relativePath"].get<std::string>();
  // Dropping the three characters of ".md" turns the chapter's file into the folder of the same
  // name: manuscript/act-1/x.md gives manuscript/act-1/x, the parent of the new section.
  request("create_manuscript_unit", R"("parentPath": )" + LibraryFixture::q(chapter_path.substr(0, chapter_path.size() - 3)) +
                                        R"(, "unitType": "section")");
  request("open_or_create_beat_sheet_for_manuscript_unit", R"("relativePath": )" + LibraryFixture::q(chapter_path));
  request("open_or_create_chapter_notes_for_manuscript_unit", R"("relativePath": )" + LibraryFixture::q(chapter_path));
  // The backslashes are JSON escapes, since this text is pasted between quotes in the captured
  // reply below. The saved note holds the same sentence unescaped, because q escapes it there.
  const std::string quoted = R"(\"The tide turned.\" [[locate:The tide turned.]] and [[locate-inferred:tide]])";
  const json::Value note = request("create_project_note", R"("section": "Notes")");
  const std::string note_path = note["entry"]["relativePath"].get<std::string>();
  // The note is read first so that the save sends its created text with one line added, not that
  // line alone.
  const json::Value read = LibraryFixture::ok(
      "read_markdown_document", R"({"projectPath": )" + book + R"(, "relativePath": )" + LibraryFixture::q(note_path) + "}");
  request("save_markdown_document", R"("relativePath": )" + LibraryFixture::q(note_path) + R"(, "markdown": )" +
                                        LibraryFixture::q(read["markdown"].get<std::string>() + "\n" +
                                                          "She said \"The tide turned.\" [[locate:The tide turned.]] "
                                                          "and [[locate-inferred:tide]]\n"));
  request("create_captured_ai_chapter_note",
          R"("chapterPath": )" + LibraryFixture::q(chapter_path) +
              R"(, "title": "Reply", "boardMemberId": "editor", "boardMemberName": "Editor", "assistantContent": ")" +
              quoted + R"(")");
  // One name for all seven types shows that equal names do not lead to duplicate ids, and its
  // quotation marks test how a name is written into the front matter.
  for (const char* type : {"characters", "locations", "organizations", "items", "concepts", "events", "style"})
    request("create_codex_entry", std::string(R"("entryType": ")") + type + R"(", "name": "Mara \"M\" Quill")");
  for (const char* section : {"Characters", "Sources", "Reports", "Notes"})
    request("create_section_item", std::string(R"("section": ")") + section + "\"");
  request("save_research_item", R"("kind": "source", "scopeType": "book", "scopeId": "sea", "title": "Tide tables")");

  const json::Value report = LibraryFixture::ok("run_project_health_check", R"({"projectPath": )" + book + "}");
  // Comparing with an empty list, not a count, prints any finding that turns up. It also means
  // that the commands above must have left an index and the metadata folders behind.
  EXPECT_EQ(summary(report), std::vector<std::string>{});
}

TEST(HealthCheck, IdsAndManifestCases) {
  LibraryFixture f;
  const fs::path b = f.book(f.library / "sea", "Sea");
  // With the folder present but empty, the finding for the folder itself drops out and its three
  // missing subfolders take places 0 to 2. That puts the manifest's finding at index 3.
  fs::create_directories(b / ".vozododer");
  LibraryFixture::write(b / "vozododer.project.json", "not json");
  const json::Value report =
      LibraryFixture::ok("run_project_health_check", R"({"projectPath": )" + LibraryFixture::q(b) + "}");
  ASSERT_GE(report["issues"].size(), 4u);
  EXPECT_EQ(report["issues"][3]["code"], "MANIFEST_INVALID");
  EXPECT_EQ(report["issues"][3]["severity"], "error");
  // No repair is offered for a manifest that cannot be parsed.
  EXPECT_EQ(report["issues"][3]["repairAction"], nullptr);
  // A search from the end limited to position 0 answers 0 just when the message starts with this
  // text. What follows is the parser's own wording and is left open.
  EXPECT_EQ(report["issues"][3]["message"].get<std::string>().rfind("Could not parse vozododer.project.json: ", 0), 0u);
  // FNV-1a 64 of "INDEX_MISSING:.vozododer/index.sqlite:"
  EXPECT_EQ(report["issues"].back()["code"], "INDEX_MISSING");
  // The id is "health-", the code in lower case with hyphens, and the hash as 16 hex digits. A
  // change to any of these gives known findings new ids.
  EXPECT_EQ(report["issues"].back()["id"], "health-index-missing-3f5a5ba73deae023");
  // An unreadable manifest lists nothing to compare with, so book.md must not be reported as
  // absent from it.
  for (const auto& i : report["issues"]) EXPECT_NE(i["code"], "DOCUMENT_MISSING_FROM_MANIFEST");
}

}  // namespace
}  // namespace voz::library::test

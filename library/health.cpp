/*
 * Looks over a book folder and gathers what is wrong with it into a report, from metadata folders
 * and manifest to document ids, index database, leftover snapshot locks and asset links. One
 * Markdown scan feeds the checks: its front matter is parsed once into a vector that runs parallel
 * to the file list, and later passes read both by the same index. Findings are built by
 * health_issue and appended in the order of the checks. The comparison with the manifest needs one
 * that could be read and is skipped otherwise, while the remaining checks still run. Link checking
 * comes last and walks the project for file names when a direct lookup of a bare name fails.
 */
#include "library/health.hpp"

#include <sqlite3.h>

#include <map>
#include <set>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "output/snapshot_repo.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/manifest.hpp"
#include "project/unit_types.hpp"
#include "project/markdown.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::library {

namespace fs = std::filesystem;
namespace txt = core::txt;

namespace {

constexpr std::string_view kIdMissingMessage = "A Markdown file is missing a stable Vozododer document ID.";
constexpr std::string_view kManifestMissingMessage =
    "This looks like a Vozododer project, but the manifest is missing.";

// The error_code overload keeps a failed lookup from throwing, so a path that cannot be examined
// counts as absent, the same as one that does not exist.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}
// Links are followed, so a link to a regular file counts and a dangling one does not. A folder
// standing at the path gives false, which the callers report as a missing file.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::optional<std::string> frontmatter_id(const project::FrontmatterEntries& entries) {
  return project::frontmatter_value(entries, "id");
}

// A "/"-separated part that begins with "." and is neither "." nor "..".
bool has_hidden_part(std::string_view path) {
  // Walks the parts without copying them. "notes/.old/a.md" stops with true at ".old", while
  // "../a.md" has just ".." and "a.md" and gives false. The empty parts of a doubled or trailing
  // slash are passed over before front() is called, which needs a character.
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && part.front() == '.' && part != "." && part != "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// The brackets go in four passes, "<" from both ends and then ">" from both ends. "<map.png>"
// loses "<" in the first pass and ">" in the last, leaving "map.png"; a string made up of brackets
// ends up empty.
std::string strip_angles(std::string_view s) {
  while (!s.empty() && s.front() == '<') s.remove_prefix(1);
  while (!s.empty() && s.back() == '<') s.remove_suffix(1);
  while (!s.empty() && s.front() == '>') s.remove_prefix(1);
  while (!s.empty() && s.back() == '>') s.remove_suffix(1);
  return std::string(s);
}

// The link and embed targets of a text: per line, first the Markdown links, then the wiki links.
std::vector<std::string> link_references(std::string_view text) {
  std::vector<std::string> refs;
  std::size_t start = 0;
  // The bound includes text.size(), so an empty text or one ending in a line feed gives a last
  // empty line, which yields nothing. Links are sought within one line, so an opening mark on one
  // line cannot pair with a closing one further down.
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (std::size_t at = 0;;) {
      const std::size_t open = line.find("](", at);
      if (open == std::string_view::npos) break;
      const std::size_t close = line.find(')', open + 2);
      // An opening without its closing mark ends the search for this kind of link on the line, but
      // the wiki pass below still runs.
      if (close == std::string_view::npos) break;
      const std::string_view target = txt::trim(line.substr(open + 2, close - open - 2));
      if (!target.empty()) refs.push_back(project::clean_asset_ref(target));
      // Resuming behind the closing mark makes sure the loop advances, even when the target was
      // empty and nothing was added.
      at = close + 1;
    }
    for (std::size_t at = 0;;) {
      const std::size_t open = line.find("[[", at);
      if (open == std::string_view::npos) break;
      const std::size_t close = line.find("]]", open + 2);
      if (close == std::string_view::npos) break;
      std::string_view inner = line.substr(open + 2, close - open - 2);
      // The part after the bar is display text and must go before the trim: "[[map.png | The
      // map]]" is cut to "map.png " and then trimmed to "map.png".
      if (auto bar = inner.find('|'); bar != std::string_view::npos) inner = inner.substr(0, bar);
      inner = txt::trim(inner);
      // a locate marker of a note points at a passage of the manuscript, not at a file
      const bool marker = inner.starts_with("locate:") || inner.starts_with("locate-inferred:");
      if (!inner.empty() && !marker) refs.push_back(strip_angles(inner));
      at = close + 2;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return refs;
}

// Names of the regular files found below the project (hidden entries and node_modules left
// out), gathered on first use; a walk that fails part-way keeps what it found.
class FileNames {
 public:
  // Building the object just stores the root. The cost of the walk falls on the first contains()
  // call, so a book whose links are found directly does not pay for it.
  explicit FileNames(fs::path root) : root_(std::move(root)) {}
  bool contains(const std::string& name) {
    if (!loaded_) {
      // Set before the walk, so a walk that fails is not started again for each further link.
      loaded_ = true;
      (void)project::walk_files(root_, -1, project::skip_walk_entry_name, [&](const project::WalkEntry& e) -> Status {
        // Bare names are stored without their folders, so files of the same name in different
        // folders share one entry, and a lookup tells that such a file exists but not where.
        if (e.kind == project::WalkEntryKind::File) names_.emplace(e.name);
        return ok_status();
      });
    }
    return names_.count(name) > 0;
  }

 private:
  fs::path root_;
  bool loaded_ = false;
  std::set<std::string, std::less<>> names_;
};

}  // namespace

ProjectHealthIssue health_issue(std::string severity, std::string category, std::string code, std::string message,
                                std::optional<std::string> path, std::optional<std::string> document_id,
                                std::string repair_safety, std::optional<std::string> repair_action,
                                json::Value details) {
  // The key and the slug must be taken before code, path and document_id are moved into the issue
  // below. An absent path or id enters as empty text, so a missing index has the key
  // "INDEX_MISSING:.vozododer/index.sqlite:" and an id that starts with "health-index-missing-".
  // The message is not part of the key, so rewording it leaves the id as it was.
  const std::string key = code + ":" + path.value_or("") + ":" + document_id.value_or("");
  std::string slug = txt::ascii_lower(code);
  for (char& c : slug)
    if (c == '_') c = '-';
  ProjectHealthIssue issue;
  issue.id = "health-" + slug + "-" + project::content_hash(key);
  issue.severity = std::move(severity);
  issue.category = std::move(category);
  issue.code = std::move(code);
  issue.message = std::move(message);
  issue.path = std::move(path);
  issue.documentId = std::move(document_id);
  issue.repairSafety = std::move(repair_safety);
  issue.repairAction = std::move(repair_action);
  issue.details = std::move(details);
  return issue;
}

std::string without_cr_lf(std::string_view text) {
  std::string lf;
  // The input size is an upper bound, since characters are dropped and none are added.
  lf.reserve(text.size());
  // A CR is dropped just when an LF follows it. "a\r\nb\rc" becomes "a\nb\rc": the lone CR stays,
  // and so does a CR at the very end, which the bounds test also keeps from reading past the text.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf.push_back(text[i]);
  return lf;
}

project::FrontmatterEntries frontmatter_entries(std::string_view text) {
  // The first line decides. Text that does not open with a CR LF fence is parsed as it is, which
  // spares a copy of the whole file. A text shorter than five characters is no problem, as substr
  // clamps the length.
  if (text.substr(0, 5) != "---\r\n") return project::parse_frontmatter_view(text).entries;
  return project::parse_frontmatter_view(without_cr_lf(text)).entries;
}

// A path that cannot be normalized or a scan that fails ends the check with an error. What goes
// wrong after that, such as a manifest that does not parse, becomes an issue in the report.
Result<ProjectHealthReport> run_project_health_check(std::string_view project_path) {
  VOZ_TRY(root, project::normalize_project_path(project_path));
  ProjectHealthReport report;
  report.projectPath = project::path_text(root);
  report.checkedAt = core::created_at_iso_like();
  VOZ_TRY(scan, project::scan_markdown_files(root));
  const std::vector<project::MarkdownFile>& files = scan.files;
  auto& issues = report.issues;
  const fs::path meta = root / project::kMetadataDirName;
  const fs::path manifest_file = root / project::kManifestFileName;
  const std::string manifest_rel(project::kManifestFileName);

  if (!is_dir(meta))
    issues.push_back(health_issue("warning", "structure", "METADATA_FOLDER_MISSING",
                                  "Vozododer metadata folders are missing.", ".vozododer", std::nullopt, "safe",
                                  "recreateMetadataFolders"));
  // These run even when the parent folder is missing, so a book without .vozododer gets four
  // findings here: one warning for the folder and one info for each of the three subfolders. They
  // name the same repair.
  for (std::string_view sub : {"snapshots", "trash", "logs"}) {
    if (!is_dir(meta / std::string(sub)))
      issues.push_back(health_issue("info", "structure", "METADATA_SUBFOLDER_MISSING",
                                    "The .vozododer/" + std::string(sub) + " folder is missing.",
                                    ".vozododer/" + std::string(sub), std::nullopt, "safe", "recreateMetadataFolders"));
  }

  // Stays empty when the manifest is missing or invalid. The comparison of documents further down
  // depends on this, as it would otherwise have no list to compare the files with.
  std::optional<project::VozododerProjectManifest> manifest;
  if (is_file(manifest_file)) {
    auto read = project::read_project_manifest(root);
    if (!read) {
      issues.push_back(health_issue("error", "manifest", "MANIFEST_INVALID", read.error(), manifest_rel, std::nullopt,
                                    "not-repairable", std::nullopt));
    } else {
      manifest = std::move(read).value();
      const project::ManifestRoots expected = project::manifest_roots_for_files(root, files);
      json::Value mismatches = json::Value::array();
      // The pairs point into the stored manifest, so they have to be made after it was moved into
      // place. The first four expected values are derived from the scanned files, while
      // internalRoot is held against the fixed metadata folder name.
      const std::pair<const char*, std::pair<const std::string*, std::string>> roots[] = {
          {"manuscriptRoot", {&manifest->manuscriptRoot, expected.manuscriptRoot}},
          {"codexRoot", {&manifest->codexRoot, expected.codexRoot}},
          {"assetsRoot", {&manifest->assetsRoot, expected.assetsRoot}},
          {"exportsRoot", {&manifest->exportsRoot, expected.exportsRoot}},
          {"internalRoot", {&manifest->internalRoot, std::string(project::kMetadataDirName)}},
      };
      for (const auto& [field, values] : roots) {
        if (*values.first == values.second) continue;
        json::Value m = json::Value::object();
        m["actual"] = *values.first;
        m["expected"] = values.second;
        m["field"] = field;
        mismatches.push_back(std::move(m));
      }
      // Differing roots are gathered into one issue, because a single repair normalizes them
      // together. Two wrong roots give one finding with two entries under "mismatches".
      if (!mismatches.empty()) {
        json::Value details = json::Value::object();
        details["mismatches"] = std::move(mismatches);
        issues.push_back(health_issue("warning", "manifest", "MANIFEST_ROOT_MISMATCH",
                                      "Project manifest roots do not match the current Vozododer filesystem layout.",
                                      manifest_rel, std::nullopt, "safe", "normalizeManifestRoots",
                                      std::move(details)));
      }
    }
  } else {
    // The code tells the two cases apart: a metadata folder without a manifest marks the folder as
    // shaped like a project, while without that folder it is plainly MANIFEST_MISSING. The repair
    // is the same for both.
    issues.push_back(health_issue(
        "warning", "manifest", is_dir(meta) ? "MANIFEST_MISSING_VOZODODER_SHAPED_PROJECT" : "MANIFEST_MISSING",
        std::string(kManifestMissingMessage), manifest_rel, std::nullopt, "safe", "createManifestFromCurrentFiles"));
  }

  // A file that cannot be read as text is named, never passed over in silence; what the other
  // checks would say of it waits until it can be read.
  std::set<std::string> unreadable;
  for (const auto& u : scan.unreadable) {
    // Remembered for the manifest comparison, which would otherwise find no scanned file at this
    // path and report a file that is there as missing.
    unreadable.insert(u.relative_path);
    json::Value details = json::Value::object();
    details["reason"] = u.reason;
    issues.push_back(health_issue("error", "structure", "DOCUMENT_UNREADABLE",
                                  "A Markdown file cannot be read as text, so it is left out until it is fixed.",
                                  u.relative_path, std::nullopt, "not-repairable", std::nullopt, std::move(details)));
  }

  // entries[i] belongs to files[i]. Neither vector may be sorted or filtered from here on, or
  // front matter would be matched with the wrong file.
  std::vector<project::FrontmatterEntries> entries(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) entries[i] = frontmatter_entries(files[i].content);

  // Document ids, in the order they were first met.
  std::vector<std::string> id_order;
  // An unordered map has no dependable order, so id_order beside it keeps the duplicate findings
  // in file order from run to run.
  std::unordered_map<std::string, std::vector<std::string>> paths_by_id;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    // Files the manifest leaves out need no id, and skipping them here also keeps them from
    // counting as duplicates.
    if (project::is_manifest_excluded_markdown(f.relative_path)) continue;
    if (auto id = frontmatter_id(entries[i])) {
      auto [it, fresh] = paths_by_id.try_emplace(*id);
      if (fresh) id_order.push_back(*id);
      it->second.push_back(f.relative_path);
    } else {
      issues.push_back(health_issue("warning", "frontMatter", "DOCUMENT_ID_MISSING", std::string(kIdMissingMessage),
                                    f.relative_path, std::nullopt, "needs-confirmation", "addDocumentId"));
    }
  }
  for (const auto& id : id_order) {
    const auto& paths = paths_by_id[id];
    // An id held by one file is fine. For a shared one a single issue lists the paths in "paths"
    // and leaves its own path empty, since no one file is to blame.
    if (paths.size() < 2) continue;
    json::Value details = json::Value::object();
    details["paths"] = paths;
    issues.push_back(health_issue("error", "frontMatter", "DOCUMENT_ID_DUPLICATE",
                                  "Two or more Markdown files share the same document ID.", std::nullopt, id,
                                  "needs-confirmation", "resolveDuplicateDocumentId", std::move(details)));
  }

  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    const std::string unit = project::infer_manuscript_unit_type(f.relative_path, entries[i]);
    if (project::should_repair_missing_include_in_manuscript(f.relative_path, unit, entries[i]))
      issues.push_back(health_issue("info", "frontMatter", "MANUSCRIPT_INCLUDE_FLAG_MISSING",
                                    "Printable manuscript prose is missing include_in_manuscript: true.",
                                    f.relative_path, frontmatter_id(entries[i]), "safe", "addIncludeInManuscript"));
  }

  if (manifest) {
    // Two lookups for two questions: by_path tells whether a listed file is still in its place,
    // and path_by_id where a file carrying the same id stands now. If several files share an id,
    // the last one in file order is kept.
    std::unordered_map<std::string, std::size_t> by_path;
    std::unordered_map<std::string, std::string> path_by_id;
    for (std::size_t i = 0; i < files.size(); ++i) {
      by_path.emplace(files[i].relative_path, i);
      if (auto id = frontmatter_id(entries[i])) path_by_id[*id] = files[i].relative_path;
    }
    std::set<std::string> listed;
    for (const auto& doc : manifest->documents) {
      // Recorded before the early exits below, so that the reverse pass over the files does not
      // report a listed document as unlisted.
      listed.insert(doc.path);
      if (unreadable.count(doc.path)) continue;  // there, and reported above
      if (auto it = by_path.find(doc.path); it != by_path.end()) {
        auto id = frontmatter_id(entries[it->second]);
        // A file without an id is not a mismatch; the id pass above deals with that.
        if (id && *id != doc.id) {
          json::Value details = json::Value::object();
          details["frontmatterId"] = *id;
          details["manifestId"] = doc.id;
          issues.push_back(health_issue("warning", "frontMatter", "DOCUMENT_ID_MISMATCH",
                                        "A Markdown file's ID does not match the project manifest.", doc.path, doc.id,
                                        "needs-confirmation", "restoreManifestDocumentId", std::move(details)));
        }
        continue;
      }
      // The listed path has no scanned file. If another file carries the document's id, it was
      // most likely moved, and its path is offered as a hint for the repair.
      std::optional<std::string> found;
      if (auto it = path_by_id.find(doc.id); it != path_by_id.end()) found = it->second;
      const bool sidecar = project::is_beat_sheet_path(doc.path) || project::is_chapter_notes_path(doc.path);
      std::string safety = "safe";
      std::string action;
      json::Value details = nullptr;
      // The order of the branches matters: a hidden path is to be removed from the manifest even
      // if it also looks like a sidecar. A sidecar can be made anew. Other documents have to be
      // located, which is safe when the id turned up elsewhere: with "a/one.md" listed and its id
      // found in "b/one.md", foundPath is "b/one.md". Without such a match the repair needs
      // confirmation.
      if (has_hidden_part(doc.path)) {
        action = "removeUnsupportedManifestEntry";
        details = json::Value::object();
        details["reason"] = "hiddenPath";
      } else if (sidecar) {
        action = "recreateManuscriptSidecar";
      } else {
        action = "locateMovedFile";
        if (!found) safety = "needs-confirmation";
      }
      // The hidden case is excluded again so that its "reason" is not overwritten by foundPath.
      if (!has_hidden_part(doc.path) && found) {
        details = json::Value::object();
        details["foundPath"] = *found;
      }
      issues.push_back(health_issue("warning", "manifest", "DOCUMENT_FILE_MISSING",
                                    doc.title + " is listed in the project but the file is missing.", doc.path, doc.id,
                                    safety, action, std::move(details)));
    }
    // The opposite direction, from disk to manifest. A file that already has an id can be added as
    // it stands; without one the repair asks first.
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto& f = files[i];
      if (listed.count(f.relative_path) || project::is_manifest_excluded_markdown(f.relative_path)) continue;
      auto id = frontmatter_id(entries[i]);
      issues.push_back(health_issue("info", "manifest", "DOCUMENT_MISSING_FROM_MANIFEST",
                                    "A Markdown file exists on disk but is not listed in the manifest.",
                                    f.relative_path, id, id ? "safe" : "needs-confirmation", "addFileToManifest"));
    }
  }

  const fs::path index = meta / "index.sqlite";
  const std::string index_rel = ".vozododer/index.sqlite";
  if (is_file(index)) {
    sqlite3* db = nullptr;
    // Without the CREATE flag, SQLite reports a failure rather than making a new empty database,
    // should the file vanish after the test above.
    int rc = sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // opening reads nothing; the header is read by the first statement
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    // Closed whatever the result, since SQLite can hand back a handle even when opening failed;
    // closing a null handle does nothing. rc still holds the first failure for the test below.
    sqlite3_close(db);
    if (rc != SQLITE_OK)
      issues.push_back(health_issue("warning", "index", "INDEX_CORRUPT",
                                    "The project index could not be opened and can be rebuilt from local files.",
                                    index_rel, std::nullopt, "safe", "rebuildIndex"));
  } else {
    issues.push_back(health_issue("info", "index", "INDEX_MISSING",
                                  "The project index is missing and can be rebuilt from local files.", index_rel,
                                  std::nullopt, "safe", "rebuildIndex"));
  }

  // Git's lock files a snapshot stopped part-way left keep every later snapshot from being
  // taken; one another program may be holding is no finding.
  if (const auto locks = output::book_snapshot_lock_files(root); !locks.empty() && !output::book_snapshot_repo_user(root))
    for (const std::string& lock : locks)
      issues.push_back(health_issue("warning", "structure", "SNAPSHOT_LOCK_LEFT",
                                    "A snapshot that was stopped part-way left a Git lock file, which keeps new "
                                    "snapshots from being taken.",
                                    lock, std::nullopt, "safe", "removeStaleSnapshotLock"));

  FileNames names(root);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    // Empty for a file directly below the root, which the lookup below treats as the root itself.
    const std::string folder = project::parent_path(f.relative_path).value_or("");
    for (const std::string& ref : link_references(f.content)) {
      // Web addresses and "#" anchors within the same page name no file of the book, so there is
      // nothing to look for on disk.
      if (project::is_remote_asset_ref(ref) || (!ref.empty() && ref.front() == '#')) continue;
      bool found = false;
      // The disk is probed just for a reference that passes as a safe relative path. The folder of
      // the linking file is tried first, then the root: "images/map.png" in "chapters/one.md" is
      // sought as "chapters/images/map.png" and then as "images/map.png".
      if (project::safe_relative_path(ref, "Asset path")) {
        found = is_file(folder.empty() ? root / ref : root / folder / ref) || is_file(root / ref);
      }
      // A bare name such as "map.png" may stand anywhere in the project, as wiki links often give
      // no folder. A reference with a slash states its place, so a file of that name elsewhere
      // does not satisfy it.
      if (!found && ref.find('/') == std::string::npos) found = names.contains(ref);
      if (found) continue;
      json::Value details = json::Value::object();
      details["assetRef"] = ref;
      // the message names the link, as the author reads the issue
      issues.push_back(health_issue("warning", "assets", "ASSET_LINK_MISSING",
                                    "A Markdown link points to a file Vozododer could not find: " + ref,
                                    f.relative_path,
                                    std::nullopt, "needs-confirmation", "locateAsset", std::move(details)));
    }
  }
  // A book with nothing to report comes back as a success with an empty issue list.
  return report;
}

}  // namespace voz::library

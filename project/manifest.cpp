/*
 * Reads, checks, builds and extends the JSON manifest that lists a project's documents and assets.
 * One path builds a whole manifest in memory from a walk of the folder and leaves writing to the
 * caller; the other loads the stored manifest, appends one document and writes it back. Both take
 * a document's id, type, title and status from its frontmatter first and fall back to its path or
 * text. Since appending is a read followed by a full rewrite, the caller should hold the project
 * lock across it.
 */
#include "project/manifest.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "project/unit_types.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"
#include "records/record.hpp"

namespace voz::project {

namespace fs = std::filesystem;

namespace {

bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

std::optional<std::int64_t> parse_i64_strict(std::string_view s) {
  std::int64_t v = 0;
  if (!txt::parse_i64(s, v)) return std::nullopt;
  return v;
}

std::string_view file_name_part(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Failures come in three stages: the read error as it is, a parse error with a prefix naming the
// manifest, then the validation text. A caller that gets a value therefore has one whose schema,
// app and roots were checked.
Result<VozododerProjectManifest> read_project_manifest(const fs::path& project_root) {
  VOZ_TRY(bytes, read_project_text(project_root, project_root / kManifestFileName));
  auto manifest = rec::read_text<VozododerProjectManifest>(bytes);
  if (!manifest) return err("Could not parse vozododer.project.json: " + manifest.error());
  VOZ_CHECK(validate_project_manifest(*manifest));
  return std::move(manifest).value();
}

Status write_project_manifest(const fs::path& project_root, const VozododerProjectManifest& manifest) {
  return write_project_file(project_root, project_root / kManifestFileName, rec::to_pretty(manifest) + "\n");
}

Status validate_project_manifest(const VozododerProjectManifest& m) {
  if (m.schemaVersion != kManifestSchemaVersion)
    return err(
        "This project was created by a newer version of Vozododer. Please update Vozododer before opening it here.");
  if (m.app != kManifestApp) return err("Manifest app must be Vozododer.");
  for (const std::string* root : {&m.manuscriptRoot, &m.codexRoot, &m.assetsRoot, &m.exportsRoot, &m.internalRoot}) {
    // Two dots are refused anywhere in the text, not just as a path component, so a root named
    // "a..b" fails as well. Blank and absolute roots fail too.
    if (txt::trim(*root).empty() || fs::path(*root).is_absolute() || contains(*root, ".."))
      return err("Manifest roots must be relative project paths.");
  }
  return ok_status();
}

ManifestRoots manifest_roots_for_files(const fs::path&, const std::vector<MarkdownFile>&) { return ManifestRoots{}; }

// Decides in falling priority: a known unit type, a known `type` or its synonym, then words in the
// path. An unknown value is not an error; it only lets the next source decide.
std::string infer_manifest_document_type(std::string_view relative_path, const FrontmatterEntries& entries) {
  auto unit = frontmatter_value(entries, "unit_type");
  // The second spelling is looked up only when the first is missing or empty, not when it holds an
  // unknown type.
  if (!unit) unit = frontmatter_value(entries, "unitType");
  if (unit && (is_printable_manuscript_unit_type(*unit) || *unit == "note")) return *unit;
  if (auto type = frontmatter_value(entries, "type")) {
    static constexpr std::array<std::string_view, 11> kSame = {"act",       "book",       "note",         "scene",
                                                               "world",     "chapter",    "location",     "research",
                                                               "character", "beat_sheet", "chapter_notes"};
    for (auto s : kSame)
      if (*type == s) return *type;
    if (*type == "person") return "character";
    if (*type == "place") return "location";
    for (std::string_view w : {"item", "style", "event", "concept", "organization"})
      if (*type == w) return "world";
  }
  // The whole path counts, folders included, and the first hit wins: "Characters/scene-1.md" is a
  // character, not a scene.
  const std::string l = txt::ascii_lower(relative_path);
  if (l == "book.md") return "book";
  if (contains(l, "character")) return "character";
  if (contains(l, "location") || contains(l, "places")) return "location";
  if (contains(l, "research") || contains(l, "sources")) return "research";
  if (contains(l, "world") || contains(l, "codex") || contains(l, "lore")) return "world";
  if (contains(l, "scene")) return "scene";
  if (contains(l, "chapter")) return "chapter";
  // Must stay behind the character test, because "character" itself contains "act".
  if (contains(l, "act")) return "act";
  return "note";
}

// The path tests go first, so a beat sheet or chapter notes file keeps its prefix whatever its
// frontmatter says. Types in the manuscript list share one prefix: a scene and a prologue both
// give "manuscript", while a location gives "location".
std::string document_id_prefix_for_path(std::string_view relative_path, const FrontmatterEntries& entries) {
  if (is_beat_sheet_path(relative_path)) return "beat_sheet";
  if (is_chapter_notes_path(relative_path)) return "chapter_notes";
  std::string type = infer_manifest_document_type(relative_path, entries);
  static constexpr std::array<std::string_view, 13> kManuscript = {
      "act",      "scene",     "chapter",    "section", "preface",     "appendix",    "prologue",
      "epigraph", "quotation", "dedication", "page",    "back_matter", "front_matter"};
  for (auto m : kManuscript)
    if (type == m) return "manuscript";
  return type;
}

// The comparison is exact, so a missing status, "Final" or any unknown word becomes "draft".
std::string normalize_manifest_status(const std::optional<std::string>& status) {
  if (status && (*status == "revised" || *status == "final" || *status == "archived")) return *status;
  return "draft";
}

// An explicit order is used unscaled, so `order: 7` gives 7. Otherwise the first number in the
// file name counts in thousands: "part2/03-storm.md" gives 3000, the folder's digit being ignored.
// Without a usable number the position decides, so position 4 gives 5000.
std::int64_t infer_manifest_sort_order(std::string_view relative_path, std::size_t position,
                                       const std::optional<std::string>& order) {
  if (order)
    if (auto v = parse_i64_strict(*order)) return *v;
  std::string_view name = file_name_part(relative_path);
  std::size_t i = 0;
  while (i < name.size() && !(name[i] >= '0' && name[i] <= '9')) ++i;
  if (i < name.size()) {
    std::size_t j = i;
    while (j < name.size() && name[j] >= '0' && name[j] <= '9') ++j;
    std::int64_t n = 0;
    auto [ptr, ec] = std::from_chars(name.data() + i, name.data() + j, n);
    std::int64_t scaled = 0;
    // A number whose thousandfold does not fit is treated like no number at all.
    if (ec == std::errc() && ptr == name.data() + j && !__builtin_mul_overflow(n, std::int64_t{1000}, &scaled))
      return scaled;
  }
  std::int64_t scaled = 0;
  // The cap leaves room for the + 1 below, which would otherwise overflow for the largest
  // position. If the product does not fit, the result stays at the maximum instead of wrapping.
  const std::int64_t pos = static_cast<std::int64_t>(std::min<std::size_t>(position, INT64_MAX - 1));
  if (__builtin_mul_overflow(pos + 1, std::int64_t{1000}, &scaled)) return INT64_MAX;
  return scaled;
}

Result<std::vector<VozododerAssetManifestEntry>> scan_asset_manifest_entries(const fs::path& folder) {
  static constexpr std::array<std::string_view, 10> kAssetExtensions = {"png",  "jpg", "jpeg", "gif", "svg",
                                                                        "webp", "pdf", "docx", "txt", "rtf"};
  std::vector<VozododerAssetManifestEntry> entries;
  // This skip rule lets .vozododer through, so files with a listed extension inside the metadata
  // folder become assets too. Returning ok for an entry passes over it, while an error ends the
  // whole scan.
  auto status = walk_files(folder, -1, skip_path_reference_walk_entry_name, [&](const WalkEntry& entry) -> Status {
    if (entry.kind != WalkEntryKind::File) return ok_status();
    const std::string ext = txt::ascii_lower(path_extension(entry.name));
    if (std::find(kAssetExtensions.begin(), kAssetExtensions.end(), ext) == kAssetExtensions.end()) return ok_status();
    const fs::path p(entry.path);
    struct stat st {};
    // A file that disappears between its listing and this call fails the scan; it is not silently
    // left out.
    if (::lstat(p.c_str(), &st) != 0) return err(walk_error_text(p, errno));
    // The seconds are unsigned, so a time before 1970 cannot be kept and the current time takes
    // its place.
    const std::uint64_t secs =
        st.st_mtim.tv_sec >= 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : core::unix_seconds();
    const std::string stamp = "unix:" + std::to_string(secs);
    VozododerAssetManifestEntry e;
    // Ids are made anew on each scan, so the same file gets a different id the next time. They
    // cannot be used to match entries of two scans.
    e.id = new_uuid_v4();
    e.path = relative_path_text(p.lexically_relative(folder).native());
    e.type = ext;
    e.createdAt = stamp;
    e.updatedAt = stamp;
    entries.push_back(std::move(e));
    return ok_status();
  });
  if (!status) return err(status.error());
  // The walk visits a folder's own entries before the contents of its subfolders, so "b.png" comes
  // before "a/x.png". Sorting puts the list in byte order of the full relative paths.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return entries;
}

// Any walk, read or UTF-8 failure fails the whole call, so no partial manifest is returned.
// Nothing is written here.
Result<VozododerProjectManifest> manifest_from_current_files(const fs::path& project_root) {
  VOZ_TRY(files, find_markdown_files(project_root));
  // Taken once, so the manifest and all documents without dates of their own carry the same time.
  const std::string now = core::created_at_iso_like();
  const ManifestRoots roots = manifest_roots_for_files(project_root, files);
  VozododerProjectManifest m;
  m.schemaVersion = kManifestSchemaVersion;
  m.app = std::string(kManifestApp);
  m.projectId = new_uuid_v4();
  if (auto t = markdown_title_for(project_root, kBookFileName, "Untitled Book")) {
    m.title = *t;
  } else {
    const std::string name = project_root.filename().native();
    // The folder name is used only when it is valid UTF-8, since a file name may hold any bytes
    // and the title goes into JSON text.
    m.title = !name.empty() && txt::is_valid_utf8(name) ? name : "Untitled Book";
  }
  m.createdAt = now;
  m.updatedAt = now;
  m.manuscriptRoot = roots.manuscriptRoot;
  m.codexRoot = roots.codexRoot;
  m.assetsRoot = roots.assetsRoot;
  m.exportsRoot = roots.exportsRoot;
  m.internalRoot = std::string(kMetadataDirName);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const MarkdownFile& f = files[i];
    // Skipped files still use up their index, so sort orders derived from the position can have
    // gaps: if the first file is excluded, the second gets 2000.
    if (is_manifest_excluded_markdown(f.relative_path)) continue;
    const Frontmatter fm = parse_frontmatter(f.content);
    auto val = [&](std::string_view k) { return frontmatter_value(fm.entries, k); };
    VozododerDocumentManifestEntry e;
    // An id in the frontmatter keeps the document's identity when the manifest is built again;
    // without one, each build gives it a new id.
    e.id = val("id").value_or(new_uuid_v4());
    e.type = infer_manifest_document_type(f.relative_path, fm.entries);
    e.path = f.relative_path;
    if (auto t = val("title"))
      e.title = *t;
    else if (auto n = val("name"))
      e.title = *n;
    else
      e.title = title_from_markdown(f.relative_path, f.content).value_or("");
    e.status = normalize_manifest_status(val("status"));
    e.sortOrder = infer_manifest_sort_order(f.relative_path, i, val("order"));
    auto created = val("createdAt");
    // Dates are accepted in two spellings, and the camel case one wins when both have a value.
    if (!created) created = val("created_at");
    auto updated = val("updatedAt");
    if (!updated) updated = val("updated_at");
    e.createdAt = created.value_or(now);
    e.updatedAt = updated.value_or(now);
    m.documents.push_back(std::move(e));
  }
  VOZ_TRY(assets, scan_asset_manifest_entries(project_root));
  m.assets = std::move(assets);
  std::error_code ec;
  m.settings.defaultDocumentType = "chapter";
  m.settings.enableSnapshots = true;
  // With the error code passed in, a failed check counts as "no Git folder" and does not throw.
  m.settings.enableGitIntegration = fs::is_directory(project_root / ".git", ec);
  return m;
}

// A project without a manifest, an excluded path and a path already listed all count as success
// and leave the file untouched. Every step that can fail before the final write returns early, so
// the stored manifest is then still the old one.
Status add_markdown_file_to_manifest_if_present(const fs::path& project_root, std::string_view relative_path,
                                                RepeatedManifestId repeated_id) {
  std::error_code ec;
  if (!fs::is_regular_file(project_root / kManifestFileName, ec)) return ok_status();
  if (is_manifest_excluded_markdown(relative_path)) return ok_status();
  VOZ_TRY(manifest, read_project_manifest(project_root));
  VOZ_TRY(file, project_file_path(project_root, relative_path, "Manifest path"));
  VOZ_TRY(bytes, read_project_text(project_root, file));
  const Frontmatter fm = parse_frontmatter(bytes);
  auto val = [&](std::string_view k) { return frontmatter_value(fm.entries, k); };
  const std::string now = core::created_at_iso_like();
  VozododerDocumentManifestEntry e;
  e.id = val("id").value_or(new_uuid_v4());
  e.type = infer_manifest_document_type(relative_path, fm.entries);
  e.path = std::string(relative_path);
  if (auto t = val("title"))
    e.title = *t;
  else if (auto n = val("name"))
    e.title = *n;
  else
    e.title = title_from_markdown(relative_path, bytes).value_or("");
  e.status = normalize_manifest_status(val("status"));
  // Unlike a full build, which reads dates and `order` from the frontmatter, an added document is
  // stamped with the current time and placed by count.
  e.createdAt = now;
  e.updatedAt = now;
  // one step after the documents already listed
  std::int64_t next = 0;
  const auto listed = static_cast<std::int64_t>(std::min<std::size_t>(manifest.documents.size(), INT64_MAX - 1));
  // With three documents listed the new one gets 4000. The product is capped at the maximum if it
  // does not fit.
  e.sortOrder = __builtin_mul_overflow(listed + 1, std::int64_t{1000}, &next) ? INT64_MAX : next;
  auto id_listed = [&](const std::string& id) {
    for (const auto& d : manifest.documents)
      if (d.id == id) return true;
    return false;
  };
  // Checked before the id, so adding the same file twice ends here and does not create a second
  // entry with a suffixed id.
  for (const auto& d : manifest.documents)
    if (d.path == e.path) return ok_status();
  if (id_listed(e.id)) {
    if (repeated_id == RepeatedManifestId::Skip) return ok_status();
    const std::string base = e.id;
    // Suffixes are tried on the original id from 2 upwards: with "storm" and "storm-2" listed, the
    // new entry becomes "storm-3". Only the manifest entry gets this id; the document's own
    // frontmatter is not changed here.
    for (std::uint64_t n = 2; id_listed(e.id); ++n) e.id = base + "-" + std::to_string(n);
  }
  manifest.documents.push_back(std::move(e));
  manifest.updatedAt = core::created_at_iso_like();
  return write_project_manifest(project_root, manifest);
}

}  // namespace voz::project

/*
 * Creates codex entries and numbered section items, and lists codex entries with filters. Both
 * creators validate the request, take the project lock, make the target folder, write a new file,
 * add it to the manifest if there is one, and return a tree row built from what they just wrote.
 * Listing takes no lock: it reads the codex files afresh, filters them by type, global flag and
 * query, and sorts the survivors by name.
 */
#include "codex/entries.hpp"

#include <algorithm>
#include <array>

#include "codex/codex_files.hpp"
#include "codex/entry_files.hpp"
#include "notes/project_notes.hpp"
#include "project/codex_types.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/manifest.hpp"
#include "project/manuscript/create.hpp"
#include "project/manuscript/new_files.hpp"
#include "project/manuscript/tree.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"
#include "project/lock.hpp"

namespace voz::codex {

namespace fs = std::filesystem;
namespace txt = core::txt;
using records::ProjectTreeEntry;

namespace {

// A few tries when another writer takes the free name between choosing and writing it.
constexpr int kWriteAttempts = 8;

// Works on the path text alone without touching the disk, so `full` has to be built from the same
// `root` for the result to stay inside it.
std::string rel_text(const fs::path& full, const fs::path& root) {
  return project::relative_path_text(project::path_text(full.lexically_relative(root)));
}

// One row per sidebar section: `type` goes into the frontmatter and the tree row, `title_word`
// plus a number makes the title, and `prefix` plus the same number makes the file name.
struct SectionItemKind {
  std::string_view section, type, title_word, prefix;
};
constexpr std::array<SectionItemKind, 13> kSectionItems = {{
    {"Characters", "character", "Character", "character-"},
    {"Locations", "location", "Location", "location-"},
    {"Organizations", "organization", "Organization", "organization-"},
    {"Items", "item", "Item", "item-"},
    {"Concepts", "concept", "Concept", "concept-"},
    {"Events", "event", "Event", "event-"},
    {"Style", "style", "Style", "style-"},
    {"Sources", "source", "Source", "source-"},
    {"Visuals", "visual", "Visual", "visual-"},
    {"Reports", "report", "Report", "report-"},
    {"Publishing", "publishing", "Publishing Note", "publishing-"},
    {"Coaching", "coaching", "Coaching Note", "coaching-"},
    {"Notes", "note", "Note", "note-"},
}};

// Frontmatter and a heading for every section item except notes. `n` is stored as the order, so it
// agrees with the number in the title and file name.
std::string item_template(std::string_view type, std::string_view title, std::uint64_t n) {
  std::string quoted;
  for (char c : title) {
    // A bare double quote would end the YAML string early, so it gets a backslash. The heading
    // further down uses the title as given.
    if (c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  std::string out = "---\n";
  out += "id: " + project::new_document_id(type) + "\n";
  out += "type: " + std::string(type) + "\n";
  out += "title: \"" + quoted + "\"\n";
  out += "order: " + std::to_string(n) + "\n";
  out += "---\n\n";
  out += "# " + std::string(title) + "\n\n";
  return out;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(' ');
    out += items[i];
  }
  return out;
}

}  // namespace

// The trimmed name drives the file name, the id and the row title. A name of only spaces is
// refused before the lock is taken or a folder made.
Result<ProjectTreeEntry> create_codex_entry(const records::CreateCodexEntryRequest& request) {
  VOZ_TRY(root, project::normalize_book_project_path(request.projectPath));
  const std::string folder_type = project::normalize_codex_type(request.entryType);
  const std::string name(txt::trim(request.name));
  if (name.empty()) return err(std::string("Title is required."));
  // Kept in a local until the function returns, so choosing the name, writing the file and
  // updating the manifest all happen under one lock.
  VOZ_TRY(lock, project::lock_project(root));

  VOZ_TRY(folder, project::project_file_path(root, "codex/" + folder_type, "Codex folder"));
  VOZ_CHECK(project::create_dir_all(folder));
  // Comes before the write, so a folder that resolves outside the project gets no entry.
  if (!project::resolves_inside(root, folder)) return err(std::string("Codex folder must stay inside the project."));

  CodexEntryFields fields;
  fields.name = name;
  fields.aliases = request.aliases;
  fields.short_description = request.shortDescription;
  fields.parent_location = request.parentLocation;
  fields.significance = request.significance;
  fields.purpose = request.purpose;
  fields.members = request.members;
  fields.categories = request.categories;
  fields.tags = request.tags;
  fields.global = request.global;
  const std::string text = codex_entry_markdown(folder_type, fields);

  const std::string file_name = project::safe_kebab_markdown_file_name(name);
  fs::path file;
  // The free name is chosen again on every pass. A failed write is retried only if the file now
  // exists, meaning someone else took the name; any other failure returns at once. Attempts count
  // from 0, so the eighth failure, at attempt 7, is final.
  for (int attempt = 0;; ++attempt) {
    file = project::unique_markdown_file_path(folder, file_name);
    Status written = project::write_new_file(file, text);
    if (written) break;
    if (attempt + 1 >= kWriteAttempts || !project::entry_exists(file)) return err(written.error());
  }

  const std::string rel = rel_text(file, root);
  // a second entry of the same name repeats the id of the first; it is still listed, by path
  VOZ_CHECK(project::add_markdown_file_to_manifest_if_present(root, rel, project::RepeatedManifestId::Derive));

  ProjectTreeEntry row;
  row.title = name;
  row.relativePath = rel;
  row.kind = project::codex_semantic_type(folder_type);
  row.depth = project::tree_depth(file, root);
  row.isDocument = true;
  // Only the row gets the trimmed description, and a blank one leaves the field unset; the entry
  // template was handed the request's text as it came.
  const std::string_view description = txt::trim(request.shortDescription);
  if (!description.empty()) row.shortDescription = std::string(description);
  return row;
}

// Rows and sort keys grow together, one of each per accepted file, so index i means the same entry
// in both. Any new filter has to `continue` before the two pushes.
Result<std::vector<records::CodexEntrySummary>> list_codex_entries(const records::ListCodexEntriesRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  const std::string query = txt::ascii_lower(request.query.value_or(""));
  std::optional<std::string> filter;
  if (request.entryType) filter = project::normalize_codex_type(*request.entryType);

  // The false turns off entries_only, so compilations are listed alongside ordinary entries.
  VOZ_TRY(files, read_codex_files(root, CodexFileFilter{false, filter}));
  std::vector<records::CodexEntrySummary> rows;
  std::vector<std::string> sort_keys;
  for (const auto& f : files) {
    const auto folder_type = project::codex_type_from_path(f.relative_path);
    if (!folder_type) continue;
    const project::FrontmatterView fm = project::parse_frontmatter_view(f.content);
    const bool global = project::frontmatter_bool_value(fm.entries, "global");
    // An unset flag keeps both kinds, while an explicit false keeps only entries that are not
    // global.
    if (request.global && *request.global != global) continue;

    records::CodexEntrySummary row;
    row.path = f.relative_path;
    row.entryType = project::codex_semantic_type(*folder_type);
    // The frontmatter name wins; otherwise the title is worked out from path, frontmatter and
    // body, and an entry with neither is listed under an empty name.
    if (auto n = project::frontmatter_value(fm.entries, "name"))
      row.name = *n;
    else
      row.name = project::title_from_frontmatter(f.relative_path, fm.entries, fm.body).value_or("");
    row.aliases = project::frontmatter_array_value(fm.entries, "aliases");
    if (auto d = project::frontmatter_value(fm.entries, "short_description"))
      row.shortDescription = *d;
    else if (auto d2 = project::frontmatter_value(fm.entries, "description"))
      row.shortDescription = *d2;
    row.categories = project::frontmatter_array_value(fm.entries, "categories");
    row.tags = project::frontmatter_array_value(fm.entries, "tags");
    row.global = global;

    if (!query.empty()) {
      // Fields are joined with spaces, so a query can match across a boundary: the aliases "Red"
      // and "Fox" are found by "red fox". Both sides are lowered for ASCII only, so an accented
      // letter must match in its exact case.
      const std::string haystack = txt::ascii_lower(row.name + " " + join(row.aliases) + " " + row.shortDescription +
                                                    " " + join(row.categories) + " " + join(row.tags));
      if (haystack.find(query) == std::string::npos) continue;
    }
    sort_keys.push_back(txt::lower_full(std::string_view(row.name)));
    rows.push_back(std::move(row));
  }

  // Sorts indexes instead of rows, so the keys need not move along. Keys "b", "a", "a" give the
  // order 1, 2, 0; the stable sort leaves equal names in the path order of read_codex_files.
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sort_keys[a] < sort_keys[b]; });
  std::vector<records::CodexEntrySummary> sorted;
  sorted.reserve(rows.size());
  // Each index occurs exactly once in `order`, so no row is moved from twice.
  for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
  return sorted;
}

// Unlike a codex entry, the item gets its name from the next free number in the folder, and a
// clash is refused rather than retried under another name.
Result<ProjectTreeEntry> create_section_item(const records::CreateSectionItemRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  const SectionItemKind* kind = nullptr;
  // The match is exact and case-sensitive: "Notes" is found, "notes" is refused.
  for (const auto& k : kSectionItems)
    if (k.section == request.section) kind = &k;
  if (!kind) return err("No item creator is configured for " + request.section + ".");

  fs::path target;
  // A blank parent path counts as none and falls back to the section's primary folder.
  if (request.parentPath && !txt::trim(*request.parentPath).empty()) {
    VOZ_TRY(parent, project::project_file_path(root, *request.parentPath, "Parent path"));
    target = std::move(parent);
  } else {
    auto folder = project::section_primary_folder_for_project(root, request.section);
    if (!folder) return err("No folder is configured for " + request.section + ".");
    VOZ_TRY(section_folder, project::project_file_path(root, *folder, "Parent path"));
    target = std::move(section_folder);
  }
  // Taken once the request is known to be good: a refused call leaves the folder as it was.
  VOZ_TRY(lock, project::lock_project(root));
  std::error_code ec;
  // A parent path that names an existing file puts the new item beside that file. With the error
  // code overload, a path that does not exist yet gives false instead of throwing.
  if (fs::is_regular_file(target, ec)) target = target.parent_path();
  VOZ_CHECK(project::create_dir_all(target));
  if (!project::resolves_inside(root, target)) return err(std::string("Parent path must stay inside the project."));

  // With n = 4 in Characters, the title is "Character 4", the file "character-4.md" and the order
  // 4.
  VOZ_TRY(n, project::next_numbered_child(target, kind->prefix));
  const std::string title = std::string(kind->title_word) + " " + std::to_string(n);
  const fs::path file = target / (std::string(kind->prefix) + std::to_string(n) + ".md");
  const std::string refuse = "Refusing to overwrite existing item: " + project::path_text(file);
  if (project::entry_exists(file)) return err(refuse);

  const std::string text =
      kind->type == "note" ? notes::note_markdown(title, std::nullopt, n) : item_template(kind->type, title, n);
  Status written = project::write_new_file(file, text);
  // The file may have appeared after the check above. Testing again gives that case the refusal
  // text, while other failures keep the writer's own error.
  if (!written) return err(project::entry_exists(file) ? refuse : written.error());

  const std::string rel = rel_text(file, root);
  VOZ_CHECK(project::add_markdown_file_to_manifest_if_present(root, rel));

  ProjectTreeEntry row;
  row.title = title;
  row.relativePath = rel;
  row.kind = std::string(kind->type);
  row.depth = project::tree_depth(file, root);
  row.isDocument = true;
  return row;
}

}  // namespace voz::codex

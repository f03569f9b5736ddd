#include "project/manuscript/tree.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "project/book_files.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "core/parallel.hpp"
#include "project/paths.hpp"
#include "project/chapter_titles.hpp"
#include "project/manuscript/file_facts.hpp"
#include "project/manuscript/index.hpp"
#include "core/text_util.hpp"
#include "project/unit_types.hpp"

namespace voz::project {

namespace fs = std::filesystem;
using records::ProjectTreeEntry;

namespace {

constexpr std::int64_t kNoOrder = std::numeric_limits<std::int64_t>::max();

struct SectionInfo {
  std::string_view name;
  std::vector<std::string> folders;
  int depth;
  std::string_view kind;
};

const std::vector<SectionInfo>& sections() {
  static const std::vector<SectionInfo> table = {
      {"Manuscript", {"manuscript", "books", "scenes"}, 6, ""},
      {"Characters", {"codex/characters", "characters", "people"}, 2, "character"},
      {"Locations", {"codex/locations", "locations", "places"}, 2, "location"},
      {"Organizations", {"codex/organizations", "organizations"}, 2, "organization"},
      {"Items", {"codex/items"}, 2, "item"},
      {"Concepts", {"codex/concepts", "concepts", "knowledge"}, 2, "concept"},
      {"Events", {"codex/events", "timeline"}, 2, "event"},
      {"Style", {"codex/style", "style"}, 2, "style"},
      {"Notes", {"notes"}, 2, "note"},
      {"Sources", {"sources"}, 2, "entry"},
      {"Visuals", {"visuals"}, 2, "entry"},
      {"Reports", {"reports"}, 2, "entry"},
      {"Coaching", {"coaching"}, 2, "entry"},
      {"Publishing", {"publishing"}, 2, "entry"},
      {"Exports", {"exports"}, 2, "export"},
  };
  return table;
}

const SectionInfo* find_section(std::string_view name) {
  for (const auto& s : sections())
    if (s.name == name) return &s;
  return nullptr;
}

bool has_non_space(std::string_view s) { return !txt::trim(s).empty(); }

// Stable sort by the full lower-case form of the title, compared as bytes.
void sort_by_lower_title(std::vector<ProjectTreeEntry>& rows) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(txt::lower_full(rows[i].title), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ProjectTreeEntry> out;
  out.reserve(rows.size());
  for (auto& k : keys) out.push_back(std::move(rows[k.second]));
  rows = std::move(out);
}

bool is_excluded_compilation(std::string_view rel) {
  return rel.ends_with("characters-compilation.md") || rel.ends_with("locations-compilation.md");
}

bool is_pdf_name(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext.size() == 4 && txt::ascii_iequals(ext, ".pdf");
}

// The name a file that cannot be read is shown under: its file name as it stands.
std::string unreadable_title(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

// One row for a regular file of a section folder other than the Manuscript, or none when the
// file gives no row.
std::optional<ProjectTreeEntry> file_row(const SectionInfo& section, const fs::path& path, const std::string& rel) {
  const bool markdown = is_markdown(rel);
  const bool pdf = section.name == "Exports" && is_pdf_name(path);
  if (!markdown && !pdf) return std::nullopt;
  if (is_excluded_compilation(rel)) return std::nullopt;
  ProjectTreeEntry row;
  row.relativePath = rel;
  row.isDocument = true;
  if (!markdown) {
    const std::string name = path.filename().string();
    row.title = name.empty() || !txt::is_valid_utf8(name) ? std::string("Export.pdf") : name;
    row.kind = "pdf";
    return row;
  }
  // The text is only needed while the row is built: each thread reads into its own buffer,
  // which gives back the room of an unusually large file once the row is done.
  thread_local std::string text;
  struct Trim {
    ~Trim() {
      if (text.capacity() > (std::size_t{4} << 20)) std::string().swap(text);
    }
  } trim;
  row.kind = std::string(section.kind);
  // a file that cannot be read or decoded is named and marked: it never stops the rest of the tree
  if (Status read = read_utf8_text_file_into(path, text); !read) {
    row.title = unreadable_title(rel);
    row.unreadable = read.error();
    return row;
  }
  const FrontmatterView fm = parse_frontmatter_view(text);
  row.title = title_from_frontmatter(rel, fm.entries, fm.body).value_or("");
  row.shortDescription = tree_entry_short_description(section.name, fm.entries, fm.body);
  row.image = frontmatter_value(fm.entries, "image");
  return row;
}

// The row of a manuscript file from what the index knows of it; none when it gives no row. A
// file the index has no facts of cannot be read as text: it is named and marked, with what its
// path alone tells (its unit type and order), and never stops the rest of the tree.
std::optional<ProjectTreeEntry> manuscript_file_row(const fs::path& root, const std::string& raw,
                                                    const ManuscriptFileFacts* facts) {
  const std::string rel = relative_path_text(raw);
  if (is_excluded_compilation(rel)) return std::nullopt;
  ProjectTreeEntry row;
  row.relativePath = rel;
  row.isDocument = true;
  if (!facts) {
    row.unreadable = unreadable_markdown_reason(root / raw);
    if (!row.unreadable) return std::nullopt;  // gone, or readable again since the look
    row.kind = infer_manuscript_unit_type(rel, {});
    row.title = unreadable_title(rel);
    row.orderIndex = manuscript_order_index(rel, {});
    row.depth = static_cast<std::uint64_t>(std::count(raw.begin(), raw.end(), '/'));
    return row;
  }
  row.kind = facts->unit_type;
  row.title = rel.ends_with("/prose.md") ? std::string("Prose") : facts->title;
  row.orderIndex = facts->order;
  row.wordCount = facts->word_count;
  row.depth = static_cast<std::uint64_t>(std::count(raw.begin(), raw.end(), '/'));
  row.shortDescription = facts->short_description;
  row.image = facts->image;
  return row;
}

// The row of a manuscript folder; none for a unit's companion folder (its unit file is beside
// it in `parent`) or a note collection.
std::optional<ProjectTreeEntry> manuscript_folder_row(const ManuscriptIndexView::Folder& parent,
                                                      const ManuscriptIndexView::Folder& f) {
  const std::string rel = relative_path_text(f.relative);
  if (is_chapter_note_collection_path(rel)) return std::nullopt;
  const std::string unit_file = f.relative.substr(f.relative.rfind('/') + 1) + ".md";
  if (std::any_of(parent.files.begin(), parent.files.end(), [&](const auto& x) { return x.name == unit_file; }))
    return std::nullopt;
  ProjectTreeEntry row;
  row.relativePath = rel;
  row.kind = manuscript_folder_kind(rel);
  row.depth = static_cast<std::uint64_t>(std::count(f.relative.begin(), f.relative.end(), '/'));
  row.isDocument = false;
  row.title = title_from_path_segment(rel);
  row.orderIndex = path_order_index(rel);
  // the folder's index.md, else its prose.md, names it; one that cannot be read leaves the
  // folder its name-made title
  for (const std::string_view name : {"index.md", "prose.md"}) {
    auto it = std::find_if(f.files.begin(), f.files.end(), [&](const auto& x) { return x.name == name; });
    if (it == f.files.end()) continue;
    if (it->facts) {
      row.title = it->facts->folder_title;
      row.orderIndex = it->facts->folder_order;
    }
    break;
  }
  return row;
}

// The rows of a manuscript folder's entries as the tree's walk visits them: the folder's own
// entries in byte order of their names, then those of each subfolder in turn; the folder's
// own entries lie `depth` levels below the section's folder.
void add_manuscript_rows(const ManuscriptIndexView& view, const ManuscriptIndexView::Folder& f, int depth,
                         std::vector<ProjectTreeEntry>& rows, std::vector<std::string>* files) {
  constexpr int kManuscriptDepth = 6;
  std::vector<const ManuscriptIndexView::Folder*> subfolders;
  subfolders.reserve(f.subfolder_names.size());
  for (const std::string& name : f.subfolder_names)
    if (const auto* s = view.folder(f.relative + "/" + name)) subfolders.push_back(s);
  std::size_t file = 0, sub = 0;
  while (file < f.files.size() || sub < subfolders.size()) {
    const bool take_file =
        sub == subfolders.size() ||
        (file < f.files.size() &&
         f.files[file].name < std::string_view(subfolders[sub]->relative).substr(f.relative.size() + 1));
    if (take_file) {
      const std::string raw = f.relative + "/" + f.files[file].name;
      if (auto row = manuscript_file_row(view.root, raw, f.files[file].facts.get())) {
        rows.push_back(std::move(*row));
        if (files) files->push_back(raw);
      }
      ++file;
    } else {
      const ManuscriptIndexView::Folder& s = *subfolders[sub];
      if (auto row = manuscript_folder_row(f, s)) {
        rows.push_back(std::move(*row));
        if (files) files->push_back(s.relative);
      }
      ++sub;
    }
  }
  if (depth < kManuscriptDepth)
    for (const auto* s : subfolders) add_manuscript_rows(view, *s, depth + 1, rows, files);
}

Result<std::vector<ProjectTreeEntry>> list_notes(const fs::path& root) {
  VOZ_TRY(scan, scan_markdown_files(root));
  const std::vector<MarkdownFile>& files = scan.files;
  std::vector<ProjectTreeEntry> rows;
  // a note that cannot be read is known by its place alone
  for (const auto& u : scan.unreadable) {
    if (is_manifest_excluded_markdown(u.relative_path) ||
        !(is_notes_path(u.relative_path) || is_chapter_note_collection_path(u.relative_path)))
      continue;
    ProjectTreeEntry row;
    row.title = unreadable_title(u.relative_path);
    row.relativePath = u.relative_path;
    row.kind = "note";
    row.isDocument = true;
    row.orderIndex = manuscript_order_index(u.relative_path, {});
    row.unreadable = u.reason;
    rows.push_back(std::move(row));
  }
  for (const auto& f : files) {
    const FrontmatterView fm = parse_frontmatter_view(f.content);
    if (!is_note_tree_markdown(f.relative_path, fm.entries)) continue;
    ProjectTreeEntry row;
    if (auto t = frontmatter_value(fm.entries, "title"))
      row.title = *t;
    else
      row.title = title_from_frontmatter(f.relative_path, fm.entries, fm.body).value_or("");
    row.relativePath = f.relative_path;
    row.kind = "note";
    row.depth = 0;
    row.isDocument = true;
    row.orderIndex = manuscript_order_index(f.relative_path, fm.entries);
    row.shortDescription = tree_entry_short_description("Notes", fm.entries, fm.body);
    row.image = frontmatter_value(fm.entries, "image");
    auto text_of = [&](std::string_view key) -> std::optional<std::string> {
      auto v = frontmatter_value(fm.entries, key);
      if (v && has_non_space(*v)) return v;
      return std::nullopt;
    };
    row.linkedChapter = text_of("linked_chapter");
    row.boardMemberId = text_of("board_member_id");
    row.boardMemberName = text_of("board_member_name");
    rows.push_back(std::move(row));
  }
  sort_by_lower_title(rows);
  return rows;
}

}  // namespace

std::vector<std::string> section_tree_folders(std::string_view section) {
  const SectionInfo* s = find_section(section);
  return s ? s->folders : std::vector<std::string>{};
}

std::optional<std::string> section_primary_folder_for_project(const fs::path& project_root, std::string_view section) {
  const auto folders = section_tree_folders(section);
  if (folders.empty()) return std::nullopt;
  for (const auto& f : folders) {
    std::error_code ec;
    if (fs::exists(project_root / f, ec)) return f;
  }
  return folders.front();
}

std::uint64_t tree_depth(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // a trailing empty component of the root ("dir/") matches nothing further
    if (r->empty()) continue;
    if (p == path.end() || *p != *r) return 0;
  }
  std::uint64_t n = 0;
  for (; p != path.end(); ++p)
    if (!p->empty()) ++n;
  return n == 0 ? 0 : n - 1;
}

std::string manuscript_folder_kind(std::string_view relative_folder) {
  const std::size_t slash = relative_folder.rfind('/');
  const std::string_view seg = slash == std::string_view::npos ? relative_folder : relative_folder.substr(slash + 1);
  if (seg.size() >= 4 && seg.starts_with("act-")) return "act";
  if (seg.size() >= 5 && seg.starts_with("part-")) return "part";
  if (seg.size() >= 8 && seg.starts_with("chapter-")) return "chapter";
  if (seg.size() >= 8 && seg.starts_with("section-")) return "section";
  return "folder";
}

std::optional<std::string> manuscript_companion_folder_text(std::string_view relative_path) {
  for (std::string_view ext : {".markdown", ".mdown", ".md", ".mdx"})
    if (relative_path.ends_with(ext)) return std::string(relative_path.substr(0, relative_path.size() - ext.size()));
  return std::nullopt;
}

std::vector<std::size_t> manuscript_tree_order(const std::vector<ProjectTreeEntry>& rows) {
  const std::size_t n = rows.size();
  // companion folder -> the last document row that owns it
  std::unordered_map<std::string, std::size_t> owners;
  for (std::size_t i = 0; i < n; ++i) {
    if (!rows[i].isDocument) continue;
    if (auto c = manuscript_companion_folder_text(rows[i].relativePath)) owners[*c] = i;
  }
  std::vector<std::string> group(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& p = rows[i].relativePath;
    group[i] = p;
    // the longest enclosing companion folder wins
    for (std::size_t cut = p.rfind('/'); cut != std::string::npos && cut > 0; cut = p.rfind('/', cut - 1)) {
      auto it = owners.find(p.substr(0, cut));
      if (it != owners.end() && rows[it->second].relativePath != p) {
        group[i] = rows[it->second].relativePath;
        break;
      }
      if (cut == 0) break;
    }
  }
  // A group's place comes from its documents: a folder row (an empty or image folder inside an
  // act, whose order only comes from the act's number in its path) never moves the units. Only a
  // group of folder rows alone takes its order from them.
  struct GroupOrder {
    std::int64_t documents = kNoOrder;
    std::int64_t any = kNoOrder;
    bool has_document = false;
  };
  std::unordered_map<std::string, GroupOrder> group_orders;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t o = rows[i].orderIndex.value_or(kNoOrder);
    GroupOrder& g = group_orders[group[i]];
    g.any = std::min(g.any, o);
    if (rows[i].isDocument) {
      g.has_document = true;
      g.documents = std::min(g.documents, o);
    }
  }
  struct Key {
    std::int64_t group_order;
    const std::string* group;
    bool owner;
    std::int64_t order;
    std::uint64_t depth;
    const std::string* path;
    std::size_t index;
  };
  std::vector<Key> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const GroupOrder& g = group_orders[group[i]];
    keys[i] = Key{g.has_document ? g.documents : g.any,
                  &group[i],
                  rows[i].relativePath == group[i],
                  rows[i].orderIndex.value_or(kNoOrder),
                  rows[i].depth,
                  &rows[i].relativePath,
                  i};
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.group_order != b.group_order) return a.group_order < b.group_order;
    if (*a.group != *b.group) {
      const auto c = natural_path_cmp(*a.group, *b.group);
      if (c != 0) return c < 0;
    }
    if (a.owner != b.owner) return a.owner;
    if (a.order != b.order) return a.order < b.order;
    if (a.depth != b.depth) return a.depth < b.depth;
    return natural_path_cmp(*a.path, *b.path) < 0;
  });
  std::vector<std::size_t> order;
  order.reserve(n);
  for (const auto& k : keys) order.push_back(k.index);
  return order;
}

void sort_manuscript_tree_entries(std::vector<ProjectTreeEntry>& rows) {
  const std::vector<std::size_t> order = manuscript_tree_order(rows);
  std::vector<ProjectTreeEntry> out;
  out.reserve(rows.size());
  for (const std::size_t i : order) out.push_back(std::move(rows[i]));
  rows = std::move(out);
}

void apply_derived_chapter_titles(std::vector<ProjectTreeEntry>& rows) {
  std::uint64_t n = 0;
  for (auto& row : rows) {
    if (row.kind != "chapter" || row.unreadable) continue;  // an unreadable file keeps its name
    if (row.wordCount) {
      ++n;
      row.title = derived_chapter_display_title(row.title, n);
    } else {
      row.title = derived_chapter_display_title(row.title, std::nullopt);
    }
  }
}

namespace {

// The rows of a section other than the Manuscript, unsorted.
Result<std::vector<ProjectTreeEntry>> section_rows(const fs::path& root, const SectionInfo& info) {
  // The walk lists the folders; reading the files is the work, done in parallel.
  struct Visit {
    std::string path;
    std::string rel;
  };
  std::vector<Visit> visits;
  for (const auto& folder : info.folders) {
    const fs::path dir = root / folder;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    VOZ_CHECK(walk_files(
        dir, info.depth, skip_walk_entry_name,
        [&](const WalkEntry& e) -> Status {
          if (e.kind == WalkEntryKind::File)
            visits.push_back({std::string(e.path), relative_path_text(folder + "/" + std::string(e.relative))});
          return ok_status();
        },
        WalkFailures::PassOver));
  }
  std::vector<std::optional<ProjectTreeEntry>> done(visits.size());
  core::parallel_for(visits.size(),
                     [&](std::size_t i) { done[i] = file_row(info, fs::path(visits[i].path), visits[i].rel); });
  std::vector<ProjectTreeEntry> rows;
  rows.reserve(visits.size());
  for (auto& d : done)
    if (d) rows.push_back(std::move(*d));
  return rows;
}

}  // namespace

namespace {

// The Manuscript section's rows of one look at a book, in reading order, with the relative
// path of each row's file or folder (the names' own bytes). The rows depend on nothing but the
// look, and a look's generation changes whenever what it says changes: the rows of the last
// few looks are kept, so that listing an unchanged book only copies them.
struct ManuscriptListing {
  std::uint64_t generation = 0;
  std::vector<ProjectTreeEntry> rows;  // before the derived chapter titles
  std::vector<std::string> files;
  std::vector<ProjectTreeEntry> titled;  // with them, as the tree shows them
  ManuscriptTreeTitles titles;           // the titled documents' titles by relative path
};

std::shared_ptr<const ManuscriptListing> make_manuscript_listing(const ManuscriptIndexView& view) {
  std::vector<ProjectTreeEntry> found;
  std::vector<std::string> found_files;
  std::size_t entries = 0;
  for (const auto& f : view.folders) entries += f->files.size() + f->subfolder_names.size();
  found.reserve(entries);
  found_files.reserve(entries);
  for (const std::string& folder : find_section("Manuscript")->folders)
    if (const auto* f = view.folder(folder)) add_manuscript_rows(view, *f, 1, found, &found_files);
  const std::vector<std::size_t> order = manuscript_tree_order(found);
  auto out = std::make_shared<ManuscriptListing>();
  out->generation = view.generation;
  out->rows.reserve(order.size());
  out->files.reserve(order.size());
  for (const std::size_t i : order) {
    out->rows.push_back(std::move(found[i]));
    out->files.push_back(std::move(found_files[i]));
  }
  out->titled = out->rows;
  apply_derived_chapter_titles(out->titled);
  out->titles.reserve(out->titled.size());
  for (const ProjectTreeEntry& row : out->titled)
    if (row.isDocument) out->titles.emplace(row.relativePath, row.title);
  return out;
}

Result<std::shared_ptr<const ManuscriptListing>> manuscript_listing(const fs::path& root) {
  VOZ_TRY(view, manuscript_index(root));
  // one per book the index keeps at most
  constexpr std::size_t kKept = 4;
  static std::mutex lock;
  static std::vector<std::shared_ptr<const ManuscriptListing>> kept;
  {
    std::lock_guard hold(lock);
    for (const auto& l : kept)
      if (l->generation == view->generation) return l;
  }
  auto made = make_manuscript_listing(*view);
  std::lock_guard hold(lock);
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.push_back(made);
  return std::shared_ptr<const ManuscriptListing>(std::move(made));
}

}  // namespace

Result<std::vector<ManuscriptTreeRow>> list_manuscript_tree_rows(const fs::path& project_root) {
  VOZ_TRY(listing, manuscript_listing(project_root));
  std::vector<ManuscriptTreeRow> rows;
  rows.reserve(listing->rows.size());
  for (std::size_t i = 0; i < listing->rows.size(); ++i)
    rows.push_back({listing->rows[i], project_root / listing->files[i]});
  return rows;
}

Result<std::shared_ptr<const ManuscriptTreeTitles>> manuscript_tree_titles(const fs::path& project_root) {
  VOZ_TRY(listing, manuscript_listing(project_root));
  return std::shared_ptr<const ManuscriptTreeTitles>(listing, &listing->titles);
}

Result<std::vector<ProjectTreeEntry>> list_tree_entries(std::string_view project_path, std::string_view section) {
  VOZ_TRY(root, normalize_project_path(project_path));
  if (section == "Notes") return list_notes(root);
  const SectionInfo* info = find_section(section);
  if (!info) return std::vector<ProjectTreeEntry>{};
  if (info->name == "Manuscript") {
    VOZ_TRY(listing, manuscript_listing(root));
    return listing->titled;
  }
  VOZ_TRY(entries, section_rows(root, *info));
  sort_by_lower_title(entries);
  return entries;
}

}  // namespace voz::project

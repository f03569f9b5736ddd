#include "project/manuscript/create.hpp"

#include <algorithm>
#include <limits>

#include "core/files.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/manifest.hpp"
#include "project/lock.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "project/chapter_titles.hpp"
#include "project/manuscript/chapters.hpp"
#include "project/manuscript/new_files.hpp"
#include "core/text_util.hpp"
#include "project/manuscript/tree.hpp"
#include "project/unit_types.hpp"

namespace voz::project {

namespace fs = std::filesystem;
using records::ProjectTreeEntry;

namespace {

constexpr std::string_view kNoFreeNumber = "No free number is left for a new item in this folder.";

bool is_hex_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string rel_text(const fs::path& full, const fs::path& root) {
  return relative_path_text(path_text(full.lexically_relative(root)));
}

// The leading digits after `prefix` in `name`, when they stand as a number of their own
// (followed by nothing, "." or "-"): act-3.md and act-12-old count, act-3f2a9c1e.md does not.
std::optional<std::uint64_t> plain_number_after(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  if (n == 0 || (n < rest.size() && rest[n] != '.' && rest[n] != '-')) return std::nullopt;
  std::uint64_t v = 0;
  if (!txt::parse_u64_digits(rest.substr(0, n), v)) return std::nullopt;
  return v;
}

// The number in the title of a new act: after the highest plainly numbered act file, and
// never lower than the count of act files plus one, so acts named from id tokens count too.
std::uint64_t next_act_number(const fs::path& manuscript_dir) {
  std::uint64_t highest = 0, files = 0;
  std::error_code ec;
  for (fs::directory_iterator it(manuscript_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("act-")) continue;
    std::error_code fec;
    if (it->is_regular_file(fec) && is_markdown(name)) ++files;
    if (auto v = plain_number_after(name, "act-")) highest = std::max(highest, *v);
  }
  const std::uint64_t by_number = highest == std::numeric_limits<std::uint64_t>::max() ? highest : highest + 1;
  const std::uint64_t by_count = files == std::numeric_limits<std::uint64_t>::max() ? files : files + 1;
  return std::max(by_number, by_count);
}

std::int64_t clamp_to_i64(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(v);
}

bool creatable(std::string_view t) {
  for (std::string_view x :
       {"act", "chapter", "section", "note", "prologue", "quotation", "dedication", "copyright_page", "page"})
    if (t == x) return true;
  return false;
}

bool blank(const std::optional<std::string>& s) { return !s || txt::trim(*s).empty(); }

ProjectTreeEntry row_for(const fs::path& root, const fs::path& file, std::string title, std::string_view kind,
                         std::int64_t order) {
  ProjectTreeEntry row;
  row.title = std::move(title);
  row.relativePath = rel_text(file, root);
  row.kind = std::string(kind);
  row.depth = tree_depth(file, root);
  row.isDocument = true;
  row.orderIndex = order;
  if (is_printable_manuscript_unit_type(kind)) row.wordCount = 0;
  return row;
}

std::string refuse_overwrite(const fs::path& p) {
  return "Refusing to overwrite existing manuscript unit: " + path_text(p);
}

}  // namespace

Result<std::uint64_t> next_numbered_child(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::uint64_t{1};
  fs::directory_iterator it(folder, ec);
  if (ec) return err(core::os_error_text(ec));
  std::uint64_t highest = 0;
  bool any = false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!txt::is_valid_utf8(name) || !name.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(name).substr(prefix.size());
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    std::uint64_t v = 0;
    if (n == 0 || !txt::parse_u64_digits(rest.substr(0, n), v)) continue;
    highest = any ? std::max(highest, v) : v;
    any = true;
  }
  if (ec) return err(core::os_error_text(ec));
  if (!any) return std::uint64_t{1};
  if (highest == std::numeric_limits<std::uint64_t>::max()) return err(std::string(kNoFreeNumber));
  return highest + 1;
}

std::optional<std::uint64_t> numbered_suffix(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !txt::is_valid_utf8(name)) return std::nullopt;
  while (name.ends_with(".md")) name.remove_suffix(3);
  const std::size_t dash = name.rfind('-');
  std::string_view last = dash == std::string_view::npos ? name : name.substr(dash + 1);
  if (!last.empty() && last[0] == '+') last.remove_prefix(1);
  std::uint64_t v = 0;
  if (!txt::parse_u64_digits(last, v)) return std::nullopt;
  return v;
}

fs::path unique_id_backed_manuscript_path(const fs::path& folder, std::string_view prefix,
                                          std::string_view document_id) {
  const std::size_t dot = document_id.rfind('.');
  const std::string_view tail = dot == std::string_view::npos ? document_id : document_id.substr(dot + 1);
  std::string token;
  for (char c : tail) {
    if (token.size() == 8) break;
    if (is_hex_char(c)) token.push_back(c);
  }
  token = txt::ascii_lower(token);
  if (token.size() < 8) token = content_hash(document_id).substr(0, 8);
  if (std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }))
    token = "c" + token.substr(0, 7);
  const std::string stem = std::string(prefix) + "-" + token;
  fs::path candidate = folder / (stem + ".md");
  for (std::uint64_t n = 2; entry_exists(candidate); ++n) candidate = folder / (stem + "-" + std::to_string(n) + ".md");
  return candidate;
}

namespace {

// The printable, non-note units of the book's manuscript folders that count for the order.
template <class Fn>
Status for_each_ordered_unit(const fs::path& project_root, Fn&& fn) {
  VOZ_TRY(files, find_markdown_files(project_root));
  for (const auto& f : files) {
    if (!is_manuscript_path(f.relative_path) || is_book_preview_excluded_manuscript_file(f.relative_path)) continue;
    const FrontmatterView fm = parse_frontmatter_view(f.content);
    const std::string type = infer_manuscript_unit_type(f.relative_path, fm.entries);
    if (type == "note" || !is_printable_manuscript_unit_type(type)) continue;
    VOZ_CHECK(fn(f, fm));
  }
  return ok_status();
}

}  // namespace

Result<std::int64_t> next_manuscript_order(const fs::path& project_root) {
  std::int64_t highest = 0;
  VOZ_CHECK(for_each_ordered_unit(project_root, [&](const MarkdownFile& f, const FrontmatterView& fm) -> Status {
    if (auto o = manuscript_order_index(f.relative_path, fm.entries)) highest = std::max(highest, *o);
    return ok_status();
  }));
  return std::max<std::int64_t>(txt::saturating_add(highest, 1000), 1000);
}

Status shift_manuscript_orders_from(const fs::path& project_root, const fs::path& anchor, std::int64_t first_order,
                                    std::int64_t step) {
  const fs::path anchor_norm = anchor.lexically_normal();
  // The walk picks the files; each one is read again right before it is rewritten, and only its
  // order line changes, so a save that landed since the walk is kept.
  std::vector<std::pair<fs::path, std::string>> later;
  VOZ_CHECK(for_each_ordered_unit(project_root, [&](const MarkdownFile& f, const FrontmatterView& fm) -> Status {
    if (f.path.lexically_normal() == anchor_norm) return ok_status();
    auto o = manuscript_order_index(f.relative_path, fm.entries);
    if (o && *o >= first_order) later.emplace_back(f.path, f.relative_path);
    return ok_status();
  }));
  for (const auto& [file, rel] : later) {
    VOZ_TRY(text, read_project_text(project_root, file));
    auto o = manuscript_order_index(rel, parse_frontmatter_view(text).entries);
    if (!o || *o < first_order) continue;
    const std::string patched = patch_frontmatter_scalar(text, "order", std::to_string(txt::saturating_add(*o, step)));
    if (patched != text) VOZ_CHECK(write_project_file(project_root, file, patched));
  }
  return ok_status();
}

bool is_act_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view seg = slash == std::string_view::npos ? path : path.substr(slash + 1);
  while (seg.ends_with(".md")) seg.remove_suffix(3);
  return seg.starts_with("act-");
}

fs::path manuscript_companion_folder_path(const fs::path& project_root, std::string_view relative_path) {
  fs::path p = project_root / fs::path(std::string(relative_path));
  p.replace_extension();
  return p;
}

std::string manuscript_unit_markdown_with_id(std::string_view unit_type, std::string_view title, std::int64_t order,
                                             std::string_view document_id) {
  // a title never spans lines: a line break would start a new frontmatter key
  const std::string t(txt::trim(single_line(title)));
  std::string out = "---\nid: ";
  out += document_id;
  out += "\ntype: manuscript_unit\nunit_type: ";
  out += unit_type;
  out += '\n';
  if (!t.empty()) {
    out += "title: \"";
    for (char c : t) {
      if (c == '"') out.push_back('\\');
      out.push_back(c);
    }
    out += "\"\n";
  }
  out += "order: " + std::to_string(order) + "\n";
  if (is_printable_manuscript_unit_type(unit_type) && unit_type != "act" && unit_type != "part")
    out += "include_in_manuscript: true\n";
  out += "---\n\n";
  if (!t.empty() && unit_type != "note") out += "# " + t + "\n\n";
  return out;
}

std::string manuscript_unit_markdown(std::string_view unit_type, std::string_view title, std::int64_t order) {
  return manuscript_unit_markdown_with_id(unit_type, title, order, new_document_id("manuscript"));
}

Result<ProjectTreeEntry> create_manuscript_unit(const records::CreateManuscriptUnitRequest& request) {
  VOZ_TRY(root, normalize_project_path(request.projectPath));
  const std::string& type = request.unitType;
  if (!creatable(type))
    return err(
        "Manuscript unit type must be act, chapter, section, note, prologue, quotation, dedication, "
        "copyright_page, or page.");
  const std::string parent_text = blank(request.parentPath) ? std::string("manuscript") : *request.parentPath;
  std::optional<fs::path> after;
  std::string after_rel;
  if (!blank(request.afterPath)) {
    VOZ_TRY(a, project_file_path(root, *request.afterPath, "After path"));
    after = a;
    after_rel = relative_path_text(*request.afterPath);
  }
  VOZ_TRY(parent, project_file_path(root, parent_text, "Parent path"));
  VOZ_TRY(lock, lock_project(root));
  const fs::path manuscript_dir = root / "manuscript";
  std::error_code ec;
  fs::path target;
  if (fs::is_regular_file(parent, ec)) {
    if (type == "chapter" && is_act_path(parent_text)) {
      target = manuscript_companion_folder_path(root, relative_path_text(parent_text));
    } else {
      auto up = parent_path(relative_path_text(parent_text));
      target = up && !up->empty() ? root / fs::path(*up) : manuscript_dir;
    }
  } else {
    target = parent;
  }
  VOZ_CHECK(create_project_dir_all(root, target));
  const std::string id = new_document_id("manuscript");

  const bool book_level =
      type == "prologue" || type == "quotation" || type == "dedication" || type == "copyright_page" || type == "page";
  std::optional<std::int64_t> insertion_order;
  std::string after_type;
  if (after && (type == "chapter" || type == "act" || book_level)) {
    if (!fs::is_regular_file(*after, ec)) return err("The selected manuscript unit could not be found.");
    VOZ_TRY(text, read_project_text(root, *after));
    const Frontmatter fm = parse_frontmatter(text);
    after_type = infer_manuscript_unit_type(after_rel, fm.entries);
    if (!is_reorderable_manuscript_unit_type(after_type))
      return err("Add after can only target a major manuscript unit.");
    std::int64_t base = 0;
    if (auto o = manuscript_order_index(after_rel, fm.entries)) {
      base = *o;
    } else if (auto s = numbered_suffix(after_rel);
               s && *s <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      base = static_cast<std::int64_t>(*s);
    }
    const std::int64_t step = (base >= 1000 || base <= -1000) ? 1000 : 1;
    insertion_order = txt::saturating_add(base, step);
    VOZ_CHECK(shift_manuscript_orders_from(root, *after, *insertion_order, step));
  }

  if (type == "note") {
    VOZ_TRY(n, next_numbered_child(target, "note-"));
    const fs::path file = target / ("note-" + std::to_string(n) + ".md");
    if (entry_exists(file)) return err("Refusing to overwrite existing manuscript note: " + path_text(file));
    const std::string title = "Note " + std::to_string(n);
    const std::int64_t order = clamp_to_i64(n);
    Status written = write_new_file(file, manuscript_unit_markdown("note", title, order));
    if (!written) {
      if (entry_exists(file)) return err("Refusing to overwrite existing manuscript note: " + path_text(file));
      return err(written.error());
    }
    VOZ_CHECK(add_markdown_file_to_manifest_if_present(root, rel_text(file, root)));
    return row_for(root, file, title, type, order);
  }

  fs::path unit;
  if (type == "act") {
    VOZ_CHECK(create_project_dir_all(root, manuscript_dir));
    unit = unique_id_backed_manuscript_path(manuscript_dir, "act", id);
  } else if (type == "chapter") {
    fs::path folder;
    if (insertion_order) {
      if (after_type == "chapter")
        folder = after->parent_path();
      else if (after_type == "act")
        folder = manuscript_companion_folder_path(root, after_rel);
      else
        folder = manuscript_dir;
    } else {
      folder = is_act_path(parent_text) ? target : manuscript_dir;
    }
    VOZ_CHECK(create_project_dir_all(root, folder));
    unit = unique_id_backed_manuscript_path(folder, "chapter", id);
  } else if (book_level) {
    VOZ_CHECK(create_project_dir_all(root, manuscript_dir));
    const std::string base = type == "copyright_page" ? std::string("copyright-page") : type;
    VOZ_TRY(first, next_numbered_child(manuscript_dir, base + "-"));
    std::uint64_t n = first;
    auto name_for = [&](std::uint64_t k) { return k == 1 ? base + ".md" : base + "-" + std::to_string(k) + ".md"; };
    unit = manuscript_dir / name_for(n);
    while (entry_exists(unit)) {
      if (n == std::numeric_limits<std::uint64_t>::max()) return err(std::string(kNoFreeNumber));
      ++n;
      unit = manuscript_dir / name_for(n);
    }
  } else {  // section
    const fs::path sections = target.filename() == "sections" ? target : target / "sections";
    VOZ_CHECK(create_project_dir_all(root, sections));
    VOZ_TRY(n, next_numbered_child(sections, "section-"));
    unit = sections / ("section-" + std::to_string(n));
  }
  if (entry_exists(unit)) return err(refuse_overwrite(unit));

  std::uint64_t number = numbered_suffix(path_text(unit)).value_or(1);
  if (type == "act") number = next_act_number(manuscript_dir);
  std::int64_t order = 0;
  if (insertion_order) {
    order = *insertion_order;
  } else {
    VOZ_TRY(next, next_manuscript_order(root));
    order = next;
  }
  std::string title;
  if (type == "act")
    title = "Act " + std::to_string(number);
  else if (type == "page")
    title = "Page " + std::to_string(number);
  else if (type == "section")
    title = "Section " + std::to_string(number);
  else if (type == "prologue")
    title = "Prologue";
  else if (type == "quotation")
    title = "Quote";
  else if (type == "dedication")
    title = "Dedication";
  else if (type == "copyright_page")
    title = "Copyright";

  fs::path file = unit;
  if (type == "section") {
    VOZ_CHECK(create_project_dir_all(root, unit));
    file = unit / "index.md";
  }
  if (entry_exists(file)) return err(refuse_overwrite(file));
  Status written = write_new_file(file, manuscript_unit_markdown_with_id(type, title, order, id));
  if (!written) {
    if (entry_exists(file)) return err(refuse_overwrite(file));
    return err(written.error());
  }
  const std::string rel = rel_text(file, root);
  VOZ_CHECK(add_markdown_file_to_manifest_if_present(root, rel));
  if (type == "chapter") {
    VOZ_TRY(num, derived_chapter_number_for_path(root, rel));
    title = derived_chapter_display_title("", num);
  }
  return row_for(root, file, title, type, order);
}

}  // namespace voz::project

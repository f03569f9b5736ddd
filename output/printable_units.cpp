/*
 * Collects the printable manuscript files of a project in book order, finds the book's title and
 * author, and parses image sizes. gather_book_preview_units walks the manuscript folders, drops
 * files first by name, then by front matter and unit type, and sorts the rest by order number and
 * path. authored_markdown_title supplies it with titles from the text. The image size parser
 * stands apart and builds on parse_manuscript_dimension, passing the width's unit on to the
 * height.
 */
#include "output/printable_units.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/manuscript/tree.hpp"
#include "project/unit_types.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::output {

namespace fs = std::filesystem;
namespace txt = core::txt;

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "chapter-c" and seven hexadecimal digits: the title the application gives a new chapter.
bool is_placeholder_chapter_title(std::string_view title) {
  // Nine characters of prefix and seven digits make 16: chapter-c0a1b2c3 matches, while
  // chapter-c0a1b2c is one short and counts as a title somebody chose.
  if (title.size() != 16 || title.substr(0, 9) != "chapter-c") return false;
  return std::all_of(title.begin() + 9, title.end(), is_hex);
}

// A chapter with no authored title, or with the generated one, gets an empty title rather than one
// made from its file name. Other units fall back to the path.
std::string unit_title(std::string_view relative_path, std::string_view unit_type,
                       const std::optional<std::string>& authored) {
  if (unit_type == "chapter") {
    if (!authored || is_placeholder_chapter_title(*authored)) return "";
    return *authored;
  }
  if (authored) return *authored;
  return project::title_from_path_segment(relative_path);
}

// A unit with its sort key, which is dropped once the units are in order.
struct Collected {
  BookPreviewUnit unit;
  std::int64_t order;
};

}  // namespace

std::optional<std::string> authored_markdown_title(std::string_view markdown) {
  const project::FrontmatterView fm = project::parse_frontmatter_view(markdown);
  // The first non-empty entry in file order wins, whichever of the two keys it has; an empty
  // `name` is passed over for a later `title`.
  for (const auto& e : fm.entries)
    if ((e.key == "name" || e.key == "title") && !e.value.empty()) return e.value;
  if (auto heading = project::leading_atx_heading(fm.body); heading && !heading->text.empty()) return heading->text;
  return std::nullopt;
}

Result<std::vector<BookPreviewUnit>> gather_book_preview_units(const fs::path& project_root) {
  std::vector<Collected> units;
  std::set<std::string> seen;
  // One buffer serves all files, and each read replaces its text, so whatever a unit keeps has to
  // be copied out of it.
  std::string text;
  for (const std::string& folder : project::section_tree_folders("Manuscript")) {
    const fs::path dir = project_root / folder;
    std::error_code ec;
    // A folder that does not exist is skipped without an error, so a project need not have all of
    // them.
    if (!fs::is_directory(dir, ec)) continue;
    // a manuscript folder that is a link out of the book is not part of it
    if (!project::resolves_inside(project_root, dir)) continue;
    VOZ_CHECK(project::walk_files(dir, -1, project::skip_walk_entry_name, [&](const project::WalkEntry& e) -> Status {
      if (e.kind != project::WalkEntryKind::File) return ok_status();
      const std::string relative = project::relative_path_text(folder + "/" + std::string(e.relative));
      if (!project::is_markdown(relative)) return ok_status();
      // These tests need just the path, so a file ruled out here is not read and cannot make the
      // gathering fail.
      if (relative.ends_with("characters-compilation.md") || relative.ends_with("locations-compilation.md") ||
          project::is_book_preview_excluded_manuscript_file(relative))
        return ok_status();
      // One unreadable file ends the whole gathering with an error that names it; otherwise a
      // chapter could go missing from the book unnoticed.
      if (Status read = project::read_utf8_text_file_into(fs::path(std::string(e.path)), text); !read)
        return err("Could not read " + relative + ": " + read.error());
      const project::FrontmatterView fm = project::parse_frontmatter_view(text);
      const std::string unit_type = project::infer_manuscript_unit_type(relative, fm.entries);
      if (!project::is_manuscript_path(relative) || !project::frontmatter_include_in_manuscript(fm.entries) ||
          !project::is_printable_manuscript_unit_type(unit_type))
        return ok_status();
      // A path that was already taken, for instance through overlapping folders, is not added a
      // second time.
      if (!seen.insert(relative).second) return ok_status();
      Collected c;
      c.unit.title = unit_title(relative, unit_type, authored_markdown_title(text));
      c.unit.path = relative;
      c.unit.unit_type = unit_type;
      c.unit.body = std::string(fm.body);
      // A unit without an order number gets the largest value and so sorts behind the numbered
      // ones.
      c.order =
          project::manuscript_order_index(relative, fm.entries).value_or(std::numeric_limits<std::int64_t>::max());
      units.push_back(std::move(c));
      return ok_status();
    }));
  }
  // Path order settles ties, including those among units that have no order number.
  std::stable_sort(units.begin(), units.end(), [](const Collected& a, const Collected& b) {
    if (a.order != b.order) return a.order < b.order;
    return project::natural_path_cmp(a.unit.path, b.unit.path) < 0;
  });
  std::vector<BookPreviewUnit> out;
  out.reserve(units.size());
  for (auto& c : units) out.push_back(std::move(c.unit));
  return out;
}

Result<BookPreviewMetadata> book_preview_metadata(const fs::path& project_root) {
  BookPreviewMetadata meta;
  const fs::path book = project_root / project::kBookFileName;
  std::error_code ec;
  if (!fs::is_regular_file(book, ec)) {
    // Without a book.md the title is derived from the project folder's path and the author stays
    // empty.
    meta.title = project::title_from_path_segment(project::path_text(project_root));
    return meta;
  }
  VOZ_TRY(guarded, project::project_file_path(project_root, project::kBookFileName, "Book file path"));
  VOZ_TRY(text, project::read_utf8_text_file(guarded));
  auto title = project::title_from_markdown("book.md", text);
  meta.title = title && !title->empty() ? *title : "Untitled Book";
  const project::FrontmatterView fm = project::parse_frontmatter_view(text);
  // the book form writes `author_name`; `author` is read first, as older books carry it
  for (const char* key : {"author", "author_name"}) {
    // A blank `author` does not end the search, so `author_name` still gets its turn.
    auto author = project::frontmatter_value(fm.entries, key);
    if (author && !txt::trim(*author).empty()) {
      meta.author = std::move(*author);
      break;
    }
  }
  return meta;
}

std::optional<std::string> parse_manuscript_dimension(std::string_view text,
                                                      std::optional<std::string_view> default_unit) {
  const std::string_view t = txt::trim(text);
  if (t.empty()) return std::nullopt;
  // A sign or a letter cannot open a dimension, so "-3in" and "auto" give none.
  if (!((t[0] >= '0' && t[0] <= '9') || t[0] == '.')) return std::nullopt;
  std::size_t n = 0;
  while (n < t.size() && ((t[n] >= '0' && t[n] <= '9') || t[n] == '.')) ++n;
  const std::string_view number = t.substr(0, n);
  // a decimal number: at most one point and at least one digit
  if (std::count(number.begin(), number.end(), '.') > 1 || number.find_first_of("0123456789") == std::string_view::npos)
    return std::nullopt;
  // The value serves only as a test: zero is refused, and a number too large for a double makes
  // stod throw, which gives none. The result keeps the digits as written.
  double value = 0;
  try {
    value = std::stod(std::string(number));
  } catch (...) {
    return std::nullopt;
  }
  if (!(value > 0)) return std::nullopt;
  std::string unit = txt::ascii_lower(txt::trim(t.substr(n)));
  if (unit.empty()) {
    // A bare number takes the caller's unit, or px: "300" becomes "300px", and "2" with the
    // default unit "in" becomes "2in". A written unit was trimmed and lower-cased above, so "3 IN"
    // gives "3in".
    unit = default_unit ? std::string(*default_unit) : "px";
  } else if (unit != "%" && unit != "px" && unit != "in" && unit != "mm" && unit != "cm" && unit != "pt") {
    return std::nullopt;
  }
  return std::string(number) + unit;
}

// For "300x200" the width parses to "300px", its unit becomes the default for the height, and
// "200" becomes "200px"; in "3inx2" the height becomes "2in". A blank height, as in "300x", is
// left unset, while a malformed one refuses the whole size.
std::optional<ManuscriptImageSize> parse_manuscript_image_size(std::string_view text) {
  const std::string_view t = txt::trim(text);
  if (t.empty()) return std::nullopt;
  const std::size_t x = t.find('x');
  const std::string_view width_part = x == std::string_view::npos ? t : t.substr(0, x);
  const std::string_view height_part = x == std::string_view::npos ? std::string_view{} : t.substr(x + 1);
  auto width = parse_manuscript_dimension(width_part);
  if (!width) return std::nullopt;
  ManuscriptImageSize size;
  size.spec = std::string(t);
  if (!txt::trim(height_part).empty()) {
    std::size_t n = 0;
    while (n < width->size() && (((*width)[n] >= '0' && (*width)[n] <= '9') || (*width)[n] == '.')) ++n;
    std::string unit = width->substr(n);
    if (auto ws = unit.find_first_of(" \t\n\r"); ws != std::string::npos) unit.resize(ws);
    auto height = parse_manuscript_dimension(height_part, unit);
    if (!height) return std::nullopt;
    size.height = std::move(height);
  }
  size.width = std::move(*width);
  return size;
}

}  // namespace voz::output

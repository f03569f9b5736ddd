/*
 * Decides what kind of unit a manuscript file is, and from that whether it prints, can be
 * reordered, counts toward the word total and where it sorts. Frontmatter is asked first, and the
 * path steps in when it gives no usable answer. Types travel as plain strings, so the predicates
 * accept any text and treat an unknown one by their default branch. Most functions work on the
 * path text and parsed entries alone; manuscript_unit_type_for_path reads the file first.
 */
#include "project/unit_types.hpp"

#include <array>
#include <vector>

#include "core/files.hpp"
#include "project/book_files.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::project {

namespace {

constexpr std::array<std::string_view, 17> kUnitTypes = {
    "act",        "part",           "chapter",      "scene",       "section",  "page",
    "note",       "essay",          "preface",      "prologue",    "epigraph", "quotation",
    "dedication", "copyright_page", "front_matter", "back_matter", "appendix"};

bool one_of(std::string_view v, std::initializer_list<std::string_view> list) {
  for (auto x : list)
    if (v == x) return true;
  return false;
}

// The result has at least one element, even for an empty path, which is why callers may use back()
// unchecked. Its views point into s, so s has to outlive them.
std::vector<std::string_view> split_slash(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = s.find('/', start);
    if (p == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

// The first key wins whenever it yields a value, usable or not; the second is not a second chance.
std::optional<std::string> first_value(const FrontmatterEntries& entries, std::string_view a, std::string_view b) {
  if (auto v = frontmatter_value(entries, a)) return v;
  return frontmatter_value(entries, b);
}

}  // namespace

std::string infer_manuscript_unit_type(std::string_view relative_path, const FrontmatterEntries& entries) {
  if (auto v = first_value(entries, "unit_type", "unitType")) {
    // An unknown type in the frontmatter is not an error; the path then decides.
    for (auto t : kUnitTypes)
      if (*v == t) return std::string(t);
  }
  const std::string lower = txt::ascii_lower(relative_path);
  const auto segs = split_slash(lower);
  const std::string_view f = segs.back();
  const std::string_view p = segs.size() >= 2 ? segs[segs.size() - 2] : std::string_view();
  auto any_seg = [&](auto pred) {
    for (auto s : segs)
      if (pred(s)) return true;
    return false;
  };
  auto seg_is = [&](std::initializer_list<std::string_view> names) {
    return any_seg([&](std::string_view s) { return one_of(s, names); });
  };
  auto seg_begins = [&](std::string_view prefix) {
    return any_seg([&](std::string_view s) { return s.starts_with(prefix); });
  };
  // The order of these tests is the rule, since a path can match several.
  // front-matter/dedication.md is front_matter because the folder is tested first, and
  // part-01/chapter-02.md is a chapter because act and part are tested near the end.
  if (seg_is({"front-matter", "front_matter"})) return "front_matter";
  // Segments keep their file extension, so "prologue.md" does not equal "prologue" and the file
  // name needs its own prefix test.
  if (seg_is({"prologue", "prologues"}) || f.starts_with("prologue")) return "prologue";
  if (seg_is({"preface", "prefaces"}) || f.starts_with("preface")) return "preface";
  if (seg_is({"epigraph", "epigraphs"}) || f.starts_with("epigraph")) return "epigraph";
  if (seg_is({"quotation", "quotations"}) || f.starts_with("quotation")) return "quotation";
  if (seg_is({"dedication", "dedications"}) || f.starts_with("dedication")) return "dedication";
  if (seg_is({"copyright", "copyright-page", "copyright_page", "copyright-pages"}) || f.starts_with("copyright"))
    return "copyright_page";
  if (seg_is({"pages", "random-pages"}) || f.starts_with("page-") || f == "page.md") return "page";
  if (seg_is({"back-matter", "back_matter"})) return "back_matter";
  if (seg_is({"sections"}) || p.starts_with("section-")) return "section";
  if (seg_is({"chapters"}) || seg_begins("chapter-")) return "chapter";
  if (seg_is({"scenes"}) || p.starts_with("scene-") || f.starts_with("scene-")) return "scene";
  if (seg_is({"appendix", "appendices"})) return "appendix";
  if (seg_begins("act-")) return "act";
  if (seg_begins("part-")) return "part";
  // A note is not printable, so a file that nothing recognizes stays out of the word count.
  return "note";
}

Result<std::string> manuscript_unit_type_for_path(const std::filesystem::path& project_root,
                                                  std::string_view relative_path) {
  VOZ_TRY(full, project_file_path(project_root, relative_path, "Manuscript unit path"));
  std::error_code ec;
  // A missing file and a folder whose name ends like a Markdown file are both turned down here,
  // before the read.
  if (!std::filesystem::is_regular_file(full, ec) || !is_markdown(relative_path))
    return err("Manuscript unit must be a Markdown file.");
  VOZ_TRY(text, read_project_text(project_root, full));
  const Frontmatter fm = parse_frontmatter(text);
  return infer_manuscript_unit_type(relative_path, fm.entries);
}

// Accepts the listed types except note, and also the general "manuscript_unit", which
// infer_manuscript_unit_type does not return. An unknown type is not printable.
bool is_printable_manuscript_unit_type(std::string_view t) {
  return t != "note" && (t == "manuscript_unit" || [&] {
           for (auto u : kUnitTypes)
             if (t == u) return true;
           return false;
         }());
}

bool is_book_level_manuscript_unit_type(std::string_view t) {
  return one_of(t,
                {"page", "preface", "prologue", "epigraph", "quotation", "dedication", "copyright_page", "appendix"});
}

// These are the book-level types plus act and chapter. The two lists are separate, so a new type
// has to be considered for each.
bool is_reorderable_manuscript_unit_type(std::string_view t) {
  return one_of(t, {"act", "chapter", "page", "preface", "prologue", "epigraph", "quotation", "dedication",
                    "copyright_page", "appendix"});
}

std::string manuscript_unit_render_class(std::string_view t) {
  if (t == "act" || t == "part") return "act";
  if (t == "chapter") return "chapter";
  if (t == "scene" || t == "section") return "scene";
  // Everything else lands here, notes and unknown types included.
  return "page";
}

// A missing key means not included. Case and outer blanks do not matter, so "True" counts, but
// "yes" does not.
bool frontmatter_include_in_manuscript(const FrontmatterEntries& entries) {
  auto v = first_value(entries, "include_in_manuscript", "includeInManuscript");
  return v && txt::ascii_iequals(txt::trim(*v), "true");
}

bool manuscript_entry_counts_toward_word_count(std::string_view relative_path, std::string_view unit_type,
                                               const FrontmatterEntries& entries) {
  const std::string rel(relative_path);
  return is_manuscript_path(rel) && !is_book_preview_excluded_manuscript_file(rel) &&
         frontmatter_include_in_manuscript(entries) && is_printable_manuscript_unit_type(unit_type);
}

bool should_repair_missing_include_in_manuscript(std::string_view relative_path, std::string_view unit_type,
                                                 const FrontmatterEntries& entries) {
  const std::string rel(relative_path);
  if (!is_manuscript_path(rel) || is_book_preview_excluded_manuscript_file(rel)) return false;
  // The presence of either key is enough, whatever its value, so an explicit false is not taken
  // for a missing setting.
  for (const auto& e : entries)
    if (e.key == "include_in_manuscript" || e.key == "includeInManuscript") return false;
  if (unit_type == "act" || unit_type == "part") return false;
  return is_printable_manuscript_unit_type(unit_type);
}

std::optional<std::int64_t> manuscript_order_index(std::string_view relative_path, const FrontmatterEntries& entries) {
  for (std::string_view key : {"order", "order_index", "sort_order"}) {
    if (auto v = frontmatter_value(entries, key)) {
      std::int64_t n = 0;
      if (txt::parse_i64(*v, n)) return n;
      // The first key that is present decides: with order: abc and order_index: 3, the 3 is not
      // looked at and chapter-07.md gets 7 from its path.
      break;
    }
  }
  return path_order_index(relative_path);
}

// Takes act-2/chapter-07.md as 2, because the outer segment comes first. Prefixes match in lower
// case only.
std::optional<std::int64_t> path_order_index(std::string_view relative_path) {
  for (std::string_view seg : split_slash(relative_path)) {
    for (std::string_view prefix : {"act-", "part-", "chapter-", "scene-", "section-"}) {
      if (!seg.starts_with(prefix)) continue;
      std::string_view rest = seg.substr(prefix.size());
      std::size_t n = 0;
      while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
      // A prefix without digits does not end the search: chapter-intro/scene-04.md goes on to the
      // next segment and gives 4. Text after the digits is ignored, so chapter-12b.md gives 12.
      if (n == 0) continue;
      std::int64_t v = 0;
      if (txt::parse_i64(rest.substr(0, n), v)) return v;
    }
  }
  return std::nullopt;
}

}  // namespace voz::project

/*
 * Resolves a reference to a JSON context object by trying the reserved words first, then a path, a
 * chapter number and finally a title or path match. Text and selection sent in the request are
 * used directly, while lookups that need a file end in read_context, which checks the path and
 * hands the text to context_from_text. The reference tool runs that lookup once per reference and
 * sorts the outcomes into contexts and missing ones. The book tool lists the Markdown files
 * itself, then filters, sorts and totals them.
 */
#include "ai/features/manuscript_context.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

#include "core/files.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/manuscript/unit_texts.hpp"
#include "project/unit_types.hpp"
#include "project/markdown.hpp"
#include "project/word_counts.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace txt = core::txt;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPathLabel = "Manuscript path";

bool blank(const std::optional<std::string>& v) { return !v || txt::trim(*v).empty(); }

std::string slashes(std::string_view p) {
  std::string out(p);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// A title found in the text wins, and the path segment is the fallback, so the caller gets a
// string in either case.
std::string title_of(std::string_view path, std::string_view text) {
  if (auto t = project::title_from_markdown(path, text)) return *t;
  return project::title_from_path_segment(path);
}

// The unit type is inferred first because it selects the render class used to strip the generated
// heading. The word count covers the stripped body that is returned, not the raw text with its
// frontmatter.
json::Value context_from_text(std::string_view ref, const std::string& path, const std::string& title,
                              std::string_view text) {
  const project::Frontmatter fm = project::parse_frontmatter(text);
  const std::string unit_type = project::infer_manuscript_unit_type(path, fm.entries);
  std::string body =
      project::body_without_generated_heading(fm.body, title, project::manuscript_unit_render_class(unit_type), 0);
  json::Value c = json::Value::object();
  c["ref"] = std::string(ref);
  c["kind"] = unit_type;
  c["path"] = path;
  c["title"] = title;
  // Must be counted before the next line moves body away.
  c["wordCount"] = project::markdown_word_count(body);
  c["content"] = std::move(body);
  return c;
}

// Reads a resolved path: inside the project after links, a manuscript path, a regular file.
Result<json::Value> read_context(const fs::path& root, std::string_view ref, std::string_view p) {
  // The path is checked as given, then with forward slashes against the project root, and last
  // against the manuscript folders. Only a path that passes all three reaches stat.
  VOZ_TRY(checked, project::safe_relative_path(p, kPathLabel));
  const std::string q = slashes(checked);
  VOZ_TRY(file, project::project_file_path(root, q, kPathLabel));
  if (!project::is_manuscript_path(q)) return err("Not a manuscript path: " + std::string(p));
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0)
    return err("Could not read manuscript context " + q + ": " + core::os_error_text(errno));
  // stat succeeded here, so errno holds no reason and one is chosen by hand: EISDIR for a
  // directory, EINVAL for anything else, such as a pipe, whose reading could block.
  if (!S_ISREG(st.st_mode))
    return err("Could not read manuscript context " + q + ": " +
               core::os_error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  auto text = project::read_utf8_text_file(file);
  if (!text) return err("Could not read manuscript context " + q + ": " + text.error());
  return context_from_text(ref, q, title_of(q, *text), *text);
}

// stat follows links, so a link to a regular file counts as one. A failing stat, as for a path
// that does not exist, simply gives false.
bool regular_file(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The prefix must not be empty: each view starts with the empty string, so the loop would not end.
std::string_view strip_prefix_repeatedly(std::string_view s, std::string_view prefix) {
  while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

// "Chapter 3" loses its prefix, is trimmed to "3" and gives 3; a bare "3" gives 3 as well. Only
// the spellings "Chapter" and "chapter" are stripped, so "CHAPTER 3" yields no number and is left
// to the title match.
std::optional<std::uint64_t> chapter_number(std::string_view n) {
  std::string_view rest = strip_prefix_repeatedly(n, "Chapter");
  rest = strip_prefix_repeatedly(rest, "chapter");
  rest = txt::trim(rest);
  // One leading plus sign is accepted, so "+3" reads as 3.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  std::uint64_t k = 0;
  if (!txt::parse_u64_digits(rest, k)) return std::nullopt;
  return k;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

}  // namespace

// The contexts carry the trimmed reference as the caller wrote it, even after it has been resolved
// to a path, so a caller can pair each answer with its question. The selection is the exception,
// with a fixed lower-case label.
Result<json::Value> manuscript_context_for_ref(const fs::path& project_root,
                                               const records::GenerateAIResponseRequest& request,
                                               std::string_view ref) {
  const std::string r(txt::trim(ref));

  if (r.size() == 7 && txt::ascii_iequals(r, "current")) {
    if (blank(request.sourceDocumentId)) return err("No current manuscript document is active for this chat turn.");
    const std::string path(txt::trim(*request.sourceDocumentId));
    // Text sent with the request wins over the file on disk. The path then serves only as the
    // label and as a source for the unit type and the fallback title.
    if (!blank(request.sourceDocumentText)) {
      const std::string text(txt::trim(*request.sourceDocumentText));
      std::string title = !blank(request.sourceDocumentTitle) ? std::string(txt::trim(*request.sourceDocumentTitle))
                                                              : title_of(path, text);
      return context_from_text(r, path, title, text);
    }
    // Without text in the request the document id is treated as a project path and goes through
    // the checks in read_context.
    return read_context(project_root, r, path);
  }

  if (r.size() == 9 && txt::ascii_iequals(r, "selection")) {
    if (blank(request.sourceSelectionText)) return err("No focused selection was captured for this chat turn.");
    const std::string selection(txt::trim(*request.sourceSelectionText));
    json::Value c = json::Value::object();
    c["ref"] = "selection";
    c["kind"] = "selection";
    // An absent document id becomes JSON null. The title below falls back from the document title
    // to the id, and then to null.
    c["path"] = request.sourceDocumentId ? json::Value(*request.sourceDocumentId) : json::Value();
    c["title"] = request.sourceDocumentTitle ? json::Value(*request.sourceDocumentTitle)
                 : request.sourceDocumentId  ? json::Value(*request.sourceDocumentId)
                                             : json::Value();
    // A selection is a fragment, so it is counted and returned as plain text, with no frontmatter
    // or heading removed.
    c["wordCount"] = project::text_word_count(selection);
    c["content"] = selection;
    return c;
  }

  // Surrounding double quotes are dropped for the lookup only, so a quoted "Chapter 3" is searched
  // without them while r keeps them. nv points into r, which therefore has to stay unchanged.
  std::string_view nv = r;
  while (!nv.empty() && nv.front() == '"') nv.remove_prefix(1);
  while (!nv.empty() && nv.back() == '"') nv.remove_suffix(1);
  const std::string n = slashes(nv);

  // A rejected path ends the lookup with its error. An accepted one that names no regular file
  // falls through, so a chapter title with a slash in it, such as "Love/Hate", can still be found
  // below.
  if (n.ends_with(".md") || contains(n, "/")) {
    VOZ_TRY(checked, project::safe_relative_path(n, kPathLabel));
    const std::string q = slashes(checked);
    VOZ_TRY(file, project::project_file_path(project_root, q, kPathLabel));
    if (regular_file(file)) return read_context(project_root, r, q);
  }

  VOZ_TRY(units, project::manuscript_boundary_units(project_root));
  if (auto k = chapter_number(n)) {
    // Holds pointers into units, which must not be changed while they are in use.
    std::vector<const project::CharacterChatBoundaryUnit*> chapters;
    for (const auto& u : units) {
      const project::FrontmatterView fm = project::parse_frontmatter_view(u.markdown);
      if (project::infer_manuscript_unit_type(u.relative_path, fm.entries) == "chapter") chapters.push_back(&u);
    }
    // The number is a position among the chapter units, not a number read from their titles:
    // "Chapter 3" gives index 2, the third chapter. Zero also picks the first, which keeps the
    // unsigned subtraction from wrapping. A number past the end falls through to the text match.
    const std::uint64_t index = *k == 0 ? 0 : *k - 1;
    if (index < chapters.size()) return read_context(project_root, r, chapters[index]->relative_path);
  }
  const std::string lower = txt::ascii_lower(n);
  // The first unit that passes any of the four tests is taken, so list order decides and an exact
  // match has no priority over an earlier partial one.
  for (const auto& u : units) {
    if (txt::ascii_iequals(u.relative_path, n) || txt::ascii_iequals(u.title, n) ||
        contains(txt::ascii_lower(u.relative_path), lower) || contains(txt::ascii_lower(u.title), lower))
      return read_context(project_root, r, u.relative_path);
  }
  return err("Manuscript context not found for ref: " + r);
}

json::Value manuscript_context_tool(const fs::path& project_root, const records::GenerateAIResponseRequest& request,
                                    std::string_view arguments) {
  json::Value args = json::Value::object();
  // Arguments that do not parse, or parse to something other than an object, leave args empty, and
  // the call then behaves like a request for "current".
  if (auto parsed = json::parse(arguments); parsed && parsed.value().is_object()) args = std::move(parsed).value();

  std::vector<std::string> refs;
  if (auto it = args.find("refs"); it != args.end() && it->is_array()) {
    // Entries that are not strings or are blank are skipped. Duplicates stay and are looked up
    // again.
    for (const auto& e : *it) {
      if (!e.is_string()) continue;
      std::string t(txt::trim(e.get_ref<const std::string&>()));
      if (!t.empty()) refs.push_back(std::move(t));
    }
  }
  // Consulted only when the list gave nothing usable: with refs holding one blank string and ref
  // set to "Chapter 2", Chapter 2 is read.
  if (refs.empty()) {
    if (auto it = args.find("ref"); it != args.end() && it->is_string()) {
      std::string t(txt::trim(it->get_ref<const std::string&>()));
      if (!t.empty()) refs.push_back(std::move(t));
    }
  }
  if (refs.empty()) refs.push_back("current");

  json::Value contexts = json::Value::array();
  json::Value missing_refs = json::Value::array();
  // A failed lookup becomes an entry with its message and the loop goes on, so one bad reference
  // does not cost the others.
  for (const auto& ref : refs) {
    auto c = manuscript_context_for_ref(project_root, request, ref);
    if (c)
      contexts.push_back(std::move(c).value());
    else
      missing_refs.push_back({{"ref", ref}, {"message", c.error()}});
  }

  // Both counts are taken before the arrays are moved into the result. One hit and two failures
  // give "Returned 1 manuscript context; 2 missing."
  const std::size_t found = contexts.size(), failed = missing_refs.size();
  std::string summary = "Returned " + std::to_string(found) + " manuscript context" + (found == 1 ? "" : "s");
  if (failed > 0) summary += "; " + std::to_string(failed) + " missing";
  summary += ".";

  json::Value out = json::Value::object();
  // Points into contexts, so the calls of first_text below have to come before contexts is moved
  // into out. With no context at all they give JSON null.
  const json::Value* first = contexts.empty() ? nullptr : &contexts[0];
  const auto first_text = [&](const char* key) -> json::Value {
    if (!first) return nullptr;
    auto it = first->find(key);
    return it != first->end() && it->is_string() ? *it : json::Value();
  };
  out["entryType"] = "manuscript";
  json::Value title = first_text("title");
  out["name"] = title.is_string() ? title : json::Value("Manuscript context");
  out["title"] = title;
  out["path"] = first_text("path");
  // True only when no reference was resolved; a partial failure shows in missingRefs instead.
  out["missing"] = contexts.empty();
  out["contexts"] = std::move(contexts);
  out["missingRefs"] = std::move(missing_refs);
  out["summary"] = std::move(summary);
  return out;
}

// Fails only when the Markdown files cannot be listed; files that do not belong to the book are
// skipped silently.
Result<json::Value> book_tool(const fs::path& project_root) {
  VOZ_TRY(files, project::find_markdown_files(project_root));
  struct Unit {
    std::string path, title, unit_type, body;
    std::uint64_t words = 0;
    std::optional<std::int64_t> order;
  };
  std::vector<Unit> units;
  for (const auto& f : files) {
    const std::string& rel = f.relative_path;
    // These tests need only the path, so they run before the frontmatter is parsed.
    if (!project::is_manuscript_path(rel) || project::is_beat_sheet_path(rel) || project::is_chapter_notes_path(rel) ||
        rel.ends_with("characters-compilation.md") || rel.ends_with("locations-compilation.md") ||
        project::is_book_preview_excluded_manuscript_file(rel))
      continue;
    const project::Frontmatter fm = project::parse_frontmatter(f.content);
    if (!project::frontmatter_include_in_manuscript(fm.entries)) continue;
    Unit u;
    u.unit_type = project::infer_manuscript_unit_type(rel, fm.entries);
    if (!project::is_printable_manuscript_unit_type(u.unit_type)) continue;
    u.path = rel;
    // The title has to be set before the body, because stripping the generated heading needs it,
    // and the words are counted from the stripped body.
    u.title = title_of(rel, f.content);
    u.order = project::manuscript_order_index(rel, fm.entries);
    u.body = project::body_without_generated_heading(fm.body, u.title,
                                                     project::manuscript_unit_render_class(u.unit_type), 0);
    u.words = project::markdown_word_count(u.body);
    units.push_back(std::move(u));
  }
  // Stands in for a missing order, which puts units without one after the numbered ones. Equal
  // orders are settled by natural path order.
  static constexpr auto kNone = std::numeric_limits<std::int64_t>::max();
  std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) {
    const auto oa = a.order.value_or(kNone), ob = b.order.value_or(kNone);
    if (oa != ob) return oa < ob;
    return project::natural_path_cmp(a.path, b.path) < 0;
  });

  std::uint64_t chapters = 0, words = 0;
  json::Value contexts = json::Value::array();
  for (auto& u : units) {
    if (u.unit_type == "chapter") ++chapters;
    words += u.words;
    // The body is moved out of the unit here. The word count is a field filled earlier, so it
    // stays correct, as does units.size() below.
    contexts.push_back({{"ref", "book"},
                        {"kind", u.unit_type},
                        {"path", u.path},
                        {"title", u.title},
                        {"wordCount", u.words},
                        {"content", std::move(u.body)}});
  }
  const std::size_t count = units.size();
  json::Value out = json::Value::object();
  out["entryType"] = "manuscript";
  out["name"] = "Book manuscript";
  out["kind"] = "book";
  out["unitCount"] = count;
  out["chapterCount"] = chapters;
  out["wordCount"] = words;
  out["contexts"] = std::move(contexts);
  // Stays false for an empty book too, whose summary then reports 0 included units, 0 chapters and
  // 0 words.
  out["missing"] = false;
  out["summary"] = "Returned full book manuscript: " + std::to_string(count) + " included unit" +
                   (count == 1 ? "" : "s") + ", " + std::to_string(chapters) + " chapter" + (chapters == 1 ? "" : "s") +
                   ", " + std::to_string(words) + " words.";
  return out;
}

// Counts code points but cuts at a byte offset, so a multi-byte character is not split. With a
// limit of 3, "héllo" reaches count 3 at byte 4 and gives "hél" plus the marker. Text of exactly
// the limit never sets cut and is returned trimmed, while the cut form is not trimmed.
std::string truncate_for_ai_context(std::string_view text, std::size_t max_chars) {
  std::size_t count = 0, i = 0, cut = std::string_view::npos;
  while (i < text.size()) {
    if (count == max_chars) cut = i;
    txt::next_code_point(text, i);
    ++count;
  }
  if (count > max_chars) return std::string(text.substr(0, cut == std::string_view::npos ? 0 : cut)) + "\n[truncated]";
  return std::string(txt::trim(text));
}

}  // namespace voz::ai

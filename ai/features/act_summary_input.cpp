/*
 * Turns an act path into the text and chapter list that an act summary is drafted from. The path
 * is checked and normalized, the act file is read to confirm its type, and the folder belonging to
 * it is walked for chapter files, which are filtered, sorted and written out as numbered blocks.
 * Failures come back as results with a message, and no state is kept between calls.
 */
#include "ai/features/act_summary_input.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/unit_types.hpp"
#include "project/markdown.hpp"
#include "project/names.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoChapters = "No included child chapters were found under this act.";
constexpr std::string_view kNotAnAct = "Select an act file before drafting an act summary.";

// Changes A to Z only, byte for byte, so lengths and offsets found in the result also fit the
// original string.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The act file, a regular file inside the project (links resolved), read as text.
Result<std::string> read_act_file(const fs::path& root, std::string_view act_path) {
  VOZ_TRY(file, project::project_file_path(root, act_path, "Act path"));
  // The mode test refuses a folder whose name ends like a Markdown file; it gets the same message
  // as a missing file.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return err("Markdown file not found: " + std::string(act_path));
  return project::read_utf8_text_file(file);
}

// manuscript/act-1.md, manuscript/act-1/index.md and manuscript/act-1/prose.md all give
// manuscript/act-1.
std::optional<std::string> act_folder_of(std::string_view act_path) {
  const std::string lower = lower_ascii(act_path);
  for (std::string_view ext : {".markdown", ".mdown", ".md", ".mdx"}) {
    // Tested before the plain extension, which would otherwise turn manuscript/act-1/index.md into
    // manuscript/act-1/index.
    if (lower.ends_with("/prose" + std::string(ext)) || lower.ends_with("/index" + std::string(ext)))
      return project::parent_path(act_path);
    if (lower.ends_with(ext)) return std::string(act_path.substr(0, act_path.size() - ext.size()));
  }
  return std::nullopt;
}

// Only normalizes the text of the path; both callers run safe_relative_path on it first.
std::string checked_act_path(std::string_view act_path) {
  std::string text = project::relative_path_text(act_path);
  return text;
}

}  // namespace

// Decides from the path alone, without opening the file, and a path has to get through each test
// to be included.
bool is_act_summary_included_manuscript_file(std::string_view relative_path) {
  if (!project::is_manuscript_path(relative_path)) return false;
  if (project::is_book_preview_excluded_manuscript_file(relative_path)) return false;
  const std::string lower = lower_ascii(relative_path);
  // Leaves out a state folder at any depth. The slash before the name matters:
  // manuscript/act-1/state/a.md is out, while manuscript/act-1/estate/a.md gets past this test.
  if (lower.rfind("state/", 0) == 0 || lower.find("/state/") != std::string::npos) return false;
  const std::size_t slash = lower.rfind('/');
  // A path without a slash is taken whole. last is a view into lower, so lower has to outlive it.
  const std::string_view last = std::string_view(lower).substr(slash == std::string::npos ? 0 : slash + 1);
  if (last.ends_with(".state.md")) return false;
  return !project::is_notes_path(relative_path);
}

// Repeats the path and type checks of build_act_summary_input_context because it can also be
// called directly. On success the list is never empty.
Result<std::vector<ActSummaryChapter>> required_act_summary_child_chapters(const fs::path& root,
                                                                           std::string_view act_path_in) {
  VOZ_CHECK(project::safe_relative_path(act_path_in, "Act path"));
  const std::string act_path = checked_act_path(act_path_in);
  VOZ_TRY(text, read_act_file(root, act_path));
  {
    const project::Frontmatter fm = project::parse_frontmatter(text);
    if (project::infer_manuscript_unit_type(act_path, fm.entries) != "act") return err(std::string(kNotAnAct));
  }
  const std::optional<std::string> folder = act_folder_of(act_path);
  // A path of just ".md" would leave an empty folder name; stopping here keeps the walk from
  // starting on it.
  if (!folder || folder->empty()) return err(std::string(kNoChapters));
  VOZ_CHECK(project::safe_relative_path(*folder, "Act folder"));
  // The act folder is walked only where it lies inside the book, links resolved.
  VOZ_TRY(folder_path, project::project_file_path(root, *folder, "Act folder"));
  std::error_code ec;
  // An act file with no folder of its own is reported as having no chapters. The error_code form
  // keeps a file system failure from throwing.
  if (!fs::is_directory(folder_path, ec)) return err(std::string(kNoChapters));

  std::vector<ActSummaryChapter> chapters;
  VOZ_CHECK(
      project::walk_files(folder_path, -1, &project::skip_walk_entry_name, [&](const project::WalkEntry& e) -> Status {
        if (e.kind != project::WalkEntryKind::File || !project::is_markdown(e.name)) return ok_status();
        // Entries are relative to the act folder, so the folder's project path goes in front:
        // manuscript/act-1 and ch-2.md give manuscript/act-1/ch-2.md.
        const std::string rel = project::relative_path_text(*folder + "/" + std::string(e.relative));
        // An act kept as index.md or prose.md lies inside the folder being walked and must not
        // become its own chapter. Testing the path first also spares reading files that are left
        // out.
        if (rel == act_path || !is_act_summary_included_manuscript_file(rel)) return ok_status();
        VOZ_TRY(content, project::read_utf8_text_file(fs::path(std::string(e.path))));
        project::Frontmatter fm = project::parse_frontmatter(content);
        const std::string type = project::infer_manuscript_unit_type(rel, fm.entries);
        // Being a chapter is not enough: one that does not count toward the word count is left out
        // as well.
        if (type != "chapter" || !project::manuscript_entry_counts_toward_word_count(rel, type, fm.entries))
          return ok_status();
        ActSummaryChapter c;
        c.order_index = project::manuscript_order_index(rel, fm.entries);
        c.relative_path = rel;
        c.title = project::title_from_markdown(rel, content).value_or(rel);
        c.body = std::move(fm.body);
        chapters.push_back(std::move(c));
        return ok_status();
      }));
  // Stands in for a missing index when two files of one folder are compared, so an index of 2
  // comes before none at all. Two files without an index tie here and are compared by path.
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  std::stable_sort(chapters.begin(), chapters.end(), [&](const ActSummaryChapter& a, const ActSummaryChapter& b) {
    const std::string pa = project::parent_path(a.relative_path).value_or("");
    const std::string pb = project::parent_path(b.relative_path).value_or("");
    if (pa != pb) return project::natural_path_cmp(a.relative_path, b.relative_path) < 0;
    const std::int64_t oa = a.order_index.value_or(kNone), ob = b.order_index.value_or(kNone);
    if (oa != ob) return oa < ob;
    return project::natural_path_cmp(a.relative_path, b.relative_path) < 0;
  });
  // Reached when the folder exists but nothing in it passed the filters.
  if (chapters.empty()) return err(std::string(kNoChapters));
  return chapters;
}

// The tests on the path come before the act file is read, so that selecting a beat sheet or a
// notes file gets a message of its own.
Result<ActSummaryInputContext> build_act_summary_input_context(const fs::path& root, std::string_view act_path_in) {
  VOZ_CHECK(project::safe_relative_path(act_path_in, "Act path"));
  const std::string act_path = checked_act_path(act_path_in);
  if (!project::is_manuscript_path(act_path))
    return err("Act summaries can only be generated from manuscript act files.");
  if (project::is_beat_sheet_path(act_path) || project::is_chapter_notes_path(act_path))
    return err("Select the act manuscript file before drafting an act summary.");
  if (!project::is_markdown(act_path)) return err("Not a Markdown source file: " + std::string(act_path_in));
  VOZ_TRY(text, read_act_file(root, act_path));
  const project::Frontmatter fm = project::parse_frontmatter(text);
  if (project::infer_manuscript_unit_type(act_path, fm.entries) != "act") return err(std::string(kNotAnAct));

  ActSummaryInputContext ctx;
  ctx.act_path = act_path;
  ctx.act_title = project::title_from_markdown(act_path, text).value_or("Selected act");
  VOZ_TRY(chapters, required_act_summary_child_chapters(root, act_path));
  // The number is the position in the list, not the order index: chapters with indexes 5 and 9
  // become Chapter 1 and Chapter 2. The separator is written before each block except the first,
  // so none trails the last one.
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    if (i) ctx.chapter_context += "\n\n---\n\n";
    ctx.chapter_context += "## Chapter " + std::to_string(i + 1) + ": " + chapters[i].title +
                           "\npath: " + chapters[i].relative_path + "\n\n" + std::string(txt::trim(chapters[i].body));
  }
  // Moved only after the loop, which still reads the titles and bodies.
  ctx.chapters = std::move(chapters);
  return ctx;
}

// Returns the same chapter text that the summary request is built from, without calling the model.
Result<records::BuildActSummaryInputResult> build_act_summary_input_for_manuscript_unit(
    const records::BuildActSummaryInputRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  VOZ_TRY(ctx, build_act_summary_input_context(root, request.relativePath));
  records::BuildActSummaryInputResult r;
  r.actTitle = ctx.act_title;
  r.chapterCount = ctx.chapters.size();
  r.chapterContext = ctx.chapter_context;
  for (const auto& c : ctx.chapters) r.chapterPaths.push_back(c.relative_path);
  return r;
}

}  // namespace voz::ai

// Markdown titles, headings and sections, and content hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project/frontmatter.hpp"
#include "records/result.hpp"

namespace voz::project {

// The heading of a manuscript chapter (its frontmatter title, else its leading "# " heading,
// else empty), or none when the document is not a manuscript chapter.
std::optional<std::string> manuscript_chapter_heading(std::string_view relative_path, std::string_view text);

// Title from frontmatter `name`/`title`, the first "# " line that is a real level-one heading
// (not a line of a code or HTML block), or the file stem; always present (possibly empty).
std::optional<std::string> title_from_markdown(std::string_view relative_path, std::string_view text);
// The same title from a frontmatter already read (entries and body of the text).
std::optional<std::string> title_from_frontmatter(std::string_view relative_path, const FrontmatterEntries& entries,
                                                  std::string_view body);
// Title of folder/file_name (read held inside `folder`; a failure names the file); a title that
// looks like a path gives the folder's name.
Result<std::string> markdown_title_for(const std::filesystem::path& folder, std::string_view file_name,
                                       std::string_view fallback);
// The same title from the file's text already read.
std::string markdown_title_from_text(const std::filesystem::path& folder, std::string_view file_name,
                                     std::string_view content, std::string_view fallback);
// Last "/" segment without trailing ".md" and then ".mdx" endings.
std::string document_stem(std::string_view relative_path);
// First character upper-cased by its full mapping.
std::string capitalize(std::string_view word);
// "my-first-act" gives "My First Act".
std::string title_from_path_segment(std::string_view path);
// "manuscript/chapter_two.mdx" gives "Chapter Two".
std::string title_from_relative_path(std::string_view relative_path);

struct AtxHeading {
  std::string text;
  std::size_t line_start = 0;  // byte offset where the heading line starts
  std::size_t line_end = 0;    // byte offset just after its line break
};
// The first non-blank line when it is a level-one or level-two heading.
std::optional<AtxHeading> leading_atx_heading(std::string_view body);
// The body without a leading heading that only repeats the title or the chapter label.
std::string body_without_generated_heading(std::string_view body, std::string_view title, std::string_view unit_type,
                                           std::uint64_t chapter_number);
// The same body as the two views it is joined from: the text before a removed heading line
// (blank lines only) and the text after it; without a generated heading, `before` is the whole
// body and `after` is empty.
struct BodyParts {
  std::string_view before;
  std::string_view after;
};
BodyParts body_parts_without_generated_heading(std::string_view body, std::string_view title,
                                               std::string_view unit_type, std::uint64_t chapter_number);
// The text with the title set in the frontmatter (after the given pairs) and in the title
// heading: the first "# " line the Markdown parser reads as a heading (a "# " line inside a
// fenced code block is left alone), else a new heading in front of the body.
std::string markdown_with_title(std::string_view text, std::string_view title,
                                const std::vector<std::pair<std::string, std::string>>& pairs = {});
// Reads the project file, applies markdown_with_title and writes it back (atomically), held
// inside the project.
Status update_markdown_title(const std::filesystem::path& project_root, const std::filesystem::path& file,
                             std::string_view title);

// Cleaned text of the section under `level` "#"s and the heading title; empty when absent.
std::string markdown_section(std::string_view text, std::string_view heading, std::size_t level);
// 64-bit FNV-1a as 16 lower-case hex digits.
std::string content_hash(std::string_view bytes);
// The first n Unicode scalar values.
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace voz::project

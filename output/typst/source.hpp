// The Typst source of a book's interior: page set-up from the layout settings, title page,
// contents, numbering, and every printable unit with its Markdown turned into Typst
// paragraphs, headings and figures. Every piece of manuscript text reaches Typst as a string.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/printable_units.hpp"
#include "records/json.hpp"
#include "records/result.hpp"
#include "records/results/notes.hpp"

namespace voz::output {

// The stored image layouts of one document, by its project-relative path.
using ImageLayoutLookup = std::function<Result<std::vector<records::ImageLayout>>(std::string_view document_path)>;

// Never fails: problems become visible notices in the book. `layouts` defaults to the
// annotation database of the project.
std::string compile_book_preview_typst(const std::filesystem::path& project_root, const json::Value& settings,
                                       const std::vector<BookPreviewUnit>& units, std::string_view title,
                                       std::string_view author, const ImageLayoutLookup& layouts = {});

// Value writers of the source.
std::string typst_length(std::string_view unit, double value);
std::string typst_par_leading(double line_height);
// A Typst string literal; control characters other than tab, line feed and carriage return
// are left out, since Typst would print their escapes literally.
std::string typst_string(std::string_view text);
std::string typst_font_family(std::string_view text);
// A length Typst reads: "px" becomes "pt"; a number ending in "." gives none.
std::optional<std::string> typst_image_dimension(std::string_view dimension);
// One run of Markdown inline text as Typst: emphasis as `#emph`, strong emphasis as `#strong`,
// every piece of text a string.
std::string markdown_inline_typst(std::string_view text);
bool push_markdown_typst_block(std::string& out, const std::vector<std::string_view>& lines, bool drop_cap);

}  // namespace voz::output

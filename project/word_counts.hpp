// Word counts: the words of rendered Markdown (the parser's work kept linear in the text), and
// a fast count of plain text and of manuscript bodies without markup.
#pragma once

#include <cstdint>
#include <string_view>

namespace voz::project {

// Words of the rendered text (tables, footnotes and strikethrough understood); images are not
// part of it.
std::uint64_t markdown_word_count(std::string_view markdown);
// Runs of letters and digits; one apostrophe between two of them stays inside a word.
std::uint64_t text_word_count(std::string_view text);
// markdown_word_count of a body, without building the document tree when the body holds no
// markup that could change which words are rendered.
std::uint64_t manuscript_body_word_count(std::string_view body);

}  // namespace voz::project

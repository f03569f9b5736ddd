// What the three cover text commands share: the cover generation context (the author's
// direction, the manuscript-page evidence, codex summaries and the book overview), the steps
// from a request to the model's answer text, and the reading of a JSON answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/command_table.hpp"
#include "records/record.hpp"
#include "records/result.hpp"

namespace voz::ai {

// The trimmed value, or "Not provided" when it is absent or blank.
std::string prompt_optional(const std::optional<std::string>& value);

// The context text of the book at `root` (its canonical book root) for the overview text.
Result<std::string> book_cover_generation_context(const std::filesystem::path& root, std::string_view overview,
                                                  const std::optional<std::string>& direction);

// One cover text command's request to the model.
struct CoverTextCall {
  std::string project_path;
  std::string book_path;
  std::string missing_book_message;  // "Open the book file before ..."
  std::optional<std::string> direction;
  std::string mode;
  std::string response_format;  // "json" or "text"
  std::uint32_t max_output_tokens = 0;
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;
  std::string default_reasoning_effort;
  std::optional<std::string> verbosity;
  std::string default_verbosity;
  std::optional<std::string> gateway_url;
  std::optional<std::string> access_token;
};

using CoverMessages = std::pair<std::string, std::string>;  // system, user

// Resolves the book and its overview file (inside the book), builds the context, sends the
// system and user messages made from it through the managed gateway and answers the text.
Result<std::string> run_cover_text_call(const core::AppHandle& app, const CoverTextCall& call,
                                        const std::function<CoverMessages(const std::string& context)>& messages);

// The text a model's JSON answer is read from: trimmed, without a surrounding ```json or ```
// fence.
std::string unfenced_json_answer(std::string_view answer);

// Reads the record from a model's answer; when the whole text does not read, the part from the
// first "{" to the last "}". Failures: "<unreadable>: <reader's message>", or "<unreadable>."
// when there is no such pair.
template <class T>
Result<T> read_model_json(std::string_view answer, std::string_view unreadable) {
  const std::string text = unfenced_json_answer(answer);
  if (auto whole = rec::read_text<T>(text)) return whole;
  const std::size_t open = text.find('{');
  const std::size_t close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || open >= close)
    return err(std::string(unreadable) + ".");
  auto inner = rec::read_text<T>(std::string_view(text).substr(open, close - open + 1));
  if (!inner) return err(std::string(unreadable) + ": " + inner.error());
  return inner;
}

}  // namespace voz::ai

// The print layout of a book: the default object, the normaliser that turns any JSON value
// into a complete layout, the trim size, and the two commands that read and store
// .vozododer/layout-settings.json. The layout is a plain JSON value with sorted keys.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "records/json.hpp"
#include "records/requests/book_preview.hpp"
#include "records/result.hpp"
#include "records/results/book_preview.hpp"

namespace voz::output {

inline constexpr std::string_view kLayoutSettingsFile = ".vozododer/layout-settings.json";

json::Value default_book_layout_settings();
// Never fails; builds a fresh object from whatever value it is given.
json::Value normalize_book_layout_settings(const json::Value& value);

// The text under section/key when it is a JSON text of at least one byte, else the default.
std::string string_or(const json::Value& value, std::string_view section, std::string_view key,
                      std::string_view fallback);
// The text at the path (an empty section means a top-level key) when it equals one of the
// choices byte for byte, else the default.
std::string string_choice(const json::Value& value, std::string_view section, std::string_view key,
                          std::initializer_list<std::string_view> choices, std::string_view fallback);

// A number by the layout's reading rule: a JSON number; a JSON text in decimal syntax
// ("inf" and "NaN" included, 0 when it does not parse); anything else 0.
double read_layout_number(const json::Value& value, std::string_view section, std::string_view key);

struct TrimSize {
  double width = 6;
  double height = 9;
  std::string unit = "in";
};
TrimSize trim_size(const json::Value& settings);

// The commands.
Result<records::BookLayoutSettingsResult> get_book_layout_settings(std::string_view project_path);
Result<records::BookLayoutSettingsResult> save_book_layout_settings(
    const records::SaveBookLayoutSettingsRequest& request);

}  // namespace voz::output

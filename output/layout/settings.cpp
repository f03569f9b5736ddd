#include "output/layout/settings.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/files.hpp"
#include "project/book_files.hpp"
#include "project/paths.hpp"

namespace voz::output {

namespace fs = std::filesystem;
using json::Value;

namespace {

const Value* find_in(const Value& value, std::string_view section, std::string_view key) {
  const Value* scope = &value;
  if (!section.empty()) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(std::string(section));
    if (it == value.end()) return nullptr;
    scope = &*it;
  }
  if (!scope->is_object()) return nullptr;
  auto it = scope->find(std::string(key));
  return it == scope->end() ? nullptr : &*it;
}

// Decimal floating-point text as a whole: optional sign, digits, fraction, exponent, or
// inf/infinity/nan in any case. Surrounding white space does not parse.
bool parse_decimal(std::string_view text, double& out) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty() || body[0] == '+' || body[0] == '-') return false;
  // from_chars reads "nan(...)" too; only the plain words count here
  std::string lower;
  for (char c : body) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  if (lower == "inf" || lower == "infinity") {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (lower == "nan") {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  for (char c : body)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (end != body.data() + body.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // a value beyond the range of a double reads as infinity or zero, as the text says
    v = std::strtod(std::string(body).c_str(), nullptr);
  } else if (ec != std::errc()) {
    return false;
  }
  out = negative ? -v : v;
  return true;
}

double default_number(const Value& defaults, std::string_view section, std::string_view key) {
  const Value* v = find_in(defaults, section, key);
  return v && v->is_number() ? v->get<double>() : 0.0;
}

bool bool_or(const Value& value, std::string_view section, std::string_view key, bool fallback) {
  const Value* v = find_in(value, section, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

struct Normaliser {
  const Value& in;
  const Value& defaults;

  double positive(std::string_view section, std::string_view key) const {
    const double v = read_layout_number(in, section, key);
    return v > 0 ? v : default_number(defaults, section, key);
  }
  double non_negative(std::string_view section, std::string_view key) const {
    const double v = read_layout_number(in, section, key);
    return v >= 0 ? v : default_number(defaults, section, key);
  }
  std::string text(std::string_view section, std::string_view key) const {
    const Value* d = find_in(defaults, section, key);
    return string_or(in, section, key, d && d->is_string() ? d->get_ref<const std::string&>() : "");
  }
  std::string choice(std::string_view section, std::string_view key,
                     std::initializer_list<std::string_view> choices) const {
    const Value* d = find_in(defaults, section, key);
    return string_choice(in, section, key, choices, d && d->is_string() ? d->get_ref<const std::string&>() : "");
  }
};

Value custom_trim_size(const Value& in) {
  const Value* custom = find_in(in, "", "customTrimSize");
  if (!custom) return nullptr;
  auto number = [&](const char* key) {
    const Value* v = find_in(*custom, "", key);
    return v && v->is_number() ? v->get<double>() : 0.0;
  };
  const double width = number("width");
  const double height = number("height");
  if (!(width > 0 && height > 0)) return nullptr;
  const Value* unit = find_in(*custom, "", "unit");
  std::string u = "in";
  if (unit && unit->is_string() && (*unit == "in" || *unit == "mm")) u = unit->get<std::string>();
  Value out = Value::object();
  out["height"] = height;
  out["unit"] = u;
  out["width"] = width;
  return out;
}

}  // namespace

Value default_book_layout_settings() {
  return Value{
      {"trimSizePreset", "6x9"},
      {"margins", {{"top", 0.75}, {"bottom", 0.75}, {"inside", 0.75}, {"outside", 0.75}, {"unit", "in"}}},
      {"typography",
       {{"bodyFontFamily", "Georgia"},
        {"headingFontFamily", "Georgia"},
        {"fontSizePt", 11.0},
        {"lineHeight", 1.45},
        {"paragraphIndentIn", 1.25},
        {"paragraphSpacingPt", 0.0},
        {"textAlign", "justify"}}},
      {"sceneBreak", {{"style", "asterism"}, {"customText", "* * *"}}},
      {"pageNumbers",
       {{"enabled", true}, {"style", "bottom-center"}, {"startMainMatterAt", 1}, {"frontMatterRoman", false}}},
      {"runningHeaders", {{"enabled", false}, {"style", "none"}, {"includeOnChapterStartPages", false}}},
      {"chapters",
       {{"startBehavior", "next-page"},
        {"showChapterNumber", true},
        {"showChapterTitle", true},
        {"dropCapFirstParagraph", false},
        {"spacingBeforePt", 0.0},
        {"spacingAfterPt", 18.0}}},
      {"tableOfContents",
       {{"enabled", true},
        {"title", "Contents"},
        {"includeActs", true},
        {"includeChapters", true},
        {"includeScenes", false},
        {"showPageNumbers", true},
        {"fontSizePt", 10.5},
        {"lineHeight", 1.2},
        {"titleSpacingPt", 10.0},
        {"entrySpacingPt", 4.0},
        {"indentPt", 18.0}}},
      {"export", {{"pdfProfile", "standard"}, {"includeBleed", false}, {"bleedIn", 0.125}, {"cropMarks", false}}},
  };
}

double read_layout_number(const Value& value, std::string_view section, std::string_view key) {
  const Value* v = find_in(value, section, key);
  if (!v) return 0;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) {
    double out = 0;
    return parse_decimal(v->get_ref<const std::string&>(), out) ? out : 0;
  }
  return 0;
}

std::string string_or(const Value& value, std::string_view section, std::string_view key, std::string_view fallback) {
  const Value* v = find_in(value, section, key);
  if (v && v->is_string() && !v->get_ref<const std::string&>().empty()) return v->get<std::string>();
  return std::string(fallback);
}

std::string string_choice(const Value& value, std::string_view section, std::string_view key,
                          std::initializer_list<std::string_view> choices, std::string_view fallback) {
  const Value* v = find_in(value, section, key);
  if (v && v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    for (std::string_view c : choices)
      if (s == c) return s;
  }
  return std::string(fallback);
}

Value normalize_book_layout_settings(const Value& in) {
  const Value defaults = default_book_layout_settings();
  const Normaliser n{in, defaults};
  Value out = defaults;

  out["trimSizePreset"] =
      n.choice("", "trimSizePreset", {"5x8", "5.25x8", "5.5x8.5", "6x9", "a5", "us-letter", "custom"});
  out["customTrimSize"] = custom_trim_size(in);

  out["margins"] = Value{{"top", n.positive("margins", "top")},
                         {"bottom", n.positive("margins", "bottom")},
                         {"inside", n.positive("margins", "inside")},
                         {"outside", n.positive("margins", "outside")},
                         {"unit", n.choice("margins", "unit", {"in", "mm"})}};

  out["typography"] = Value{{"bodyFontFamily", n.text("typography", "bodyFontFamily")},
                            {"headingFontFamily", n.text("typography", "headingFontFamily")},
                            {"fontSizePt", n.positive("typography", "fontSizePt")},
                            {"lineHeight", n.positive("typography", "lineHeight")},
                            {"paragraphIndentIn", n.non_negative("typography", "paragraphIndentIn")},
                            {"paragraphSpacingPt", n.non_negative("typography", "paragraphSpacingPt")},
                            {"textAlign", n.choice("typography", "textAlign", {"left", "justify"})}};

  out["sceneBreak"] = Value{{"style", n.choice("sceneBreak", "style", {"blank-line", "asterism", "custom"})},
                            {"customText", n.text("sceneBreak", "customText")}};

  const double start = read_layout_number(in, "pageNumbers", "startMainMatterAt");
  out["pageNumbers"] =
      Value{{"enabled", bool_or(in, "pageNumbers", "enabled", true)},
            {"style", n.choice("pageNumbers", "style", {"none", "bottom-center", "bottom-outside", "top-outside"})},
            {"startMainMatterAt", start > 0 ? std::max(std::floor(start), 1.0) : 1.0},
            {"frontMatterRoman", bool_or(in, "pageNumbers", "frontMatterRoman", true)}};

  out["runningHeaders"] =
      Value{{"enabled", bool_or(in, "runningHeaders", "enabled", true)},
            {"style",
             n.choice("runningHeaders", "style", {"none", "book-title", "chapter-title", "author-left-title-right"})},
            {"includeOnChapterStartPages", bool_or(in, "runningHeaders", "includeOnChapterStartPages", false)}};

  out["chapters"] = Value{{"startBehavior", n.choice("chapters", "startBehavior", {"next-page", "right-page"})},
                          {"showChapterNumber", bool_or(in, "chapters", "showChapterNumber", true)},
                          {"showChapterTitle", bool_or(in, "chapters", "showChapterTitle", true)},
                          {"dropCapFirstParagraph", bool_or(in, "chapters", "dropCapFirstParagraph", false)},
                          {"spacingBeforePt", n.non_negative("chapters", "spacingBeforePt")},
                          {"spacingAfterPt", n.non_negative("chapters", "spacingAfterPt")}};

  out["tableOfContents"] = Value{{"enabled", bool_or(in, "tableOfContents", "enabled", true)},
                                 {"title", n.text("tableOfContents", "title")},
                                 {"includeActs", bool_or(in, "tableOfContents", "includeActs", true)},
                                 {"includeChapters", bool_or(in, "tableOfContents", "includeChapters", true)},
                                 {"includeScenes", bool_or(in, "tableOfContents", "includeScenes", false)},
                                 {"showPageNumbers", bool_or(in, "tableOfContents", "showPageNumbers", true)},
                                 {"fontSizePt", n.positive("tableOfContents", "fontSizePt")},
                                 {"lineHeight", n.positive("tableOfContents", "lineHeight")},
                                 {"titleSpacingPt", n.non_negative("tableOfContents", "titleSpacingPt")},
                                 {"entrySpacingPt", n.non_negative("tableOfContents", "entrySpacingPt")},
                                 {"indentPt", n.non_negative("tableOfContents", "indentPt")}};

  out["export"] = Value{{"pdfProfile", n.choice("export", "pdfProfile", {"standard", "press-ready"})},
                        {"includeBleed", bool_or(in, "export", "includeBleed", false)},
                        {"bleedIn", n.non_negative("export", "bleedIn")},
                        {"cropMarks", bool_or(in, "export", "cropMarks", false)}};
  return out;
}

TrimSize trim_size(const Value& settings) {
  const Value* preset = find_in(settings, "", "trimSizePreset");
  const std::string p = preset && preset->is_string() ? preset->get<std::string>() : "";
  if (p == "5x8") return {5, 8, "in"};
  if (p == "5.25x8") return {5.25, 8, "in"};
  if (p == "5.5x8.5") return {5.5, 8.5, "in"};
  if (p == "a5") return {148, 210, "mm"};
  if (p == "us-letter") return {8.5, 11, "in"};
  if (p == "custom") {
    TrimSize t;
    const Value* custom = find_in(settings, "", "customTrimSize");
    if (!custom || !custom->is_object()) return t;
    if (const Value* w = find_in(*custom, "", "width"); w && w->is_number()) t.width = w->get<double>();
    if (const Value* h = find_in(*custom, "", "height"); h && h->is_number()) t.height = h->get<double>();
    if (const Value* u = find_in(*custom, "", "unit"); u && u->is_string()) t.unit = u->get<std::string>();
    return t;
  }
  return {};
}

Result<records::BookLayoutSettingsResult> get_book_layout_settings(std::string_view project_path) {
  VOZ_TRY(root, project::normalize_project_path(project_path));
  const fs::path path = root / kLayoutSettingsFile;
  records::BookLayoutSettingsResult result;
  result.settingsPath = project::path_text(path);
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    // the stored file is read only when it stays inside the book after resolving links
    VOZ_TRY(guarded, project::project_file_path(root, kLayoutSettingsFile, "Layout settings path"));
    VOZ_TRY(text, project::read_utf8_text_file(guarded));
    auto parsed = json::parse(text);
    result.settings = parsed ? std::move(parsed).value() : default_book_layout_settings();
  } else {
    result.settings = default_book_layout_settings();
  }
  return result;
}

Result<records::BookLayoutSettingsResult> save_book_layout_settings(
    const records::SaveBookLayoutSettingsRequest& request) {
  VOZ_TRY(root, project::normalize_project_path(request.projectPath));
  VOZ_CHECK(project::ensure_vozododer_metadata_dir(root));
  VOZ_TRY(path, project::project_file_path(root, kLayoutSettingsFile, "Layout settings path"));
  VOZ_CHECK(project::create_dir_all(path.parent_path()));
  records::BookLayoutSettingsResult result;
  result.settings = normalize_book_layout_settings(request.settings);
  VOZ_CHECK(core::write_file_atomic(path, json::to_pretty(result.settings)));
  result.settingsPath = project::path_text(root / kLayoutSettingsFile);
  return result;
}

}  // namespace voz::output

/*
 * Loads, cleans and stores the editor preferences as one JSON file. Reading goes from path to
 * parse to normalisers, so out-of-range values in the file do not reach callers through the fields
 * covered there. Saving normalises first, then prepares the folder and replaces the file. Both
 * share normalize_common_tail; the plain read leaves the API key flag alone, while get and save
 * set it from the key store.
 */
#include "app/commands/preferences.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include "ai/transport/key_store.hpp"
#include "ai/transport/settings.hpp"
#include "core/files.hpp"
#include "notes/annotation_types.hpp"

namespace voz::app {

using ai::has_openai_api_key;
using ai::normalize_ai_provider;
using ai::normalize_ollama_base_url;
using ai::normalize_ollama_model;
using ai::normalize_openai_image_size;
using ai::normalize_openai_model;
using ai::normalize_openai_reasoning_effort;
using ai::normalize_openai_verbosity;
using records::EditorPreferences;

namespace {

std::string trimmed(std::string_view s) { return notes::trim_unicode(s); }

// Negative, infinite and NaN values become absent rather than zero, so a bad price is not mistaken
// for a free one; 0 itself is kept.
std::optional<double> finite_non_negative(const std::optional<double>& v) {
  if (v && std::isfinite(*v) && *v >= 0) return v;
  return std::nullopt;
}

// Rebuilds the list in its old order. A bad price clears only that price, while an entry whose
// model is blank after trimming is dropped whole. Repeated models are kept.
void normalize_pricing(EditorPreferences& p) {
  std::vector<records::AIModelPricingPreference> out;
  for (auto e : p.aiModelPricing) {
    e.provider = normalize_ai_provider(e.provider);
    e.model = trimmed(e.model);
    if (e.model.empty()) continue;
    e.inputPerMillion = finite_non_negative(e.inputPerMillion);
    e.outputPerMillion = finite_non_negative(e.outputPerMillion);
    e.cachedInputPerMillion = finite_non_negative(e.cachedInputPerMillion);
    e.reasoningOutputPerMillion = finite_non_negative(e.reasoningOutputPerMillion);
    out.push_back(std::move(e));
  }
  p.aiModelPricing = std::move(out);
}

// Holds the rules that reading and saving have in common; a rule added here also applies to files
// already on disk the next time they are read.
void normalize_common_tail(EditorPreferences& p) {
  p.documentFontFamily = normalize_document_font_family(p.documentFontFamily);
  // Sizes outside 12 to 28 move to the nearer end: 9 becomes 12 and 40 becomes 28.
  p.documentFontSizePx = std::clamp<std::uint16_t>(p.documentFontSizePx, 12, 28);
  switch (p.documentFontWeight) {
    case 300:
    case 400:
    case 500:
    case 600:
    case 700:
      break;
    default:
      // Other weights are not rounded to a neighbour: 650 becomes 400, not 600 or 700.
      p.documentFontWeight = 400;
  }
  p.ollamaBaseUrl = normalize_ollama_base_url(p.ollamaBaseUrl);
  p.ollamaModel = normalize_ollama_model(p.ollamaModel);
  normalize_pricing(p);
  // Zero clears this budget, unlike a price, where zero is a valid value.
  if (!(p.aiMonthlyBudgetUsd && std::isfinite(*p.aiMonthlyBudgetUsd) && *p.aiMonthlyBudgetUsd > 0))
    p.aiMonthlyBudgetUsd.reset();
  if (p.aiUsageBudgetMode != "tokens") p.aiUsageBudgetMode = "cost";
  if (p.aiMonthlyTokenBudget && *p.aiMonthlyTokenBudget == 0) p.aiMonthlyTokenBudget.reset();
  p.proseAnnotationTypes = notes::normalize_prose_annotation_types(p.proseAnnotationTypes);
}

// Only blank names are replaced by the default; an unknown model name passes through trimmed.
std::string image_model(std::string_view m) {
  std::string t = trimmed(m);
  return t.empty() ? records::default_openai_image_model() : t;
}

}  // namespace

// The match is exact after trimming: " Arial " gives "Arial", but "arial" falls back to "Georgia".
std::string normalize_document_font_family(std::string_view family) {
  static const char* kFamilies[] = {"Georgia",     "Arial",       "Palatino",     "Garamond",       "Helvetica",
                                    "Baskerville", "Courier New", "Hoefler Text", "Times New Roman"};
  std::string t = trimmed(family);
  for (const char* f : kFamilies)
    if (t == f) return t;
  return "Georgia";
}

Result<std::filesystem::path> editor_preferences_path(const core::AppHandle& app) {
  VOZ_TRY(dir, core::app_config_dir(app));
  return dir / "editor-preferences.json";
}

Result<EditorPreferences> read_editor_preferences(const core::AppHandle& app) {
  VOZ_TRY(path, editor_preferences_path(app));
  struct stat st {};
  // Any stat failure counts as having no stored preferences, and the defaults are returned without
  // passing through the normalisers.
  if (::stat(path.c_str(), &st) != 0) return EditorPreferences{};
  VOZ_TRY(text, core::read_file(path));
  auto parsed = rec::read_text<EditorPreferences>(text);
  EditorPreferences p = parsed ? std::move(parsed).value() : EditorPreferences{};
  p.selectedAiProvider = normalize_ai_provider(p.selectedAiProvider);
  p.openAiModel = normalize_openai_model(p.openAiModel);
  p.openAiImageModel = image_model(p.openAiImageModel);
  normalize_common_tail(p);
  return p;
}

Result<EditorPreferences> get_editor_preferences(const core::AppHandle& app) {
  VOZ_TRY(p, read_editor_preferences(app));
  p.hasOpenAiApiKey = has_openai_api_key(app);
  return p;
}

// Returns the normalised preferences as written, so the caller can replace its own copy with them.
// The incoming key flag is ignored and looked up afresh.
Result<EditorPreferences> save_editor_preferences(const core::AppHandle& app, EditorPreferences p) {
  p.hasOpenAiApiKey = has_openai_api_key(app);
  p.selectedAiProvider = normalize_ai_provider(p.selectedAiProvider);
  p.openAiModel = normalize_openai_model(p.openAiModel);
  // Effort, verbosity, image size and image quality are normalised only on saving; a read returns
  // them as parsed.
  p.openAiReasoningEffort = normalize_openai_reasoning_effort(p.openAiReasoningEffort);
  p.openAiVerbosity = normalize_openai_verbosity(p.openAiVerbosity);
  p.openAiImageModel = image_model(p.openAiImageModel);
  p.openAiImageSize = normalize_openai_image_size(p.openAiImageSize);
  {
    std::string q = trimmed(p.openAiImageQuality);
    // The comparison is case-sensitive, so "High" is stored as "auto".
    p.openAiImageQuality = (q == "low" || q == "medium" || q == "high") ? q : "auto";
  }
  normalize_common_tail(p);
  VOZ_TRY(path, editor_preferences_path(app));
  std::error_code ec;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return err(core::os_error_text(ec));
  // the configuration folder holds the fallback key too: owner-only
  std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  std::string text = rec::to_pretty(p);
  text.push_back('\n');
  VOZ_CHECK(core::write_file_atomic(path, text, 0600));
  return p;
}

}  // namespace voz::app

// Editor preference records: the preferences file, the answer of the preference commands
// and the `preferences` argument of save_editor_preferences.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// The prices kept for one model of one provider. Each rate is optional by itself, so a price
// nobody entered stays distinct from a price of 0.
struct AIModelPricingPreference {
  std::string provider;
  std::string model;
  std::optional<double> inputPerMillion;
  std::optional<double> outputPerMillion;
  std::optional<double> cachedInputPerMillion;
  std::optional<double> reasoningOutputPerMillion;
  bool operator==(const AIModelPricingPreference&) const = default;
};
VOZ_RECORD(AIModelPricingPreference, VOZ_REQ(provider), VOZ_REQ(model), VOZ_OPT(inputPerMillion),
           VOZ_OPT(outputPerMillion), VOZ_OPT(cachedInputPerMillion), VOZ_OPT(reasoningOutputPerMillion))

struct ProseAnnotationType {
  // The built-in table fills these four members by position, so a change of their order needs the
  // same change in the table's columns.
  std::string code;
  std::string meaning;
  std::string colorName;
  std::string hex;
  bool operator==(const ProseAnnotationType&) const = default;
};
VOZ_RECORD(ProseAnnotationType, VOZ_REQ(code), VOZ_REQ(meaning), VOZ_REQ(colorName), VOZ_REQ(hex))

// The 24 built-in annotation kinds, in table order, as fresh records.
std::vector<ProseAnnotationType> default_prose_annotation_types();

// Each of these defaults serves twice, as the member initializer in EditorPreferences and as the
// fallback in its record list, so that a default-built object and one read with missing keys
// agree.
inline std::string default_document_font_family() { return "Georgia"; }
inline std::string default_ai_provider() { return "openai"; }
inline std::string default_openai_model() { return "gpt-5.5"; }
inline std::string default_openai_reasoning_effort() { return "medium"; }
inline std::string default_openai_verbosity() { return "medium"; }
inline std::string default_openai_image_model() { return "gpt-image-2"; }
inline std::string default_openai_image_size() { return "auto"; }
inline std::string default_openai_image_quality() { return "auto"; }
// The value already holds the API path and has no trailing slash, so whatever is appended to it
// must bring its own.
inline std::string default_ollama_base_url() { return "http://localhost:11434/api"; }
inline std::string default_ollama_model() { return "llama3.2"; }
inline std::string default_ai_usage_budget_mode() { return "cost"; }

// The whole set of editor preferences. Every member has a usable starting value, so a
// default-built object is complete as it stands.
struct EditorPreferences {
  bool spellcheckEnabled = true;
  std::string documentFontFamily = default_document_font_family();
  // The numbers 17 and 400 are written again in the record list below. Change both places
  // together, or a new object and one read without these keys will differ.
  std::uint16_t documentFontSizePx = 17;
  std::uint16_t documentFontWeight = 400;
  // Tells only that a key exists; the record has no member for the key itself.
  bool hasOpenAiApiKey = false;
  std::string selectedAiProvider = default_ai_provider();
  std::string openAiModel = default_openai_model();
  std::string openAiReasoningEffort = default_openai_reasoning_effort();
  std::string openAiVerbosity = default_openai_verbosity();
  std::string openAiImageModel = default_openai_image_model();
  std::string openAiImageSize = default_openai_image_size();
  std::string openAiImageQuality = default_openai_image_quality();
  std::string ollamaBaseUrl = default_ollama_base_url();
  std::string ollamaModel = default_ollama_model();
  std::vector<AIModelPricingPreference> aiModelPricing;
  // None means that no budget is set, which is not the same as a budget of 0. The token budget
  // below works the same way.
  std::optional<double> aiMonthlyBudgetUsd;
  std::string aiUsageBudgetMode = default_ai_usage_budget_mode();
  std::optional<std::uint64_t> aiMonthlyTokenBudget;
  bool aiUsageMeterVisible = true;
  bool showAdvisorToolCallDetail = true;
  bool showAdvisorRoutingDetail = true;
  bool showAdvisorPeekPromptButton = true;
  // A new object already holds the 24 built-in kinds, so a stored list has to replace this one;
  // appending to it would list the kinds twice.
  std::vector<ProseAnnotationType> proseAnnotationTypes = default_prose_annotation_types();
  // Lists are compared in order, so the same annotation kinds in another order count as a change.
  // Prices are compared as exact doubles.
  bool operator==(const EditorPreferences&) const = default;
};
// Text defaults are given here as function names, while numbers and flags are given as literals
// that repeat the member initializers above.
VOZ_RECORD(EditorPreferences, VOZ_DEF(spellcheckEnabled, true),
           VOZ_DEF(documentFontFamily, default_document_font_family), VOZ_DEF(documentFontSizePx, 17),
           VOZ_DEF(documentFontWeight, 400), VOZ_DEF(hasOpenAiApiKey, false),
           VOZ_DEF(selectedAiProvider, default_ai_provider), VOZ_DEF(openAiModel, default_openai_model),
           VOZ_DEF(openAiReasoningEffort, default_openai_reasoning_effort),
           VOZ_DEF(openAiVerbosity, default_openai_verbosity), VOZ_DEF(openAiImageModel, default_openai_image_model),
           VOZ_DEF(openAiImageSize, default_openai_image_size),
           VOZ_DEF(openAiImageQuality, default_openai_image_quality), VOZ_DEF(ollamaBaseUrl, default_ollama_base_url),
           VOZ_DEF(ollamaModel, default_ollama_model), VOZ_DEF(aiModelPricing, std::vector<AIModelPricingPreference>{}),
           VOZ_OPT_DEF(aiMonthlyBudgetUsd), VOZ_DEF(aiUsageBudgetMode, default_ai_usage_budget_mode),
           VOZ_OPT_DEF(aiMonthlyTokenBudget), VOZ_DEF(aiUsageMeterVisible, true),
           VOZ_DEF(showAdvisorToolCallDetail, true), VOZ_DEF(showAdvisorRoutingDetail, true),
           VOZ_DEF(showAdvisorPeekPromptButton, true), VOZ_DEF(proseAnnotationTypes, default_prose_annotation_types))

// The small answer of get_openai_api_key_status and save_openai_api_key.
struct OpenAiApiKeyStatusResult {
  // False until set, so an answer nobody filled in does not claim that there is a key.
  bool hasOpenAiApiKey = false;
};
VOZ_RECORD(OpenAiApiKeyStatusResult, VOZ_REQ(hasOpenAiApiKey))

}  // namespace voz::records

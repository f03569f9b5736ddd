// Editor preferences: editor-preferences.json in the configuration folder.
#pragma once

#include <filesystem>
#include <string>

#include "core/command_table.hpp"
#include "records/results/preferences.hpp"

namespace voz::app {

Result<std::filesystem::path> editor_preferences_path(const core::AppHandle& app);
// Reads and normalises the stored preferences; a missing or unreadable-as-JSON file gives the
// defaults. hasOpenAiApiKey is left as stored.
Result<records::EditorPreferences> read_editor_preferences(const core::AppHandle& app);

// True when the fallback key file holds a non-blank key. Never fails.
bool has_openai_api_key(const core::AppHandle& app);

std::string normalize_document_font_family(std::string_view family);
std::string normalize_ai_provider(std::string_view provider);
std::string normalize_openai_model(std::string_view model);
std::string normalize_openai_reasoning_effort(std::string_view effort);
std::string normalize_openai_verbosity(std::string_view verbosity);
bool is_valid_openai_image_size(std::string_view size);
std::string normalize_openai_image_size(const std::optional<std::string>& size);
std::string normalize_ollama_base_url(std::string_view url);
std::string normalize_ollama_model(std::string_view model);

Result<records::EditorPreferences> get_editor_preferences(const core::AppHandle& app);
Result<records::EditorPreferences> save_editor_preferences(const core::AppHandle& app, records::EditorPreferences prefs);
Result<records::OpenAiApiKeyStatusResult> get_openai_api_key_status(const core::AppHandle& app);

}  // namespace voz::app

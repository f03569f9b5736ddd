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

std::string normalize_document_font_family(std::string_view family);

Result<records::EditorPreferences> get_editor_preferences(const core::AppHandle& app);
Result<records::EditorPreferences> save_editor_preferences(const core::AppHandle& app,
                                                           records::EditorPreferences prefs);

}  // namespace voz::app

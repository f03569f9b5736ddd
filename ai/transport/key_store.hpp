// The user's own OpenAI API key: the Secret Service (when one answers on the session bus)
// and the key file openai-api-key.txt in the configuration folder, which is the copy that
// lasts. The key is never logged or shown.
#pragma once

#include <filesystem>
#include <string>

#include "core/command_table.hpp"
#include "records/requests/ai.hpp"
#include "records/results/ai.hpp"
#include "records/results/preferences.hpp"

namespace voz::ai {

inline constexpr std::string_view kKeyNotConfigured = "OpenAI API key is not configured.";
inline constexpr std::string_view kCredentialService = "com.tovrel.vozododer";
inline constexpr std::string_view kCredentialUser = "openai-api-key";

Result<std::filesystem::path> openai_api_key_fallback_path(const core::AppHandle& app);
// The credential store first, then the key file (trimmed).
Result<std::string> read_openai_api_key(const core::AppHandle& app);
bool has_openai_api_key(const core::AppHandle& app);

Result<records::OpenAiApiKeyStatusResult> save_openai_api_key(const core::AppHandle& app,
                                                              const records::SaveOpenAiApiKeyRequest& request);
Result<records::OpenAiApiKeyForTestingResult> get_openai_api_key_for_testing(const core::AppHandle& app);
Result<records::OpenAiApiKeyStatusResult> get_openai_api_key_status(const core::AppHandle& app);

// The Secret Service entry (service com.tovrel.vozododer, user openai-api-key). Every call
// fails quietly when no Secret Service answers on the session bus.
Result<std::string> credential_store_read();
Status credential_store_write(const std::string& secret);

}  // namespace voz::ai

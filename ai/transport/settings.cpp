#include "ai/transport/settings.hpp"

#include <algorithm>
#include <cstdint>

#include "core/text_util.hpp"

namespace voz::ai {

std::string trimmed(std::string_view text) { return std::string(txt::trim(text)); }

std::string normalize_ai_provider(std::string_view provider) {
  return trimmed(provider) == "ollama" ? "ollama" : "openai";
}

Result<std::string> normalize_ai_mode(std::string_view mode) {
  static constexpr std::string_view kModes[] = {"chat",
                                                "coach",
                                                "summarize",
                                                "line-editor",
                                                "voice-guard",
                                                "continuity-check",
                                                "rewrite-suggester",
                                                "developmental-editor"};
  std::string t = trimmed(mode);
  for (auto m : kModes)
    if (t == m) return t;
  return err("Choose a valid AI review mode.");
}

std::string normalize_chat_persona_id(std::string_view persona_id) {
  static constexpr std::string_view kPersonas[] = {"developmental-editor",   "first-time-reader",
                                                   "character-psychologist", "writing-coach",
                                                   "continuity-editor",      "worldbuilding-auditor"};
  std::string t = trimmed(persona_id);
  for (auto p : kPersonas)
    if (t == p) return t;
  return "developmental-editor";
}

std::string normalize_openai_model(std::string_view model) {
  std::string t = trimmed(model);
  if (t.empty() || t == "gpt-5.1") return "gpt-5.5";
  return t;
}

std::string normalize_openai_reasoning_effort(std::string_view effort) {
  std::string t = trimmed(effort);
  if (t == "none" || t == "minimal" || t == "low" || t == "medium" || t == "high" || t == "xhigh") return t;
  return "medium";
}

std::string normalize_openai_verbosity(std::string_view verbosity) {
  std::string t = trimmed(verbosity);
  if (t == "low" || t == "medium" || t == "high") return t;
  return "medium";
}

bool is_valid_openai_image_size(std::string_view size) {
  auto x = size.find('x');
  if (x == std::string_view::npos) return false;
  auto parse = [](std::string_view s, std::uint64_t& v) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
      if (v > (UINT64_MAX - d) / 10) return false;
      v = v * 10 + d;
    }
    return true;
  };
  std::uint64_t w = 0, h = 0;
  if (!parse(size.substr(0, x), w) || !parse(size.substr(x + 1), h)) return false;
  if (w == 0 || h == 0 || w % 16 || h % 16) return false;
  const std::uint64_t lo = std::min(w, h), hi = std::max(w, h);
  if (hi > 3840 || hi > 3 * lo) return false;
  const std::uint64_t px = w * h;  // both edges are at most 3840 here
  return px >= 655360 && px <= 8294400;
}

std::string normalize_openai_image_size(const std::optional<std::string>& size) {
  if (!size) return "auto";
  std::string t = trimmed(*size);
  if (t.empty() || t == "auto") return "auto";
  return is_valid_openai_image_size(t) ? t : "auto";
}

std::string normalize_ollama_base_url(std::string_view url) {
  std::string t = trimmed(url);
  while (!t.empty() && t.back() == '/') t.pop_back();
  return t.empty() ? std::string(kDefaultOllamaBaseUrl) : t;
}

std::string ollama_api_base_url(std::string_view url) {
  std::string base = normalize_ollama_base_url(url);
  const std::size_t scheme = base.find("://");
  const std::size_t host = scheme == std::string::npos ? 0 : scheme + 3;
  // the server's own address (no path): its interface lives under /api
  if (base.find_first_of("/?#", host) == std::string::npos) base += "/api";
  return base;
}

std::string normalize_ollama_model(std::string_view model) {
  std::string t = trimmed(model);
  return t.empty() ? std::string(kDefaultOllamaModel) : t;
}

std::string ai_feature_for_mode(std::string_view mode) {
  std::string t = trimmed(mode);
  if (t.empty()) return "ai";
  if (t == "chat" || t == "summarize") return t;
  return "ai-" + t;
}

std::string managed_ai_feature_for_text_request(const records::GenerateAIResponseRequest& request) {
  const std::string m = trimmed(request.mode);
  if (m == "chat" && request.sourceDocumentId && *request.sourceDocumentId == "manuscript/prose")
    return "manuscript_chat";
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"chat", "ai_chat"},
      {"summarize", "book_snapshot_message"},
      {"ai-note-title", "ai_note_title"},
      {"cover-concepts", "book_cover_concepts"},
      {"manuscript-chat", "manuscript_chat"},
      {"cover-image-prompt", "book_cover_image_prompt"},
      {"cover-style-defaults", "book_cover_style_defaults"},
      {"manuscript-discovery", "manuscript_discovery"},
      {"codex-item-description", "codex_item_description"},
  };
  for (const auto& [mode, feature] : kTable)
    if (m == mode) return std::string(feature);
  if (m.find("manuscript") != std::string::npos) return "manuscript_chat";
  return "ai_review";
}

}  // namespace voz::ai

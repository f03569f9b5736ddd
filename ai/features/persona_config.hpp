// The per-book settings of the six Editorial Board personas: the record's default and cleaning
// rules, its Markdown file form (editorial-board/<persona id>.md) and the two commands that
// load and save it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/requests/ai_chat.hpp"
#include "records/result.hpp"
#include "records/results/ai_chat.hpp"

namespace voz::ai {

records::PersonaConfig default_persona_config(std::string_view persona_id);
std::string normalize_reader_age_group(std::string_view age_group);
records::PersonaConfig sanitize_persona_config(std::string_view persona_id, const records::PersonaConfig& config);
std::string persona_config_markdown(const records::PersonaConfig& config);
void append_persona_section(std::vector<std::string>& lines, std::string_view title, std::string_view value);
void append_persona_subsection(std::vector<std::string>& lines, std::string_view title, std::string_view value);
// Never fails: what cannot be read falls back to the default of the persona.
records::PersonaConfig parse_persona_config(std::string_view persona_id, std::string_view text);
// True when the cleaned record says nothing the default does not.
bool is_default_persona_config(const records::PersonaConfig& config);

Result<records::PersonaConfigResult> load_persona_config(const records::PersonaConfigRequest& request);
Result<records::PersonaConfigResult> save_persona_config(const records::SavePersonaConfigRequest& request);

}  // namespace voz::ai

/*
 * Builds what a discovery run sends to the model: the evidence text and the two messages around
 * it. Markdown files are filtered down to units of the printed manuscript, sorted by path, capped,
 * cut to a shared budget and joined into labelled blocks. The per-kind texts supply the nouns and
 * guidance for the messages, the request mode and the cache file name, so callers pass just the
 * kind. Sorting keeps the text, and so its hash, independent of the order in which files are
 * found.
 */
#include "ai/features/discovery_evidence.hpp"

#include <algorithm>

#include "ai/features/manuscript_context.hpp"
#include "project/frontmatter.hpp"
#include "project/unit_types.hpp"
#include "project/markdown.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace txt = core::txt;

const DiscoveryKindTexts& discovery_kind_texts(DiscoveryKind kind) {
  // The kind values suggested in these texts must also be in the tables of
  // normalize_manuscript_candidate_kind, or the model's answer is stored as "other".
  static const DiscoveryKindTexts kCharacter{
      "character", "characters", "manuscript-character-discovery", "characters.json",
      "Include affected characters and recurring named character-like entities such as companion AIs. Include minor "
      "named people only when the manuscript evidence gives enough signal to be useful. Suggested kind values: "
      "primary, secondary, companion-ai, minor, ambiguous, other."};
  static const DiscoveryKindTexts kItem{
      "item", "items", "manuscript-item-discovery", "items.json",
      "Include concrete objects, technologies, documents, vehicles, artifacts, tools, weapons, and named resources "
      "that matter to the story. Avoid generic nouns unless they recur with story significance. Suggested kind "
      "values: technology, artifact, tool, document, vehicle, weapon, resource, object, ambiguous, other."};
  static const DiscoveryKindTexts kLocation{
      "location", "locations", "manuscript-location-discovery", "locations.json",
      "Include places, settings, ships/stations, institutions used as places, regions, planets, rooms, and recurring "
      "named sites that matter to the story. Avoid one-off generic rooms unless the manuscript evidence gives story "
      "significance. Suggested kind values: settlement, room, ship, station, planet, region, institution, site, "
      "ambiguous, other."};
  switch (kind) {
    case DiscoveryKind::Character:
      return kCharacter;
    case DiscoveryKind::Item:
      return kItem;
    case DiscoveryKind::Location:
      break;
  }
  return kLocation;
}

std::vector<ManuscriptEvidenceUnit> manuscript_evidence_units(const std::vector<project::MarkdownFile>& files) {
  std::vector<ManuscriptEvidenceUnit> units;
  for (const auto& file : files) {
    const std::string& rel = file.relative_path;
    if (!project::is_manuscript_path(rel) || project::is_beat_sheet_path(rel)) continue;
    if (rel.ends_with("characters-compilation.md") || rel.ends_with("locations-compilation.md")) continue;
    if (project::is_book_preview_excluded_manuscript_file(rel)) continue;
    project::Frontmatter fm = project::parse_frontmatter(file.content);
    std::string unit_type = project::infer_manuscript_unit_type(rel, fm.entries);
    if (!project::frontmatter_include_in_manuscript(fm.entries) ||
        !project::is_printable_manuscript_unit_type(unit_type))
      continue;
    // The title is sought in the whole file, and the path segment serves when none is found.
    std::optional<std::string> title = project::title_from_markdown(rel, file.content);
    units.push_back({rel, title ? std::move(*title) : project::title_from_path_segment(rel), std::move(fm.body),
                     std::move(unit_type)});
  }
  return units;
}

std::string manuscript_evidence_block(const ManuscriptEvidenceUnit& unit, std::string_view text) {
  std::string out;
  out.reserve(text.size() + unit.relative_path.size() + unit.title.size() + 40);
  out += "path: ";
  out += unit.relative_path;
  out += "\ntitle: ";
  out += unit.title;
  out += "\n```markdown\n";
  out += text;
  out += "\n```";
  return out;
}

std::string manuscript_evidence_text(const ManuscriptEvidenceUnit& unit, std::size_t max_chars) {
  // The block already names the title on a line of its own, so a generated heading is taken out
  // before the text is cut and spends none of the budget.
  const std::string body = project::body_without_generated_heading(
      unit.body, unit.title, project::manuscript_unit_render_class(unit.unit_type), 0);
  return truncate_for_ai_context(body, max_chars);
}

Result<ManuscriptEvidence> collect_manuscript_evidence_context_with_count(const std::filesystem::path& root) {
  VOZ_TRY(files, project::find_markdown_files(root));
  std::vector<ManuscriptEvidenceUnit> units = manuscript_evidence_units(files);
  ManuscriptEvidence evidence;
  // Counted before the cap and before blank units are skipped, so the count tells how many units
  // the book has, not how many are quoted.
  evidence.count = units.size();
  // The order also decides which units the cap keeps. Paths compare byte by byte, so "chapter-10"
  // comes before "chapter-2".
  std::stable_sort(units.begin(), units.end(),
                   [](const auto& a, const auto& b) { return a.relative_path < b.relative_path; });
  if (units.size() > kMaxEvidenceUnits) units.resize(kMaxEvidenceUnits);
  // Also keeps the division below from meeting zero.
  if (units.empty()) return evidence;
  // Each unit gets an equal share within limits: 5 units would get 9600 and are held to 5000, 20
  // get 2400. Past 30 units the floor of 1600 applies, and the total can exceed 48000.
  const std::size_t budget = std::clamp<std::size_t>(48000 / units.size(), 1600, 5000);
  for (const auto& unit : units) {
    const std::string text = manuscript_evidence_text(unit, budget);
    if (txt::trim(text).empty()) continue;
    if (!evidence.text.empty()) evidence.text += "\n\n";
    evidence.text += manuscript_evidence_block(unit, text);
  }
  return evidence;
}

std::string manuscript_discovery_system_message(DiscoveryKind kind) {
  return "You are Vozododer's manuscript intelligence engine. Extract " +
         std::string(discovery_kind_texts(kind).singular) +
         " candidates only from supplied manuscript-page evidence. Do not invent traits, functions, geography, "
         "ownership, or story significance that are not supported by that evidence. Prefer useful uncertainty over "
         "false precision. Return JSON only. Do not mention internal analysis files, internal analysis files in "
         "summary, contextSummary, descriptions, warnings, or evidence quotes.";
}

std::string manuscript_discovery_prompt(DiscoveryKind kind, const std::optional<std::string>& evidence,
                                        const std::vector<std::string>& known_codex_names) {
  const DiscoveryKindTexts& k = discovery_kind_texts(kind);
  const std::string plural(k.plural);
  std::string out;
  out += "Find " + plural + " in this manuscript-page evidence that are not already represented in the Codex.\n";
  out += "\n";
  out += "Return compact JSON with this shape:\n";
  // These keys are the ones the reply is read by, so a change here needs the same change in the
  // result record.
  out += "{\n";
  out += "  \"summary\": \"one short sentence about the new " + plural + " discovered\",\n";
  out += "  \"contextSummary\": \"one short sentence naming the manuscript evidence used\",\n";
  out += "  \"candidates\": [\n";
  out += "    {\n";
  out += "      \"id\": \"stable-kebab-id\",\n";
  out += "      \"name\": \"display name\",\n";
  out += "      \"kind\": \"candidate subtype\",\n";
  out += "      \"confidence\": 0.0,\n";
  out += "      \"firstSeen\": \"chapter/source label\",\n";
  out += "      \"chapters\": [\"chapter/source labels\"],\n";
  out += "      \"description\": \"one short derived description from manuscript evidence\",\n";
  out +=
      "      \"coverage\": [\"well-grounded, thin-description, timeline-unclear, possibly-duplicate, minor-presence, "
      "ambiguous\"],\n";
  out += "      \"evidence\": [{\"sourcePath\": \"\", \"chapter\": \"Chapter label\", \"quote\": \"short anchor\"}]\n";
  out += "    }\n";
  out += "  ]\n";
  out += "}\n";
  out += "\n";
  out += "Rules:\n";
  out += "- Treat the manuscript-page evidence as the only source of truth.\n";
  out += "- Do not mention internal analysis files, internal analysis files in any user-facing JSON fields.\n";
  out += "- " + std::string(k.guidance) + "\n";
  out += "- Use confidence from 0 to 1.\n";
  // The limits in these rules are requests to the model. The normaliser has its own: it keeps up
  // to 8 evidence entries where 2 are asked for, and does not cap the number of candidates.
  out += "- Return all meaningful new candidates, up to 40 if that many exist.\n";
  out += "- Exclude entries that match the supplied Codex names or obvious aliases.\n";
  out += "- Use at most 2 evidence anchors per candidate.\n";
  out += "- Keep descriptions under 18 words and evidence quotes under 12 words.\n";
  out +=
      "- Do not draft full Codex descriptions here; that happens later when an author adds or updates a Codex "
      "entry.\n";
  out += "\n";
  // No evidence means a continued thread: the model is pointed to what it was sent earlier, and
  // the prompt stays short.
  if (evidence) {
    out += "Manuscript-page evidence:\n";
    out += *evidence;
  } else {
    out +=
        "Use the manuscript-page evidence already supplied earlier in this Manuscript Intelligence response "
        "thread. Do not ask for or infer evidence outside that supplied manuscript context.";
  }
  out += "\n\n";
  // Sent in a continued thread too. The empty case is spelled out, as a heading with no names
  // under it would leave the model guessing.
  if (known_codex_names.empty()) {
    out += "No existing Codex entries were supplied for this type.";
  } else {
    out +=
        "Existing Codex names and aliases for this type. Do not return candidates that match these names or "
        "obvious aliases:";
    for (const auto& name : known_codex_names) out += "\n- " + name;
  }
  return out;
}

Result<std::string> safe_project_relative_path(std::string_view value, std::string_view fallback) {
  std::string_view path = txt::trim(value);
  // The fallback passes the same tests as a given value.
  if (path.empty()) path = fallback;
  const std::filesystem::path p{std::string(path)};
  bool refused = p.is_absolute() || (!path.empty() && path.front() == '/');
  // Whole components are compared, so "a..b" passes, while "notes/../x" is refused although it
  // would stay inside. The test is on the text alone and does not resolve links on disk.
  for (const auto& part : p)
    if (part == "..") refused = true;
  if (refused) return err("Path must stay inside the project.");
  return std::string(path);
}

// Given the evidence as built, the hash does not show a change in a unit past the cap.
std::string source_selection_hash(std::string_view text) { return project::content_hash(text); }

}  // namespace voz::ai

/*
 * Describes the function tools offered to the model as JSON and puts the list that fits a persona
 * into a request body. Small helpers build the argument schemas, tool() wraps them into one
 * definition, and advisor_tool_catalogue lines the definitions up in a fixed order.
 * add_openai_advisor_tools_to_body picks the full catalogue or, for the first-time reader, just
 * the two manuscript tools. preview_ai_chat_tools runs that same step on a scratch body and reads
 * names and descriptions back, so the preview follows the list a request is given. Nothing here
 * runs a tool, and no state is shared.
 */
#include "ai/features/advisor_tools.hpp"

#include <initializer_list>
#include <string>

#include "ai/transport/settings.hpp"

namespace voz::ai {

namespace {

// Starts with a space because context_tool_definition appends it directly to a base text that ends
// in a full stop. It tells the model not to send a path, and the schema there has no argument for
// one.
constexpr std::string_view kContextSuffix =
    " The caller supplies only the entry name; Vozododer supplies the selected project path.";
constexpr std::string_view kEntryNameDescription =
    "The entry name, alias, or partial name to resolve inside the selected book/project.";
constexpr std::string_view kChangeSummaryDescription =
    "A concise natural-language summary of the canon change requested by the user.";
// The argument is required wherever this text is used, so an empty string is how the model says
// that it has no section to name.
constexpr std::string_view kTargetSectionDescription =
    "The likely Markdown heading or dossier section to update. Use an empty string if unsure.";
constexpr std::string_view kProposedMarkdownDescription =
    "Concrete Markdown text that could be inserted or used as a replacement after user approval.";

// One list for the four tools that take an entryType, so listing, searching, updating and creating
// accept the same words. Both "location" and "place" are offered to the model.
json::Value entry_types() {
  return json::Value::array({"character", "location", "place", "organization", "item", "concept", "event", "style"});
}

json::Value string_arg(std::string_view description) {
  return {{"type", "string"}, {"description", std::string(description)}};
}

// Extends a plain string argument; values must be a JSON array, since it becomes the `enum` as it
// stands.
json::Value enum_arg(std::string_view description, json::Value values) {
  json::Value a = string_arg(description);
  a["enum"] = std::move(values);
  return a;
}

// The schema goes under `name` in the tool's properties. The required flag also decides whether
// the whole tool is strict, so adding one optional argument changes more than that argument.
struct Arg {
  std::string name;
  json::Value schema;
  bool required = false;
};

// A function tool; strict exactly when every argument is required.
json::Value tool(std::string_view name, std::string_view description, std::initializer_list<Arg> args) {
  json::Value properties = json::Value::object();
  json::Value required = json::Value::array();
  // Strict function schemas expect each property to be listed as required and no others to be
  // allowed. One optional argument therefore switches it off: search_codex, with `query` required
  // and `entryType` optional, gets required ["query"] and strict false.
  bool strict = true;
  for (const auto& a : args) {
    properties[a.name] = a.schema;
    if (a.required)
      required.push_back(a.name);
    else
      strict = false;
  }
  json::Value parameters = {{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  // With no required argument the key is left out rather than sent as an empty array. This applies
  // to get_book, which has no arguments and stays strict, and to get_manuscript_context, whose
  // arguments are both optional.
  if (!required.empty()) parameters["required"] = std::move(required);
  return {{"type", "function"},
          {"name", std::string(name)},
          {"description", std::string(description)},
          {"parameters", std::move(parameters)},
          {"strict", strict}};
}

json::Value name_value_pairs(std::string_view description, std::string_view name_description,
                             std::string_view value_description) {
  // A list of pairs lets the model use field names that are not known in advance, which an object
  // closed to additional properties could not take. The pair itself is closed with both members
  // required, because strictness reaches into nested objects and propose_codex_create is strict.
  // Two tags arrive as one pair: name "tags", value "sea, storm".
  json::Value pair = {
      {"type", "object"},
      {"properties", {{"name", string_arg(name_description)}, {"value", string_arg(value_description)}}},
      {"required", json::Value::array({"name", "value"})},
      {"additionalProperties", false}};
  return {{"type", "array"}, {"description", std::string(description)}, {"items", std::move(pair)}};
}

}  // namespace

// Kept apart from the catalogue, like the manuscript tool below, because the first-time reader's
// short list uses the same definition. A change here reaches all profiles.
json::Value book_tool_definition() {
  return tool("get_book",
              "Read the full included manuscript text from the selected Vozododer book/project in book order. Use when "
              "an advisor needs whole-book context and targeted chapter refs are insufficient.",
              {});
}

// Neither argument is required, so the schema also admits a call with both or with none, and the
// tool is not strict.
json::Value manuscript_context_tool_definition() {
  return tool(
      "get_manuscript_context",
      "Read manuscript text from the selected Vozododer book/project. Use ref \"current\" for the active "
      "chapter/document, ref \"selection\" for the author's focused selection, or chapter numbers/titles/relative "
      "paths for specific chapters. Use refs for multi-chapter comparisons.",
      {{"ref",
        string_arg("One manuscript reference, such as current, selection, Chapter 3, a chapter title, or a relative "
                   "path."),
        false},
       {"refs",
        {{"type", "array"},
         {"description", "Multiple manuscript references for comparisons."},
         {"items", {{"type", "string"}}}},
        false}});
}

// Gives the seven get_*_context canon tools one shape: a single required `name`, hence strict.
// Only the tool name and base text differ.
json::Value context_tool_definition(std::string_view name, std::string_view base_description) {
  return tool(name, std::string(base_description) + std::string(kContextSuffix),
              {{"name", string_arg(kEntryNameDescription), true}});
}

// Names and descriptions go to the model as written, so rewording one can change when the model
// picks that tool. The order here is also the order of the preview.
json::Value advisor_tool_catalogue() {
  json::Value tools = json::Value::array();
  tools.push_back(book_tool_definition());
  tools.push_back(manuscript_context_tool_definition());
  // Only the query is required; the two filters may be left out, which makes this tool non-strict.
  tools.push_back(tool(
      "search_research",
      "Search the selected book's Research Desk for sources, canon notes, quotes, excerpts, ideas, and general notes. "
      "Use for targeted research/source questions; do not use it to dump all research context.",
      {{"query", string_arg("A short search query for Research Desk."), true},
       {"scopeType", enum_arg("Optional scope filter.", json::Value::array({"book", "series", "global"})), false},
       {"kind",
        enum_arg("Optional item kind filter.",
                 json::Value::array({"canon_note", "source", "research_note", "quote_excerpt", "quote", "excerpt",
                                     "idea", "collection", "general_note"})),
        false}}));
  // Both path arguments are optional, so the schema accepts an empty call and has no `required`
  // key.
  tools.push_back(
      tool("get_research_for_context",
           "Return Research Desk items directly linked to a manuscript chapter, scene, note, Codex entry, or project "
           "object. Use after manuscript context when the author asks for a scene packet or linked research.",
           {{"path", string_arg("Optional relative path for the active manuscript/Codex/note target."), false},
            {"targetPath", string_arg("Optional relative path alias."), false}}));
  tools.push_back(tool("get_source_by_citation_key",
                       "Look up a Research Desk source by citation key, such as wow_signal_1977 from an inline "
                       "[@wow_signal_1977] manuscript reference.",
                       {{"citationKey", string_arg("The citation key, with or without a leading @."), true}}));
  tools.push_back(
      tool("get_research_continuity_notes",
           "Return Research Desk canon notes and continuity rules linked to a character, location, chapter, scene, or "
           "Codex entry.",
           {{"targetType",
             enum_arg("Optional linked target type.",
                      json::Value::array({"book", "series", "part", "act", "chapter", "scene", "character", "location",
                                          "codex_entry", "note"})),
             false},
            {"targetId", string_arg("Optional linked target id or name."), false}}));
  // advisor_tool_progress_message compares these names as plain strings. A tool renamed only here
  // would still be offered, but its progress text would fall back to "local context".
  tools.push_back(context_tool_definition(
      "get_character_context",
      "Look up compact local canon for one character in the selected Vozododer book/project. Use for character "
      "motivation, relationships, behavior, voice, appearance, age, AI companion, or arc."));
  tools.push_back(context_tool_definition(
      "get_location_context",
      "Look up compact local canon for one place in the selected Vozododer book/project. Use for planets, cities, "
      "districts, stations, geography, travel, atmosphere, or setting details."));
  tools.push_back(context_tool_definition(
      "get_organization_context",
      "Look up compact local canon for one organization in the selected Vozododer book/project. Use for "
      "institutions, guilds, governments, factions, academies, tribunals, or civic programs."));
  tools.push_back(context_tool_definition(
      "get_item_context",
      "Look up compact local canon for one item in the selected Vozododer book/project. Use for objects, "
      "technologies, artifacts, documents, vehicles, weapons, tools, or named resources."));
  tools.push_back(context_tool_definition(
      "get_concept_context",
      "Look up compact local canon for one concept or term in the selected Vozododer book/project. Use for world "
      "rules, technology, social systems, terminology, history, or recurring ideas."));
  tools.push_back(context_tool_definition(
      "get_event_context",
      "Look up compact local canon for one event in the selected Vozododer book/project. Use for timeline events, "
      "ceremonies, turning points, incidents, battles, discoveries, or historical moments."));
  tools.push_back(context_tool_definition(
      "get_style_context",
      "Look up compact local canon for one style rule in the selected Vozododer book/project. Use for author style, "
      "voice rules, spelling conventions, formatting guidance, or prose constraints."));
  // The type is required and limited to entry_types(), so one call lists one type; an overview of
  // characters and events takes two calls.
  tools.push_back(
      tool("list_codex_entries",
           "List compact local canon entries of one type in the selected Vozododer book/project. Use for counts, "
           "inventories, cast lists, setting lists, and broad overviews before deciding whether to retrieve a specific "
           "entry.",
           {{"entryType", enum_arg("The kind of canon entries to list.", entry_types()), true}}));
  // All four arguments are required, which keeps the tool strict.
  tools.push_back(tool(
      "propose_character_update",
      "Create a reviewable proposal for changing one character dossier in the selected Vozododer book/project. For "
      "narrative-role changes, propose only the single Role field. This tool never writes files; it returns the "
      "target excerpt and proposed Markdown for user approval.",
      {{"name", string_arg("The character name, alias, or partial name to resolve inside the selected book/project."),
        true},
       {"changeSummary", string_arg(kChangeSummaryDescription), true},
       {"targetSection", string_arg(kTargetSectionDescription), true},
       {"proposedMarkdown", string_arg(kProposedMarkdownDescription), true}}));
  tools.push_back(tool(
      "propose_codex_update",
      "Create a reviewable proposal for changing one existing Codex entry in the selected Vozododer book/project. Use "
      "for characters, locations, organizations, items, concepts, events, and style rules. This tool never writes "
      "files; it returns proposed Markdown for user approval.",
      {{"entryType", enum_arg("The kind of Codex entry to update.", entry_types()), true},
       {"name", string_arg(kEntryNameDescription), true},
       {"changeSummary", string_arg(kChangeSummaryDescription), true},
       {"targetSection", string_arg(kTargetSectionDescription), true},
       {"proposedMarkdown", string_arg(kProposedMarkdownDescription), true}}));
  // Every argument is required to keep the tool strict, even those whose text calls them optional.
  // The model shows that it has nothing to give with an empty array for the two field lists and an
  // empty string for the two Markdown texts.
  tools.push_back(tool(
      "propose_codex_create",
      "Create a reviewable proposal for adding a new Codex entry in the selected Vozododer book/project. Use when the "
      "user asks to create a missing character, location, organization, item, concept, event, or style entry. This "
      "tool never writes files; it returns proposed Markdown for user approval.",
      {{"entryType", enum_arg("The kind of Codex entry to create.", entry_types()), true},
       {"name", string_arg("The proposed entry name."), true},
       {"changeSummary", string_arg("A concise natural-language summary of why this entry should be created."), true},
       {"fields",
        name_value_pairs("Product-defined frontmatter fields for the new entry as name/value pairs. Use field names "
                         "such as role, tags, aliases, short_description, category, or related_characters. Use an "
                         "empty array when no product fields apply.",
                         "The field name to set.",
                         "The field value as text. Use comma-separated text for multiple values."),
        true},
       {"customFields",
        name_value_pairs("Author-defined custom fields for the new entry as name/value pairs. Use an empty array when "
                         "no custom fields apply.",
                         "The custom field name.",
                         "The custom field value as text. Use comma-separated text for multiple values."),
        true},
       {"markdownBody",
        string_arg("Markdown body for the new entry. Use an empty string to let Vozododer scaffold standard sections."),
        true},
       {"soulMarkdown",
        string_arg("Optional character soul Markdown. Leave this empty unless the user explicitly asks to create a "
                   "soul file or character-chat soul for this new character."),
        true}}));
  // The type filter stays optional because this tool is meant for cases where the type is not
  // known; the price is a non-strict schema.
  tools.push_back(tool(
      "search_codex",
      "Search local canon in the selected Vozododer book/project when the exact entry name or entry type is unknown. "
      "Returns compact candidate entries; use a specific get_*_context tool afterward if more detail is needed.",
      {{"query", string_arg("A short search query for local canon."), true},
       {"entryType", enum_arg("Optional filter for the kind of canon entry to search.", entry_types()), false}}));
  return tools;
}

namespace {
// One call at a time, chosen by the model.
void set_tools(json::Value& body, json::Value tools) {
  // Assigning replaces a list already in the body, so a second call does not double the tools. The
  // other two settings are written along with it, so both profiles' lists get the same calling
  // rules.
  body["tools"] = std::move(tools);
  body["tool_choice"] = "auto";
  body["parallel_tool_calls"] = false;
}
}  // namespace

void add_openai_canon_tools_to_body(json::Value& body) { set_tools(body, advisor_tool_catalogue()); }

void add_openai_advisor_tools_to_body(json::Value& body, ChatToolProfile profile) {
  // Only the first-time reader is singled out. A missing or unknown persona maps to
  // DevelopmentalEditor, so it gets the full catalogue of 18 tools, proposals included.
  if (profile != ChatToolProfile::FirstTimeReader) return add_openai_canon_tools_to_body(body);
  set_tools(body, json::Value::array({book_tool_definition(), manuscript_context_tool_definition()}));
}

std::vector<records::AdvisorToolPreviewLine> preview_ai_chat_tools(const records::GenerateAIResponseRequest& request) {
  std::vector<records::AdvisorToolPreviewLine> lines;
  // The mode is trimmed but compared exactly, so " chat " passes and "Chat" gives an empty
  // preview.
  if (trimmed(request.mode) != "chat") return lines;
  if (normalize_ai_provider(request.provider) == "ollama") return lines;
  // Filling a throwaway body with the real function spares a second list of tools that would have
  // to be kept in step. For the first-time reader this leaves two lines, get_book and
  // get_manuscript_context.
  json::Value body = json::Value::object();
  add_openai_advisor_tools_to_body(body, request_chat_tool_profile(request));
  const auto& tools = body["tools"];
  if (!tools.is_array()) return lines;
  for (const auto& t : tools) {
    // An entry without a usable name is skipped rather than ending the preview.
    if (!t.is_object()) continue;
    auto name = t.find("name");
    if (name == t.end() || !name->is_string()) continue;
    std::string n = trimmed(name->get_ref<const std::string&>());
    if (n.empty()) continue;
    auto d = t.find("description");
    // A missing or non-text description becomes an empty string, so the tool still gets its line.
    lines.push_back({std::move(n), d != t.end() && d->is_string() ? trimmed(d->get_ref<const std::string&>()) : ""});
  }
  return lines;
}

}  // namespace voz::ai

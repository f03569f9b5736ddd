/*
 * Stores a persona's settings as Markdown, with the fixed choices in the frontmatter and the free
 * text in sections. Loading takes the first file found of two places and parses it, or builds the
 * default; saving cleans the record, renders it and writes to the first place only. A record equal
 * to the default is represented by having no file. Rendering and parsing form a pair, so their
 * keys, section titles and heading levels must change together. Saved and parsed records both pass
 * through the same cleaning.
 */
#include "ai/features/persona_config.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "ai/transport/settings.hpp"
#include "core/files.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "project/markdown.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::ai {

namespace fs = std::filesystem;
using records::PersonaConfig;
using records::PersonaConfigResult;
using records::PersonaReaderConfig;

namespace {

std::string trim_text(std::string_view s) { return std::string(txt::trim(s)); }
bool blank(std::string_view s) { return txt::trim(s).empty(); }

// An id not listed gets the last label. The label appears only in the file's top heading, which
// the parser does not read back.
std::string persona_label(std::string_view id) {
  if (id == "writing-coach") return "Writing Coach";
  if (id == "first-time-reader") return "First-Time Reader";
  if (id == "worldbuilding-auditor") return "Worldbuilding Auditor";
  if (id == "continuity-editor") return "Continuity Editor";
  if (id == "character-psychologist") return "Character Psychologist";
  return "Developmental Editor";
}

// Spaces around the value are ignored but case is not: " male " is kept as "male", while "Male"
// becomes "unspecified".
std::string normalize_sex_gender(std::string_view value) {
  const std::string t = trim_text(value);
  if (t == "male" || t == "female" || t == "nonbinary" || t == "custom") return t;
  return "unspecified";
}

// Unknown or empty input falls back to "blind", the same value the default record has.
std::string normalize_knowledge_mode(std::string_view value) {
  const std::string t = trim_text(value);
  if (t == "context-aware" || t == "partial-manuscript") return t;
  return "blind";
}

// Trimmed, then only ASCII letters, digits, "-", "." and "_" kept.
std::string clean_section_id(std::string_view key) {
  std::string out;
  // Works byte by byte, so each byte of a non-ASCII letter is dropped and the rest closes up:
  // "Café 1" becomes "Caf1".
  for (char c : txt::trim(key)) {
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (keep) out.push_back(c);
  }
  return out;
}

// Keys cleaned, empty keys dropped; of two keys that clean alike the later one in key order
// survives.
std::map<std::string, std::string> clean_sections(const std::map<std::string, std::string>& in, bool clean_values) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : in) {
    std::string id = clean_section_id(key);
    if (id.empty()) continue;
    // With the keys "a b" and "ab", both clean to "ab"; the space sorts first, so the value of
    // "ab" is written last and stays.
    out[std::move(id)] = clean_values ? project::clean_multiline(value) : value;
  }
  return out;
}

// Among repeated keys the first with a value counts, and empty ones are passed over.
std::optional<std::string> first_non_empty(const project::FrontmatterEntries& entries, std::string_view key) {
  for (const auto& e : entries)
    if (e.key == key && !e.value.empty()) return e.value;
  return std::nullopt;
}

// The relative strings are reported to the caller, while the resolved paths are used on disk.
struct PersonaPaths {
  fs::path book_root;
  std::string persona_id;
  std::string relative;        // editorial-board/<id>.md
  std::string older_relative;  // personas/<id>.md
  fs::path file;
  fs::path older_file;
};

// The id is normalized before it becomes part of a file name. Both places are resolved up front,
// so a failure in either one fails the load or save even if the other would do.
Result<PersonaPaths> persona_paths(std::string_view project_path, std::string_view persona_id) {
  VOZ_TRY(root, project::normalize_book_project_path(project_path));
  PersonaPaths p;
  p.book_root = std::move(root);
  p.persona_id = normalize_chat_persona_id(persona_id);
  p.relative = "editorial-board/" + p.persona_id + ".md";
  p.older_relative = "personas/" + p.persona_id + ".md";
  VOZ_TRY(file, project::project_file_path(p.book_root, p.relative, "Persona file path"));
  VOZ_TRY(older, project::project_file_path(p.book_root, p.older_relative, "Persona file path"));
  p.file = std::move(file);
  p.older_file = std::move(older);
  return p;
}

// Follows links, unlike remove_persona_file, which looks at the link itself.
bool regular_file_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The Markdown and its hash are those of the file as found, while the config is the cleaned
// reading of it, so rendering that config again need not give the same text.
Result<PersonaConfigResult> read_persona_file(const PersonaPaths& p, const fs::path& file,
                                              const std::string& relative) {
  VOZ_TRY(text, project::read_utf8_text_file(file));
  PersonaConfigResult r;
  r.config = parse_persona_config(p.persona_id, text);
  r.markdown = text;
  r.exists = true;
  r.relativePath = relative;
  r.configHash = project::content_hash(text);
  return r;
}

// Removes a persona file when one is there; a link is removed itself, never what it names.
Status remove_persona_file(const fs::path& file) {
  struct stat st {};
  // A path that cannot be examined, most simply because nothing is there, counts as already
  // removed.
  if (::lstat(file.c_str(), &st) != 0) return ok_status();
  // Directories and other special files are left in place, without an error.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return ok_status();
  // ENOENT means the file vanished after the check above, which is the wanted outcome.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return err(core::os_error_text(errno));
  return ok_status();
}

}  // namespace

// These three values must stay equal to the fallbacks of the normalizers and to the tests in
// is_default_persona_config, or an untouched persona would be saved as a file.
PersonaConfig default_persona_config(std::string_view persona_id) {
  PersonaConfig c;
  c.personaId = normalize_chat_persona_id(persona_id);
  c.reader.ageGroup = "unspecified";
  c.reader.sexGender = "unspecified";
  c.reader.knowledgeMode = "blind";
  return c;
}

std::string normalize_reader_age_group(std::string_view age_group) {
  const std::string t = trim_text(age_group);
  if (t == "child" || t == "teen" || t == "young-adult" || t == "adult" || t == "older-adult") return t;
  return "unspecified";
}

// Builds a new record field by field, so a field added to the config is lost on load and save
// until it is copied here. The persona_id argument decides the id; the one inside config is
// ignored.
PersonaConfig sanitize_persona_config(std::string_view persona_id, const PersonaConfig& config) {
  using project::clean_multiline;
  PersonaConfig c;
  c.personaId = normalize_chat_persona_id(persona_id);
  c.promptSections = clean_sections(config.promptSections, true);
  c.priorities = clean_multiline(config.priorities);
  c.avoid = clean_multiline(config.avoid);
  c.feedbackStyle = clean_multiline(config.feedbackStyle);
  c.extraInstructions = clean_multiline(config.extraInstructions);
  c.outputFormatNotes = clean_multiline(config.outputFormatNotes);
  const PersonaReaderConfig& r = config.reader;
  c.reader.ageGroup = normalize_reader_age_group(r.ageGroup);
  c.reader.ageDescription = clean_multiline(r.ageDescription);
  c.reader.sexGender = normalize_sex_gender(r.sexGender);
  c.reader.sexGenderDescription = clean_multiline(r.sexGenderDescription);
  c.reader.readingHabits = clean_multiline(r.readingHabits);
  c.reader.domainLiteracy = clean_multiline(r.domainLiteracy);
  c.reader.patienceLevel = clean_multiline(r.patienceLevel);
  c.reader.emotionalSensitivity = clean_multiline(r.emotionalSensitivity);
  c.reader.knowledgeMode = normalize_knowledge_mode(r.knowledgeMode);
  return c;
}

namespace {

// An empty value still writes its heading followed by two blank lines, so the section remains
// visible in the file.
void append_section_lines(std::vector<std::string>& lines, std::string_view prefix, std::string_view title,
                          std::string_view value) {
  lines.push_back(std::string(prefix) + std::string(title));
  lines.emplace_back();
  const std::string_view v = txt::trim(value);
  if (!v.empty()) lines.emplace_back(v);
  lines.emplace_back();
}

}  // namespace

void append_persona_section(std::vector<std::string>& lines, std::string_view title, std::string_view value) {
  append_section_lines(lines, "## ", title, value);
}

void append_persona_subsection(std::vector<std::string>& lines, std::string_view title, std::string_view value) {
  append_section_lines(lines, "### ", title, value);
}

// The output depends only on the record, and the map yields prompt sections in key order, so equal
// records give equal text and thus an equal hash.
std::string persona_config_markdown(const PersonaConfig& config) {
  using project::yaml_scalar;
  std::vector<std::string> lines{"---",
                                 "type: " + yaml_scalar("persona_config"),
                                 "persona_id: " + yaml_scalar(config.personaId),
                                 "age_group: " + yaml_scalar(config.reader.ageGroup),
                                 "sex_gender: " + yaml_scalar(config.reader.sexGender),
                                 "knowledge_mode: " + yaml_scalar(config.reader.knowledgeMode),
                                 "---",
                                 "",
                                 "# " + persona_label(normalize_chat_persona_id(config.personaId)),
                                 ""};
  if (!config.promptSections.empty()) {
    lines.emplace_back("## Prompt Sections");
    lines.emplace_back();
    for (const auto& [id, text] : config.promptSections) append_persona_subsection(lines, id, text);
  }
  append_persona_section(lines, "Priorities", config.priorities);
  append_persona_section(lines, "Avoid", config.avoid);
  append_persona_section(lines, "Feedback Style", config.feedbackStyle);
  append_persona_section(lines, "Output Format Notes", config.outputFormatNotes);
  append_persona_section(lines, "Extra Instructions", config.extraInstructions);
  // Compares the id as stored, although the heading above normalizes it. Loading and saving both
  // pass records whose id is already normalized.
  if (config.personaId == "first-time-reader") {
    lines.emplace_back("## Reader Variant");
    lines.emplace_back();
    const PersonaReaderConfig& r = config.reader;
    append_persona_subsection(lines, "Age Description", r.ageDescription);
    append_persona_subsection(lines, "Sex/Gender Description", r.sexGenderDescription);
    append_persona_subsection(lines, "Reading Habits", r.readingHabits);
    append_persona_subsection(lines, "Domain Literacy", r.domainLiteracy);
    append_persona_subsection(lines, "Patience Level", r.patienceLevel);
    append_persona_subsection(lines, "Emotional Sensitivity", r.emotionalSensitivity);
  }
  std::string out;
  // Newlines go between lines and one more at the end. The last line is empty, so the text ends
  // with a blank line.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out += lines[i];
  }
  out.push_back('\n');
  return out;
}

PersonaConfig parse_persona_config(std::string_view persona_id, std::string_view text) {
  const project::Frontmatter fm = project::parse_frontmatter(text);
  PersonaConfig c = default_persona_config(persona_id);
  // A missing key becomes an empty string here, which the final cleaning turns into the fallback
  // for that field.
  c.reader.ageGroup = first_non_empty(fm.entries, "age_group").value_or("");
  c.reader.sexGender = first_non_empty(fm.entries, "sex_gender").value_or("");
  c.reader.knowledgeMode = first_non_empty(fm.entries, "knowledge_mode").value_or("");

  // "### id" lines inside "## Prompt Sections" open one entry each.
  const std::string sections = project::markdown_section(fm.body, "Prompt Sections", 2);
  // Filled by id, so when an id occurs twice the later section replaces the earlier one.
  std::map<std::string, std::string> raw;
  std::optional<std::string> open_key;
  std::string open_text;
  bool first_line = true;
  // Stores the open section, if there is one, and resets the state for the next. It runs at each
  // heading and once after the loop; without that last call the final section would be lost.
  auto close = [&] {
    if (open_key) raw[*open_key] = project::clean_multiline(open_text);
    open_key.reset();
    open_text.clear();
    first_line = true;
  };
  std::string_view rest = sections;
  while (true) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    const std::string_view t = txt::trim(line);
    // The line is trimmed first, so an indented heading counts, whereas "### " with no id shrinks
    // to "###" and is treated as text. Lines before the first heading are ignored.
    if (t.substr(0, 4) == "### ") {
      close();
      open_key = trim_text(t.substr(4));
    } else if (open_key) {
      // A flag is used rather than a test for empty text, so a blank first line keeps its newline.
      // The lines "Warm", "" and "Kind" are joined with one blank line between them.
      if (!first_line) open_text.push_back('\n');
      open_text += line;
      first_line = false;
    }
    // Tested after the line was handled, so a last line without a newline is still read, and an
    // empty section ends after one pass.
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  close();
  // The values were cleaned when each section was closed, so only the keys are cleaned here.
  c.promptSections = clean_sections(raw, false);

  c.priorities = project::markdown_section(fm.body, "Priorities", 2);
  c.avoid = project::markdown_section(fm.body, "Avoid", 2);
  c.feedbackStyle = project::markdown_section(fm.body, "Feedback Style", 2);
  c.outputFormatNotes = project::markdown_section(fm.body, "Output Format Notes", 2);
  c.extraInstructions = project::markdown_section(fm.body, "Extra Instructions", 2);
  // Reader texts are looked up by title at level 3 for every persona. Cleaned prompt section ids
  // hold no spaces, so they cannot equal these titles, which all contain one.
  c.reader.ageDescription = project::markdown_section(fm.body, "Age Description", 3);
  c.reader.sexGenderDescription = project::markdown_section(fm.body, "Sex/Gender Description", 3);
  c.reader.readingHabits = project::markdown_section(fm.body, "Reading Habits", 3);
  c.reader.domainLiteracy = project::markdown_section(fm.body, "Domain Literacy", 3);
  c.reader.patienceLevel = project::markdown_section(fm.body, "Patience Level", 3);
  c.reader.emotionalSensitivity = project::markdown_section(fm.body, "Emotional Sensitivity", 3);
  return sanitize_persona_config(persona_id, c);
}

// The persona id is not compared. The three choice fields are matched exactly, so the record must
// be sanitized first: an empty age group would not count as the default.
bool is_default_persona_config(const PersonaConfig& c) {
  const PersonaReaderConfig& r = c.reader;
  return c.promptSections.empty() && blank(c.priorities) && blank(c.avoid) && blank(c.feedbackStyle) &&
         blank(c.extraInstructions) && blank(c.outputFormatNotes) && r.ageGroup == "unspecified" &&
         blank(r.ageDescription) && r.sexGender == "unspecified" && blank(r.sexGenderDescription) &&
         blank(r.readingHabits) && blank(r.domainLiteracy) && blank(r.patienceLevel) && blank(r.emotionalSensitivity) &&
         r.knowledgeMode == "blind";
}

Result<PersonaConfigResult> load_persona_config(const records::PersonaConfigRequest& request) {
  VOZ_TRY(p, persona_paths(request.projectPath, request.personaId));
  // The editorial-board file wins when both exist; the personas file is read only in its absence.
  if (regular_file_at(p.file)) return read_persona_file(p, p.file, p.relative);
  if (regular_file_at(p.older_file)) return read_persona_file(p, p.older_file, p.older_relative);
  PersonaConfigResult r;
  r.config = default_persona_config(p.persona_id);
  r.markdown = persona_config_markdown(r.config);
  r.exists = false;
  // No file exists yet, so this names the place where a save would write.
  r.relativePath = p.relative;
  r.configHash = "default";
  return r;
}

Result<PersonaConfigResult> save_persona_config(const records::SavePersonaConfigRequest& request) {
  VOZ_TRY(p, persona_paths(request.projectPath, request.config.personaId));
  PersonaConfigResult r;
  r.config = sanitize_persona_config(p.persona_id, request.config);
  r.markdown = persona_config_markdown(r.config);
  r.relativePath = p.relative;
  if (is_default_persona_config(r.config)) {
    VOZ_CHECK(remove_persona_file(p.file));
    // The older file has to go too, or the next load would find it and bring back the settings
    // just cleared.
    VOZ_CHECK(remove_persona_file(p.older_file));
    r.exists = false;
    r.configHash = "default";
    return r;
  }
  // The folder has to exist before the write, and a book that never saved a persona may lack it.
  VOZ_CHECK(project::create_dir_all(p.file.parent_path()));
  // The folder may have been made a link meanwhile: check the place again before writing.
  VOZ_CHECK(project::project_file_path(p.book_root, p.relative, "Persona file path"));
  VOZ_CHECK(core::write_file_atomic(p.file, r.markdown));
  r.exists = true;
  // Hashes the text just written, so a load that finds the file unchanged reports the same value.
  r.configHash = project::content_hash(r.markdown);
  return r;
}

}  // namespace voz::ai

// Readers of citation files: BibTeX, RIS and CSL-JSON text become bibliographic records of
// one shape. They touch no file or database, and BibTeX and RIS reading never fails: text that
// forms no entry is dropped.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"
#include "records/result.hpp"

namespace voz::research {

// One bibliographic record as read from a citation file; every text but raw_json is trimmed.
struct ImportRecord {
  std::vector<std::string> authors;
  std::vector<std::string> editors;
  std::string raw_json = "{}";  // the record as read, compact JSON with sorted keys
  std::optional<std::string> citation_key;
  std::optional<std::string> title;
  std::optional<std::string> container_title;
  std::optional<std::string> publisher;
  std::optional<std::string> issued_date;
  std::optional<std::string> accessed_date;
  std::optional<std::string> url;
  std::optional<std::string> doi;
  std::optional<std::string> isbn;
  std::optional<std::string> page_range;
  std::optional<std::string> volume;
  std::optional<std::string> issue;
  std::optional<std::string> source_type;
  std::optional<std::string> abstract_text;
};

// BibTeX: splits the file into entries (by "@" at brace depth 0 and by the closing brace of
// each entry) and reads each one; records in file order.
std::vector<ImportRecord> parse_bibtex_records(std::string_view text);
std::optional<ImportRecord> parse_bibtex_entry(std::string_view entry);
// Adds a cleaned field (lower-case name; value without surrounding commas and quotes and the
// braces that enclose it whole). The field keeps its LaTeX; the record's texts are read from it
// with `latex_text`.
void insert_bibtex_field(std::map<std::string, std::string>& fields, std::string_view name, std::string_view value);

// A BibTeX value as text: the common accent commands ("\'a", "{\'\i}", "\c{c}", ...) as
// the accented letters, letters named by commands ("\ss", "\o", ...), escaped specials
// ("\&") as themselves, and protective braces dropped. Other commands stay as written.
std::string latex_text(std::string_view value);

// RIS: two-letter tags, "ER" ends a record; the last record needs no "ER".
using RisFields = std::map<std::string, std::vector<std::string>>;
std::vector<ImportRecord> parse_ris_records(std::string_view text);
std::optional<ImportRecord> ris_fields_to_record(const RisFields& fields);
std::optional<std::string> first_field(const RisFields& fields, std::initializer_list<std::string_view> tags);

// CSL-JSON: an array of items or one item; fails only with the JSON reader's text.
Result<std::vector<ImportRecord>> parse_csl_json_records(std::string_view text);
ImportRecord csl_value_to_record(const json::Value& value);
// A number's text or a trimmed non-blank string; none for anything else.
std::optional<std::string> value_to_string(const json::Value& value);
// The first date-parts entry joined with "-".
std::optional<std::string> csl_date(const json::Value* value);

// Up to four words of the title, ASCII letters and digits in lower case, joined with "_";
// "source_" plus eight hexadecimal digits when nothing is left.
std::string citation_key_from_title(std::string_view title);

}  // namespace voz::research

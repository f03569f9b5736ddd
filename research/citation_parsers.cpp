/*
 * Reads BibTeX, RIS and CSL-JSON text into ImportRecord values with one common set of fields. Each
 * format has a splitting step and a mapping step: BibTeX is cut where braces balance, RIS lines
 * are gathered by tag until a record ends, and JSON is taken element by element. BibTeX values are
 * stored stripped of their delimiters and turned from LaTeX into plain text only when the record
 * is filled, so the raw JSON beside it keeps the commands. Malformed JSON is reported as an error,
 * while the two text readers skip what they cannot use.
 */
#include "research/citation_parsers.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "project/names.hpp"
#include "core/text_util.hpp"

namespace voz::research {

namespace txt = core::txt;

namespace {

// Strips every repetition of the character from both ends, not just one. The result is a view into
// the same text and lives no longer than it.
std::string_view trim_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

// None means that the key is missing. The value is copied, so the result does not depend on the
// map.
std::optional<std::string> field(const std::map<std::string, std::string>& fields, const char* name) {
  auto it = fields.find(name);
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

// ---- LaTeX in BibTeX values ---------------------------------------------------------

// The combining mark an accent command puts on its letter.
std::string_view accent_mark(std::string_view command) {
  // Keys are command names without their backslash. The marks are combining characters, which in
  // Unicode follow the letter they sit on, so the caller has to append the letter first.
  static const std::pair<std::string_view, std::string_view> marks[] = {
      {"'", "\u0301"}, {"`", "\u0300"}, {"^", "\u0302"}, {"\"", "\u0308"}, {"~", "\u0303"},
      {"=", "\u0304"}, {".", "\u0307"}, {"c", "\u0327"}, {"v", "\u030C"}, {"u", "\u0306"},
      {"H", "\u030B"}, {"k", "\u0328"}, {"r", "\u030A"}, {"d", "\u0323"}, {"b", "\u0331"},
  };
  for (const auto& [name, mark] : marks)
    if (name == command) return mark;
  // An empty view stands for "not an accent"; callers test it with empty().
  return {};
}

// The letters LaTeX names by a command of their own.
std::string_view letter_command(std::string_view command) {
  static const std::pair<std::string_view, std::string_view> letters[] = {
      {"i", "\u0131"}, {"j", "\u0237"}, {"ss", "\u00DF"}, {"o", "\u00F8"}, {"O", "\u00D8"},
      {"ae", "\u00E6"}, {"AE", "\u00C6"}, {"oe", "\u0153"}, {"OE", "\u0152"}, {"aa", "\u00E5"},
      {"AA", "\u00C5"}, {"l", "\u0142"}, {"L", "\u0141"},
  };
  for (const auto& [name, letter] : letters)
    if (name == command) return letter;
  return {};
}

// Compares plain ranges instead of asking the locale, so the bytes of a multi-byte UTF-8 character
// are never taken for letters.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The letter an accent command stands over, from `i`: "a", "{a}", "\i" or "{\i}". Advances `i`
// past it; none when there is no letter there.
std::optional<std::string> accent_argument(std::string_view s, std::size_t& i) {
  // Works on a copy of the position. `i` moves only on success, so after a failure the caller can
  // read the same characters in another way.
  std::size_t j = i;
  const bool grouped = j < s.size() && s[j] == '{';
  if (grouped) ++j;
  std::string letter;
  // The character after "\i" or "\j" must not be a letter, or the start of a longer command such
  // as "\item" would be taken for a dotless i.
  if (j + 1 < s.size() && s[j] == '\\' && (s[j + 1] == 'i' || s[j + 1] == 'j') &&
      !(j + 2 < s.size() && ascii_letter(s[j + 2]))) {
    letter = s[j + 1];  // the dotless letter takes the accent as the plain one
    j += 2;
    while (j < s.size() && s[j] == ' ' && grouped) ++j;
  } else {
    if (j >= s.size() || !ascii_letter(s[j])) return std::nullopt;
    letter = s[j];
    ++j;
  }
  if (grouped) {
    // A group must hold exactly one letter: "{a}" is accepted, "{ab}" is not, because the mark
    // would have no single letter to sit on.
    if (j >= s.size() || s[j] != '}') return std::nullopt;
    ++j;
  }
  i = j;
  return letter;
}

}  // namespace

std::string latex_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Set once a combining mark has been written. Text without one skips the composing step at the
  // end and comes back just as it was built.
  bool marked = false;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '{' || c == '}') {  // braces only protect letters from restyling
      ++i;
      continue;
    }
    // Ordinary characters are copied, and so is a backslash that ends the text, since no command
    // can follow it. Past this test s[i + 1] exists.
    if (c != '\\' || i + 1 >= s.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    const char d = s[i + 1];
    if (ascii_letter(d)) {
      std::size_t end = i + 1;
      while (end < s.size() && ascii_letter(s[end])) ++end;
      // The name is the longest run of letters, so "\ss" is looked up as "ss" and never as a
      // shorter command followed by a letter.
      const std::string_view name = s.substr(i + 1, end - i - 1);
      std::size_t after = end;
      while (after < s.size() && s[after] == ' ') ++after;  // spaces after a command word are its own
      // Only one-letter words can be accents here. "\c{c}" gives "c" and the cedilla mark; if no
      // letter follows, control falls through to the named letters and then to the unknown
      // commands.
      if (const std::string_view mark = name.size() == 1 ? accent_mark(name) : std::string_view{}; !mark.empty()) {
        std::size_t j = after;
        if (auto letter = accent_argument(s, j)) {
          out += *letter;
          out += mark;
          marked = true;
          i = j;
          continue;
        }
      }
      if (const std::string_view letter = letter_command(name); !letter.empty()) {
        out += letter;
        i = after;
        continue;
      }
      // a command this reader does not know: its argument's text ("\emph{x}" reads "x"), or the
      // command as written when it has none
      if (end >= s.size() || s[end] != '{') out.append(s.substr(i, end - i));
      // Resumes right after the name, not after the spaces, so an unknown command keeps the space
      // that follows it. An argument's braces are dropped by the next turns of the loop.
      i = end;
      continue;
    }
    // Accents named by a punctuation sign need no space or braces: M\"uller gives "u" and the
    // diaeresis, composed into "ü" at the end.
    if (const std::string_view mark = accent_mark(std::string_view(&d, 1)); !mark.empty()) {
      std::size_t j = i + 2;
      auto letter = accent_argument(s, j);
      // a diaeresis sits on a vowel: before anything else "\"" is a quotation mark written
      // inside a quoted value
      if (d == '"' && (!letter || std::string_view("aeiouyAEIOUY").find((*letter)[0]) == std::string_view::npos)) {
        out.push_back('"');
        i += 2;
        continue;
      }
      if (letter) {
        out += *letter;
        out += mark;
        marked = true;
        i = j;
        continue;
      }
    }
    // An escaped sign loses its backslash, so "\&" reads "&". This is also how a brace gets into
    // the result, as bare ones are dropped above.
    if (std::string_view("&%$#_{}").find(d) != std::string_view::npos) {
      out.push_back(d);
      i += 2;
      continue;
    }
    out.push_back(c);  // a backslash before anything else is text
    ++i;
  }
  // Composing goes through UTF-16, where ill-formed bytes would be replaced by U+FFFD. Text that
  // is not valid UTF-8 is therefore returned as built.
  if (!marked || !txt::is_valid_utf8(out)) return out;
  // the letters and their marks as the composed characters
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it must not be deleted. If ICU fails here or below, the
  // letters with their separate marks are returned, which is still valid text.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return out;
  const icu::UnicodeString composed = nfc->normalize(icu::UnicodeString::fromUTF8(out), status);
  if (U_FAILURE(status)) return out;
  std::string result;
  composed.toUTF8String(result);
  return result;
}

namespace {

// The names of an author or editor field: split at " and " outside braces (braces keep a
// name such as "{Barnes and Noble}" whole), each then read as text.
std::vector<std::string> split_names(const std::optional<std::string>& value) {
  std::vector<std::string> out;
  if (!value) return out;
  const std::string_view v = *value;
  auto add = [&](std::string_view part) {
    std::string name = latex_text(part);
    // The view points into the local `name`, so the string is copied into the list before that
    // goes away. Parts that are blank after conversion add no name.
    if (const std::string_view t = txt::trim(name); !t.empty()) out.emplace_back(t);
  };
  long long depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '\\') {
      ++i;  // an escaped brace does not count
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      // Held at zero so that a stray closing brace cannot push the depth below it and stop all
      // later splits.
      depth = std::max(0LL, depth - 1);
    } else if (depth == 0 && v.substr(i, 5) == " and ") {
      // In "Ann and Bo" the match is at 3: the name is the bytes 0 to 2, `start` becomes 8, and
      // `i` goes to 7 so that the loop's own step brings it to 8.
      add(v.substr(start, i - start));
      start = i + 5;
      i += 4;
    }
  }
  add(v.substr(start));
  return out;
}

// Expects the type in lower case, as parse_bibtex_entry passes it. Types not named here, such as
// "phdthesis", become "other".
std::string bibtex_source_type(const std::string& type) {
  if (type == "book" || type == "inbook" || type == "booklet") return "book";
  if (type == "article" || type == "conference" || type == "proceedings" || type == "inproceedings") return "article";
  if (type == "misc" || type == "online") return "website";
  return "other";
}

std::string ris_source_type(const std::optional<std::string>& type) {
  if (!type) return "other";
  // Upper-cases a copy, ASCII letters only, so that "jour" and "JOUR" compare alike below. A
  // lower-case letter lies 32 above its capital: "j" is 106 and "J" is 74.
  const std::string t = [&] {
    std::string s = *type;
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
  }();
  if (t == "WEB" || t == "ELEC") return "website";
  if (t == "IMG") return "image";
  if (t == "BOOK") return "book";
  if (t == "JOUR" || t == "CONF" || t == "CHAP" || t == "JFULL") return "article";
  if (t == "VIDEO") return "video";
  return "other";
}

// The comparison is exact, with no change of case, and a type outside these lists becomes "other".
std::string csl_source_type(const std::string& type) {
  if (type == "book" || type == "chapter") return "book";
  if (type == "video" || type == "motion_picture") return "video";
  if (type == "image" || type == "graphic") return "image";
  if (type == "article" || type == "article-journal" || type == "article-magazine" || type == "article-newspaper" ||
      type == "paper-conference")
    return "article";
  if (type == "webpage" || type == "post-weblog") return "website";
  if (type == "interview") return "interview";
  return "other";
}

// True when byte `i` of `s` starts a character (or is the end).
bool char_boundary(std::string_view s, std::size_t i) {
  // The end of the text counts as a boundary, a position past it does not. Inside the text, UTF-8
  // continuation bytes have the form 10xxxxxx, which the mask picks out.
  if (i >= s.size()) return i == s.size();
  return (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// Null both for a missing key and for a value that is not an object, so callers can look up keys
// in any JSON value without testing its type. The pointer leads into `v` and is good only while
// `v` lives unchanged.
const json::Value* member(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<std::string> member_text(const json::Value& v, const char* key) {
  const json::Value* m = member(v, key);
  return m ? value_to_string(*m) : std::nullopt;
}

// "V of first, else V of second", the second consulted only when the first key is missing.
std::optional<std::string> member_text_or(const json::Value& v, const char* first, const char* second) {
  if (member(v, first)) return member_text(v, first);
  return member_text(v, second);
}

std::vector<std::string> csl_names(const json::Value& v, const char* key) {
  std::vector<std::string> out;
  const json::Value* list = member(v, key);
  if (!list || !list->is_array()) return out;
  for (const auto& person : *list) {
    // A literal name is used whole and wins over the parts, which suits organisations that have no
    // given or family name.
    const json::Value* literal = member(person, "literal");
    if (literal && literal->is_string()) {
      out.emplace_back(txt::trim(literal->get_ref<const std::string&>()));
      continue;
    }
    std::string name;
    // The order of this list is the order in the result: given "Ann" and family "Lee" become "Ann
    // Lee". A missing or blank part leaves no extra space.
    for (const char* part : {"given", "family"}) {
      const json::Value* p = member(person, part);
      if (!p || !p->is_string()) continue;
      const std::string_view t = txt::trim(p->get_ref<const std::string&>());
      if (t.empty()) continue;
      if (!name.empty()) name.push_back(' ');
      name.append(t);
    }
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

// ---- BibTeX ------------------------------------------------------------------

std::vector<ImportRecord> parse_bibtex_records(std::string_view text) {
  std::vector<ImportRecord> out;
  std::string buffer;
  long long depth = 0;
  auto flush = [&] {
    if (!buffer.empty())
      if (auto r = parse_bibtex_entry(buffer)) out.push_back(std::move(*r));
    buffer.clear();
  };
  for (char c : text) {
    if (c == '@') {
      // the buffer, once started, begins with "@", so it is blank only when empty
      if (depth == 0 && !buffer.empty()) flush();
      // Added at any depth. Inside braces the sign is text, as in an e-mail address, while outside
      // it starts a new buffer after the flush above.
      buffer.push_back('@');
      continue;
    }
    // Nothing is gathered before the first "@", so comments and loose text between entries are
    // ignored.
    if (!buffer.empty()) buffer.push_back(c);
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
      // The entry is complete when its outer brace closes. In "@book{k, title={A}}" the depth runs
      // 1, 2, 1, 0, and the flush comes at the last brace.
      if (depth <= 0 && !buffer.empty()) {
        flush();
        depth = 0;
      }
    }
  }
  // An entry cut off by the end of the text is still handed on, since parse_bibtex_entry can do
  // without the closing brace.
  flush();
  return out;
}

namespace {

// Where the brace group opening at `open` closes; npos when it does not.
std::size_t group_end(std::string_view v, std::size_t open) {
  long long depth = 0;
  for (std::size_t i = open; i < v.size(); ++i) {
    if (v[i] == '\\') {
      ++i;
    } else if (v[i] == '{') {
      ++depth;
    } else if (v[i] == '}' && --depth == 0) {
      // The count goes down only for a closing brace, because && stops before the decrement for
      // any other character.
      return i;
    }
  }
  return std::string_view::npos;
}

// The value without the braces that enclose it whole: only a pair that matches, so that
// "{{\'A}tica}" keeps the group of its first letter. Braces left unmatched at either end (a
// value cut short) are dropped.
std::string_view without_enclosing_braces(std::string_view v) {
  while (v.size() >= 2 && v.front() == '{' && group_end(v, 0) == v.size() - 1) v = txt::trim(v.substr(1, v.size() - 2));
  if (!v.empty() && v.front() == '{' && group_end(v, 0) == std::string_view::npos)
    v = txt::trim(trim_char(v, '{'));
  // Counts what is left over once whole pairs are gone. A negative depth gives the number of
  // surplus closing braces, and only that many are cut: "a {b}}" counts to -1 and becomes "a {b}".
  long long depth = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\') ++i;
    else if (v[i] == '{') ++depth;
    else if (v[i] == '}') --depth;
  }
  while (depth < 0 && !v.empty() && v.back() == '}') {
    v.remove_suffix(1);
    ++depth;
  }
  return txt::trim(v);
}

// A field as the reader shows it: LaTeX accents as letters, protective braces dropped.
std::optional<std::string> text_field(const std::map<std::string, std::string>& fields, const char* name) {
  auto v = field(fields, name);
  if (!v) return v;
  std::string text = latex_text(*v);
  const std::string_view t = txt::trim(text);
  // A value can turn blank only through conversion: "{} {}" is stored as written, but reads as a
  // single space and therefore counts as missing.
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

void insert_bibtex_field(std::map<std::string, std::string>& fields, std::string_view name, std::string_view value) {
  // Lower-cased because the lookups in parse_bibtex_entry use lower-case names, so "Title" and
  // "TITLE" both arrive as "title".
  const std::string key = txt::ascii_lower(txt::trim(name));
  if (key.empty()) return;
  std::string_view v = txt::trim(value);
  // The layers come off from the outside in: "{Deep Sea}" in quotes with a comma behind it loses
  // the comma, then the quotes, then the braces. In another order the outer sign would shield the
  // inner ones.
  v = txt::trim(trim_char(v, ','));
  v = trim_char(v, '"');
  v = without_enclosing_braces(v);
  // An empty value is never stored, so it cannot wipe out an earlier one. Of several filled values
  // for one name, the last wins.
  if (v.empty()) return;
  fields.insert_or_assign(key, std::string(v));
}

std::optional<ImportRecord> parse_bibtex_entry(std::string_view entry) {
  const std::string_view e = txt::trim(entry);
  if (e.empty() || e.front() != '@') return std::nullopt;
  const std::size_t open = e.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  // `open` is at least 1 here because the text starts with "@", so the length cannot wrap around.
  // The trim lets "@Book {" read as "book".
  const std::string type = txt::ascii_lower(txt::trim(e.substr(1, open - 1)));
  std::string_view body = e.substr(open + 1);
  const std::size_t close = body.rfind('}');
  if (close != std::string_view::npos) body = body.substr(0, close);
  const std::size_t comma = body.find(',');
  // Without a comma there is a key at most and no fields, so the entry gives no record.
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string key(txt::trim(body.substr(0, comma)));

  std::map<std::string, std::string> fields;
  std::string name, value;
  // The loop has two states: it gathers a name up to "=", then a value up to a comma that lies
  // outside both braces and quotes.
  bool in_value = false, quoted = false;
  long long depth = 0;
  const std::string_view fields_text = body.substr(comma + 1);
  for (std::size_t i = 0; i < fields_text.size(); ++i) {
    const char c = fields_text[i];
    if (!in_value) {
      if (c == ',') continue;
      if (c == '=') {
        in_value = true;
        continue;
      }
      name.push_back(c);
      continue;
    }
    // A quote inside braces ({\"O}) or escaped with a backslash is a letter of the text, not
    // the end of a quoted value.
    if (c == '"' && depth < 1 && !(i > 0 && fields_text[i - 1] == '\\')) {
      quoted = !quoted;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    } else if (c == ',' && depth < 1 && !quoted) {
      // In "title = {A, B}, year = 2001" the first comma is at depth 1 and stays in the value,
      // while the second is at depth 0 and ends the field.
      insert_bibtex_field(fields, name, value);
      name.clear();
      value.clear();
      in_value = false;
      continue;
    }
    // Quotes and braces go into the value with the rest; insert_bibtex_field takes off those that
    // enclose it.
    value.push_back(c);
  }
  // The last field often has no comma after it and is stored here. If there was one, the name is
  // blank and the call does nothing.
  insert_bibtex_field(fields, name, value);

  ImportRecord r;
  r.citation_key = key;
  r.authors = split_names(field(fields, "author"));
  r.editors = split_names(field(fields, "editor"));
  r.title = text_field(fields, "title");
  r.container_title = text_field(fields, "journal");
  // The journal is preferred, and the book title is consulted only when the journal gave no text.
  if (!r.container_title) r.container_title = text_field(fields, "booktitle");
  r.publisher = text_field(fields, "publisher");
  r.issued_date = text_field(fields, "year");
  // addresses are taken as written
  r.url = field(fields, "url");
  r.doi = field(fields, "doi");
  r.isbn = text_field(fields, "isbn");
  r.page_range = text_field(fields, "pages");
  r.volume = text_field(fields, "volume");
  r.issue = text_field(fields, "number");
  r.source_type = bibtex_source_type(type);

  json::Value raw = json::Value::object();
  json::Value raw_fields = json::Value::object();
  // These are the stored values before latex_text, so accents are still LaTeX commands here even
  // though the record's title has them as letters.
  for (const auto& [k, v] : fields) raw_fields[k] = v;
  raw["citationKey"] = key;
  raw["fields"] = std::move(raw_fields);
  raw["format"] = "bibtex";
  raw["type"] = type;
  r.raw_json = json::to_compact(raw);
  return r;
}

// ---- RIS -----------------------------------------------------------------------

namespace {

// "TY  - JOUR": a two-character tag, then two spaces and a hyphen.
bool is_ris_tag_line(std::string_view line) {
  // The length test comes first, so the fixed positions read after it exist.
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return line.size() >= 5 && !blank(line[0]) && !blank(line[1]) && line.substr(2, 3) == "  -";
}

}  // namespace

std::vector<ImportRecord> parse_ris_records(std::string_view text) {
  std::vector<ImportRecord> out;
  RisFields fields;
  // Points at the value a continuation line would extend, inside a vector held by `fields`. It has
  // to be dropped whenever `fields` is cleared, as finish does, or it would dangle.
  std::string* last_value = nullptr;
  auto finish = [&] {
    if (auto r = ris_fields_to_record(fields)) out.push_back(std::move(*r));
    fields.clear();
    last_value = nullptr;
  };
  std::size_t pos = 0;
  // A last line without a newline is still read, because the position goes to size + 1 only after
  // it, which ends the loop. Text that ends in a newline gives one more empty line, skipped below.
  while (pos <= text.size()) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (txt::trim(line).empty()) continue;
    // Tested ahead of the tag form, so a bare "ER" without its hyphen closes the record too.
    if (line.size() >= 2 && line.substr(0, 2) == "ER") {
      finish();
      continue;
    }
    // A line that does not open with a tag ("XX  -") carries on the value before it, as
    // programs write long titles and abstracts wrapped over several lines.
    // (an indented tag line stays an ordinary line that adds nothing)
    if (!is_ris_tag_line(line) && !is_ris_tag_line(txt::trim_start(line))) {
      if (last_value && !txt::trim(line).empty()) {
        last_value->push_back(' ');
        last_value->append(txt::trim(line));
      }
      continue;
    }
    // Cleared before the early exits below, so that lines after a tag with no value are not added
    // to the value of an older tag.
    last_value = nullptr;
    if (line.size() < 2 || !char_boundary(line, 2)) continue;
    const std::string tag(txt::trim(line.substr(0, 2)));
    std::string_view value;
    // In "TY  - JOUR" the tag takes bytes 0 and 1, the hyphen is byte 4 and the value starts at
    // byte 6. A shorter line has no value.
    if (line.size() > 6 && char_boundary(line, 6)) value = txt::trim(line.substr(6));
    if (tag.empty() || value.empty()) continue;
    // Repeated tags pile up in file order, so two "AU" lines give two authors.
    last_value = &fields[tag].emplace_back(value);
  }
  // Catches a last record that has no end line. After a proper end `fields` is empty, and
  // ris_fields_to_record then returns none.
  finish();
  return out;
}

std::optional<std::string> first_field(const RisFields& fields, std::initializer_list<std::string_view> tags) {
  // The order of the arguments decides, not the order in the file: with "T1" and "TI" both
  // present, a title asked for as TI, T1 comes from TI.
  for (std::string_view tag : tags) {
    auto it = fields.find(std::string(tag));
    if (it != fields.end() && !it->second.empty()) return it->second.front();
  }
  return std::nullopt;
}

std::optional<ImportRecord> ris_fields_to_record(const RisFields& fields) {
  if (fields.empty()) return std::nullopt;
  ImportRecord r;
  auto all = [&](std::initializer_list<const char*> tags) {
    std::vector<std::string> out;
    for (const char* tag : tags)
      if (auto it = fields.find(tag); it != fields.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
  };
  r.title = first_field(fields, {"TI", "T1", "CT"});
  r.citation_key = first_field(fields, {"ID"});
  // Needs the title, so it has to stay below the line that sets it. With neither an id nor a title
  // the key remains empty.
  if (!r.citation_key && r.title) r.citation_key = citation_key_from_title(*r.title);
  // Unlike first_field this takes the values of both tags, all of "AU" before any of "A1".
  r.authors = all({"AU", "A1"});
  r.editors = all({"ED", "A2"});
  r.container_title = first_field(fields, {"JO", "JF", "T2"});
  r.publisher = first_field(fields, {"PB"});
  r.issued_date = first_field(fields, {"PY", "Y1", "DA"});
  r.accessed_date = first_field(fields, {"Y2"});
  r.url = first_field(fields, {"UR"});
  r.doi = first_field(fields, {"DO"});
  r.isbn = first_field(fields, {"SN"});
  r.page_range = first_field(fields, {"SP"});
  if (!r.page_range) r.page_range = first_field(fields, {"EP"});
  r.volume = first_field(fields, {"VL"});
  r.issue = first_field(fields, {"IS"});
  r.abstract_text = first_field(fields, {"AB", "N2"});
  r.source_type = ris_source_type(first_field(fields, {"TY"}));

  json::Value raw_fields = json::Value::object();
  for (const auto& [tag, values] : fields) {
    json::Value arr = json::Value::array();
    // Every tag is kept with all its values, including those that no field of the record uses.
    for (const auto& v : values) arr.push_back(v);
    raw_fields[tag] = std::move(arr);
  }
  json::Value raw = json::Value::object();
  raw["fields"] = std::move(raw_fields);
  raw["format"] = "ris";
  r.raw_json = json::to_compact(raw);
  return r;
}

// ---- CSL-JSON --------------------------------------------------------------------

Result<std::vector<ImportRecord>> parse_csl_json_records(std::string_view text) {
  auto doc = json::parse(text);
  // A text that does not parse yields the error alone, with no partial list.
  if (!doc) return err(doc.error());
  std::vector<ImportRecord> out;
  if (doc->is_array()) {
    out.reserve(doc->size());
    for (const auto& element : *doc) out.push_back(csl_value_to_record(element));
  } else {
    // A single object is accepted as a list of one.
    out.push_back(csl_value_to_record(*doc));
  }
  return out;
}

std::optional<std::string> value_to_string(const json::Value& value) {
  // Unsigned numbers are taken first, as those above the signed 64-bit range would not survive the
  // conversion in the next line.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) {
    std::string s;
    json::write_f64(s, value.get<double>());
    return s;
  }
  if (value.is_string()) {
    const std::string_view t = txt::trim(value.get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  // Null, booleans, arrays and objects have no text form here, so a field holding one counts as
  // missing.
  return std::nullopt;
}

std::optional<std::string> csl_date(const json::Value* value) {
  if (!value) return std::nullopt;
  const json::Value* parts = member(*value, "date-parts");
  // The value is a list of dates, each itself a list of parts. The empty test has to precede
  // front(), and only the first date is used, so the end of a range is left out.
  if (!parts || !parts->is_array() || parts->empty() || !parts->front().is_array()) return std::nullopt;
  std::string out;
  bool any = false;
  for (const auto& part : parts->front()) {
    auto s = value_to_string(part);
    if (!s) continue;
    // Depends on what was written, not on the index, so a skipped part leaves no stray hyphen:
    // 2019, 5, 3 gives "2019-5-3" and 2019, null, 3 gives "2019-3".
    if (any) out.push_back('-');
    out += *s;
    any = true;
  }
  if (!any) return std::nullopt;
  return out;
}

ImportRecord csl_value_to_record(const json::Value& value) {
  ImportRecord r;
  r.title = member_text(value, "title");
  r.citation_key = member_text(value, "id");
  if (!r.citation_key) r.citation_key = member_text(value, "citation-key");
  if (!r.citation_key && r.title) r.citation_key = citation_key_from_title(*r.title);
  r.authors = csl_names(value, "author");
  r.editors = csl_names(value, "editor");
  r.container_title = member_text(value, "container-title");
  r.publisher = member_text(value, "publisher");
  r.issued_date = csl_date(member(value, "issued"));
  r.accessed_date = csl_date(member(value, "accessed"));
  r.url = member_text_or(value, "URL", "url");
  r.doi = member_text_or(value, "DOI", "doi");
  r.isbn = member_text_or(value, "ISBN", "isbn");
  r.page_range = member_text(value, "page");
  r.volume = member_text(value, "volume");
  r.issue = member_text(value, "issue");
  r.abstract_text = member_text(value, "abstract");
  if (auto type = member_text(value, "type")) r.source_type = csl_source_type(*type);
  // The whole element is kept, with the keys that no field above takes.
  r.raw_json = json::to_compact(value);
  return r;
}

std::string citation_key_from_title(std::string_view title) {
  std::string key;
  int words = 0;
  std::size_t i = 0;
  while (i < title.size() && words < 4) {
    // skip white space, then take one word
    std::size_t start = i;
    char32_t cp = txt::next_code_point(title, i);
    if (txt::is_white_space(cp)) continue;
    std::string word;
    // Starts again from the first character, which was read above only to test it for white space.
    std::size_t j = start;
    while (j < title.size()) {
      std::size_t k = j;
      cp = txt::next_code_point(title, k);
      if (txt::is_white_space(cp)) break;
      if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) word.push_back(static_cast<char>(cp));
      // Capitals are lowered by adding 32, so "A" (65) becomes "a" (97). Characters other than
      // ASCII letters and digits are left out: "Café" gives "caf".
      if (cp >= 'A' && cp <= 'Z') word.push_back(static_cast<char>(cp + 32));
      // Moves on only past characters of the word, so the next round begins at the white space
      // that ended it.
      j = k;
    }
    i = j;
    // Counted even when nothing of the word is usable. "The Art & Craft of War" stops after
    // "Craft", with "&" as its third word, and gives "the_art_craft".
    ++words;
    if (word.empty()) continue;
    if (!key.empty()) key.push_back('_');
    key += word;
  }
  if (!key.empty()) return key;
  // Reached when the words read hold no ASCII letter or digit, as in a title written in Cyrillic.
  // The key is random, so the same title gets a different one on each call.
  return "source_" + project::new_uuid_v4().substr(0, 8);
}

}  // namespace voz::research

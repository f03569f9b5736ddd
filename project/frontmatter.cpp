/*
 * Turns the leading key/value block of a Markdown text into ordered entries and writes such lines
 * back. Reading goes from the opening size through the view parser to a flat entry list, where a
 * YAML list has become one comma-joined string that the array getter splits again. Patching works
 * on the original text instead of on parsed entries, so untouched bytes are copied through. The
 * writers pass keys and values through single_line or yaml_scalar, because one line break inside a
 * value would start a new entry. Nothing is kept between calls.
 */
#include "project/frontmatter.hpp"
#include "core/text_util.hpp"

#include <algorithm>

namespace voz::project {

namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

// Quotes need not pair up, and every leading and trailing one goes: `"it's"` gives `it's`, and
// `""` gives an empty text. Escapes inside are left as they are.
std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && is_quote(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_quote(s.back())) s.remove_suffix(1);
  return s;
}

// Lines split at line feeds, a carriage return before a line feed dropped; a final line
// feed does not open an empty last line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      std::string_view last = text.substr(start);
      if (!last.empty() && last.back() == '\r') last.remove_suffix(1);
      out.push_back(last);
      break;
    }
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

}  // namespace

std::string single_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // Steps over the line feed of a CR LF pair, so "a\r\nb" becomes "a b" with one space, not
      // two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back(' ');
    } else if (c == '\n') {
      out.push_back(' ');
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\x85') {  // NEL
      ++i;
      out.push_back(' ');
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {  // LS, PS
      // These separators take three bytes in UTF-8. The loop's own step passes the first and this
      // passes the other two, so no stray bytes stay behind the space.
      i += 2;
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::size_t frontmatter_opening_size(std::string_view text) {
  if (text.substr(0, 4) == "---\n") return 4;
  if (text.substr(0, 5) == "---\r\n") return 5;
  return 0;
}

// Returns views into `text` for the body but owned strings for the entries, so the caller must
// keep the text alive as long as it uses `body`. A block that never closes is treated like no
// block: no entries, and the whole text as body.
FrontmatterView parse_frontmatter_view(std::string_view text) {
  FrontmatterView fm;
  fm.body = text;
  const std::size_t open = frontmatter_opening_size(text);
  if (open == 0) return fm;
  const std::size_t close = text.find("\n---", open);
  if (close == std::string_view::npos) return fm;
  std::string_view block = txt::trim(text.substr(open, close - open));
  // Skips the line feed and the three dashes. In "---\nid: 7\n---\n\nHi" the block opens at 4 and
  // closes at 9, so the rest starts at 13; dropping the line ends in front leaves "Hi".
  std::string_view body = text.substr(close + 4);
  while (!body.empty() && (body.front() == '\r' || body.front() == '\n')) body.remove_prefix(1);
  fm.body = body;

  // The key whose value came up empty and which may still collect "- " items from the lines below
  // it. It is unset while no list is open.
  std::optional<std::string> open_list;
  for (std::string_view line : split_lines(block)) {
    std::string_view stripped = txt::trim_start(line);
    if (stripped.size() >= 2 && stripped.substr(0, 2) == "- " && open_list) {
      std::string_view item = strip_quotes(txt::trim(stripped.substr(2)));
      for (auto& e : fm.entries) {
        if (e.key == *open_list) {
          // Joins items with a comma, the separator that frontmatter_array_value splits at:
          // `tags:` followed by `- a` and `- b` is stored as "a, b".
          if (!e.value.empty()) e.value += ", ";
          e.value += item;
          break;
        }
      }
      continue;
    }
    // Only the first colon separates, so `time: 10:30` keeps "10:30" as its value.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      // A line without a colon, a blank one included, ends the list, so later items are no longer
      // added to it.
      open_list.reset();
      continue;
    }
    std::string key(txt::trim(line.substr(0, colon)));
    std::string value(strip_quotes(txt::trim(line.substr(colon + 1))));
    // An empty flow list is stored as an empty value, which frontmatter_value then reports as
    // missing. Both forms open a list for the lines that follow.
    if (value.empty() || value == "[]") {
      fm.entries.push_back({key, ""});
      open_list = key;
    } else {
      fm.entries.push_back({std::move(key), std::move(value)});
      open_list.reset();
    }
  }
  return fm;
}

Frontmatter parse_frontmatter(std::string_view text) {
  FrontmatterView view = parse_frontmatter_view(text);
  return Frontmatter{std::move(view.entries), std::string(view.body)};
}

// Entries with an empty value are passed over, so `id:` followed by a second `id: 7` gives "7".
std::optional<std::string> frontmatter_value(const FrontmatterEntries& entries, std::string_view key) {
  for (const auto& e : entries)
    if (e.key == key && !e.value.empty()) return e.value;
  return std::nullopt;
}

// Brackets, blanks and quotes are peeled off and empty pieces dropped: `[a, "b", ]` gives a and b.
// A missing or empty value gives an empty list.
std::vector<std::string> frontmatter_array_value(const FrontmatterEntries& entries, std::string_view key) {
  std::vector<std::string> out;
  auto v = frontmatter_value(entries, key);
  if (!v) return out;
  std::string_view s = txt::trim(*v);
  while (!s.empty() && s.front() == '[') s.remove_prefix(1);
  while (!s.empty() && s.back() == ']') s.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = s.find(',', start);
    std::string_view piece = s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    piece = strip_quotes(txt::trim(piece));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

bool frontmatter_bool_value(const FrontmatterEntries& entries, std::string_view key) {
  auto v = frontmatter_value(entries, key);
  return v && v->size() == 4 && txt::ascii_iequals(*v, "true");
}

// Cuts the text into spans, finds the closing line, then replaces the first matching line or
// inserts before the closing one. The result is built from slices of the original, which is how
// all other bytes survive.
std::string patch_frontmatter_scalar(std::string_view text, std::string_view key, std::string_view value) {
  // Each line as [start, content end) with its line end up to `next`; a carriage return
  // before the line feed is not content.
  struct Span {
    std::size_t start, end, next;
  };
  std::vector<Span> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back({start, end, next});
    start = next;
  }
  auto content = [&](const Span& l) { return text.substr(l.start, l.end - l.start); };
  if (lines.empty() || content(lines[0]) != "---") return std::string(text);
  std::size_t close = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (txt::trim(content(lines[i])) == "---") {
      close = i;
      break;
    }
  }
  if (close == 0) return std::string(text);
  const std::string k = single_line(key);
  const std::string new_line = k + ": " + single_line(value);
  // The colon belongs to the comparison, so patching `id` does not hit a line such as `idea: x`.
  const std::string prefix = k + ":";
  std::string out;
  out.reserve(text.size() + new_line.size() + 2);
  for (std::size_t i = 1; i < close; ++i) {
    if (txt::trim_start(content(lines[i])).starts_with(prefix)) {
      out.append(text.substr(0, lines[i].start));
      out.append(new_line);
      // Copying resumes at the content's end, not at the next line, so the replaced line keeps its
      // own line end.
      out.append(text.substr(lines[i].end));
      return out;
    }
  }
  const std::string_view eol = text.substr(lines[0].end, lines[0].next - lines[0].end);
  out.append(text.substr(0, lines[close].start));
  out.append(new_line);
  out.append(eol.empty() ? std::string_view("\n") : eol);
  out.append(text.substr(lines[close].start));
  return out;
}

// A text that opens a block goes to the patcher even if the block never closes, and then comes
// back unchanged. Otherwise "Hi" with id 7 becomes "---\nid: 7\n---\n\nHi".
std::string patch_frontmatter_scalar_or_create(std::string_view text, std::string_view key, std::string_view value) {
  if (frontmatter_opening_size(text) != 0) return patch_frontmatter_scalar(text, key, value);
  const std::size_t nl = text.find('\n');
  const std::string_view eol = nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
  std::string out = "---";
  out.append(eol);
  out += single_line(key) + ": " + single_line(value);
  out.append(eol);
  out += "---";
  out.append(eol);
  out.append(eol);
  out.append(text);
  return out;
}

void upsert_frontmatter_line(std::vector<std::string>& lines, std::string_view key, std::string_view value) {
  const std::string k = single_line(key);
  const std::string new_line = k + ": " + single_line(value);
  for (auto& line : lines) {
    const std::size_t colon = line.find(':');
    // Compares the whole trimmed name before the first colon, so `id` matches an indented `id:`
    // line but not `idea:`.
    if (colon != std::string::npos && txt::trim(std::string_view(line).substr(0, colon)) == k) {
      line = new_line;
      return;
    }
  }
  lines.push_back(new_line);
}

// Trimming follows the line break replacement, so breaks at either end vanish. `Part 1: "Go"`
// holds a colon and becomes `"Part 1: \"Go\""`, while `Part 1` stays bare.
std::string yaml_scalar(std::string_view text) {
  const std::string one = single_line(text);
  std::string_view t = txt::trim(one);
  if (t.empty()) return {};
  if (t.find(':') == std::string_view::npos && t.find('#') == std::string_view::npos) return std::string(t);
  std::string out = "\"";
  for (char c : t) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else
      out.push_back(c);
  }
  out.push_back('"');
  return out;
}

void append_yaml_array(std::vector<std::string>& lines, std::string_view key, const std::vector<std::string>& items) {
  // Views into `items`, which must stay unchanged until the lines are written. Blank items go
  // first, so a list of only blanks is written as `key: []`.
  std::vector<std::string_view> kept;
  for (const auto& i : items) {
    std::string_view t = txt::trim(i);
    if (!t.empty()) kept.push_back(t);
  }
  const std::string k = single_line(key);
  if (kept.empty()) {
    lines.push_back(k + ": []");
    return;
  }
  lines.push_back(k + ":");
  for (auto i : kept) lines.push_back("  - " + yaml_scalar(i));
}

// Recurses into objects, one indent level per depth: key `x` with {"b":1,"a":{"c":true}} at indent
// 0 gives `x:`, `  a:`, `    c: true`, `  b: 1`.
void append_yaml_json_value(std::vector<std::string>& lines, std::string_view key, const json::Value& value,
                            std::size_t indent) {
  const std::string pad(indent * 2, ' ');
  const std::string k = single_line(key);
  using T = json::Value::value_t;
  switch (value.type()) {
    case T::null:
      lines.push_back(pad + k + ":");
      return;
    case T::boolean:
      lines.push_back(pad + k + ": " + (value.get<bool>() ? "true" : "false"));
      return;
    case T::number_integer:
    case T::number_unsigned:
    case T::number_float:
      lines.push_back(pad + k + ": " + json::to_compact(value));
      return;
    case T::string:
      lines.push_back(pad + k + ": " + yaml_scalar(value.get_ref<const std::string&>()));
      return;
    case T::array: {
      if (value.empty()) {
        lines.push_back(pad + k + ": []");
        return;
      }
      lines.push_back(pad + k + ":");
      for (const auto& el : value) {
        // An item always takes one line: an object or array inside an array is not expanded but
        // written as compact JSON through yaml_scalar, which quotes it when it holds a colon.
        std::string item;
        if (el.is_boolean())
          item = el.get<bool>() ? "true" : "false";
        else if (el.is_number())
          item = json::to_compact(el);
        else if (el.is_string())
          item = yaml_scalar(el.get_ref<const std::string&>());
        else
          item = yaml_scalar(json::to_compact(el));
        lines.push_back(pad + "  - " + item);
      }
      return;
    }
    case T::object: {
      lines.push_back(pad + k + ":");
      std::vector<std::string> names;
      for (auto it = value.begin(); it != value.end(); ++it) names.push_back(it.key());
      // Sorting the names makes the output independent of the order in which the JSON object
      // yields its members.
      std::sort(names.begin(), names.end());
      for (const auto& n : names) append_yaml_json_value(lines, n, value.at(n), indent + 1);
      return;
    }
    default:
      lines.push_back(pad + k + ":");
      return;
  }
}

// Indentation of inner lines survives, since only line ends are trimmed: "\na  \r\n b \n" becomes
// "a\n b". The final trim also removes blank lines at both ends.
std::string clean_multiline(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    s.push_back(text[i]);
  }
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = s.find('\n', start);
    std::string_view line = std::string_view(s).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    out += txt::trim_end(line);
    if (nl == std::string::npos) break;
    out.push_back('\n');
    start = nl + 1;
  }
  return std::string(txt::trim(out));
}

}  // namespace voz::project

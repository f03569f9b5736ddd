/*
 * Holds the word lists and the normalizing rules that research requests pass through before they
 * are stored, plus the JSON form in which items are handed out. Most functions are pure text
 * transforms; normalized_collection_id alone reads the database. Words are normalized first and
 * then compared, and the normalized form is what gets returned for storage. Optional texts follow
 * one convention: blank input becomes none.
 */
#include "research/vocabulary.hpp"

#include <algorithm>

#include "core/sqlite.hpp"
#include "core/text_util.hpp"
#include "research/database.hpp"

namespace voz::research {

namespace txt = core::txt;

// Entries must be spelled with underscores, because checked_word turns hyphens into underscores
// before it searches; an entry containing a hyphen could never match. Their order does not matter.
const Vocabulary kItemKinds{{"idea", "quote", "source", "excerpt", "canon_note", "collection", "general_note",
                             "quote_excerpt", "research_note"},
                            "Unsupported research item kind."};
const Vocabulary kStatuses{{"draft", "active", "archived", "needs_review"}, "Unsupported research status."};
const Vocabulary kSourceTypes{
    {"pdf", "book", "video", "image", "other", "article", "website", "interview", "archive_item"},
    "Unsupported research source type."};
const Vocabulary kLinkTargetTypes{
    {"act", "book", "part", "note", "scene", "series", "chapter", "location", "character", "codex_entry"},
    "Unsupported research link target type."};
const Vocabulary kRelationshipTypes{
    {"related", "informs", "supports", "appears_in", "contradicts", "inspiration_for", "continuity_rule"},
    "Unsupported research link relationship type."};
const Vocabulary kNoteTypes{{"general", "todo", "usage", "summary", "question", "continuity", "ai_generated"},
                            "Unsupported research note type."};

// Trims and unifies hyphens but keeps case: " canon-note " is accepted as "canon_note", while
// "Canon_Note" is refused. The error is the list's fixed text and does not repeat the word.
Result<std::string> checked_word(std::string_view text, const Vocabulary& vocabulary) {
  std::string word = normalize_kind(text);
  if (std::find(vocabulary.values.begin(), vocabulary.values.end(), word) == vocabulary.values.end())
    return err(std::string(vocabulary.refusal));
  return word;
}

// Never fails: whatever is not exactly "series" or "global" after trimming, including an empty
// text or "Global", becomes "book".
std::string normalize_scope_type(std::string_view text) {
  const std::string_view t = txt::trim(text);
  if (t == "series" || t == "global") return std::string(t);
  return "book";
}

// Judges the normalized type, so a misspelled scope counts as a book and is refused when it comes
// without an id.
Status validate_scope(std::string_view scope_type, const std::optional<std::string>& scope_id) {
  if (normalize_scope_type(scope_type) == "global") return ok_status();
  if (!scope_id || is_blank(*scope_id)) return err("Book and series research scopes require a scope id.");
  return ok_status();
}

std::string normalize_kind(std::string_view text) {
  std::string out(txt::trim(text));
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

std::optional<std::string> optional_trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = txt::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Drops spaces and hyphens anywhere in the text and lowers A to Z by adding 32, as in 'A' (65) to
// 'a' (97). Other bytes pass unchanged, which keeps UTF-8 sequences whole.
std::string normalize_identifier_str(std::string_view text) {
  std::string out;
  for (char c : txt::trim(text)) {
    if (c == ' ' || c == '-') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return out;
}

// Shortens a text to at most 360 code points, with each run of white space reduced to one space.
// The dots of a cut text come on top of the limit, so the result can reach 363 characters. Text
// that is empty or all white space gives none.
std::optional<std::string> compact_excerpt(std::string_view text) {
  constexpr std::size_t kLimit = 360;
  std::string out;
  std::size_t chars = 0;
  bool pending_space = false;
  bool truncated = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    // Moves i past the code point; start to i are then its original bytes, copied below as a unit
    // so that a cut never splits a character.
    const char32_t cp = txt::next_code_point(text, i);
    if (txt::is_white_space(cp)) {
      // A space is only noted here and written once a visible character follows. Leading white
      // space is dropped, and trailing white space after exactly 360 characters does not count as
      // a cut.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      if (chars == kLimit) {
        truncated = true;
        break;
      }
      out.push_back(' ');
      ++chars;
      pending_space = false;
    }
    // Checked again because the space may have taken the last place: with 359 characters and a
    // pending space, the space is the 360th and the next letter is cut, leaving a space before the
    // dots.
    if (chars == kLimit) {
      truncated = true;
      break;
    }
    out.append(text.substr(start, i - start));
    ++chars;
  }
  if (out.empty()) return std::nullopt;
  if (truncated) out += "...";
  return out;
}

// Returns a view into the caller's text, which must stay alive while the result is used. Repeated
// signs go too: "@@smith" gives "smith".
std::string_view strip_leading_at(std::string_view key) {
  while (!key.empty() && key.front() == '@') key.remove_prefix(1);
  return key;
}

bool is_blank(std::string_view text) { return txt::trim(text).empty(); }

// Trims entries, drops blank ones and removes repeats regardless of case, keeping the first
// spelling and the order: "Sea", " sea ", "Fog" gives "Sea", "Fog". The linear search suits short
// lists such as tags and authors.
std::vector<std::string> clean_list(const std::optional<std::vector<std::string>>& list) {
  std::vector<std::string> kept;
  std::vector<std::string> folded;
  if (!list) return kept;
  for (const auto& entry : *list) {
    std::string item(txt::trim(entry));
    if (item.empty()) continue;
    std::string key = txt::ascii_lower(item);
    if (std::find(folded.begin(), folded.end(), key) != folded.end()) continue;
    folded.push_back(std::move(key));
    kept.push_back(std::move(item));
  }
  return kept;
}

std::string json_text_list(const std::vector<std::string>& list) {
  json::Value arr = json::Value::array();
  for (const auto& s : list) arr.push_back(s);
  return json::to_compact(arr);
}

std::vector<std::string> parse_text_list(const std::optional<std::string>& json_text) {
  std::vector<std::string> out;
  if (!json_text) return out;
  auto doc = json::parse(*json_text);
  if (!doc || !doc->is_array()) return out;
  for (const auto& v : *doc) {
    // One entry that is not a string discards the whole list: ["a", 1] gives an empty list, not
    // "a". Absent, unparsable or non-array text also reads as empty, without an error.
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

// No collection is a success with an empty value. The checks that need only the request come
// first, then the stored row is read; saving calls this inside its transaction so that the answer
// still holds when the item is written.
Result<std::optional<std::string>> normalized_collection_id(const std::optional<std::string>& collection_id,
                                                            std::string_view item_id, std::string_view item_kind,
                                                            SQLite::Database& db) {
  if (!collection_id || is_blank(*collection_id)) return std::optional<std::string>{};
  const std::string c(txt::trim(*collection_id));
  if (normalize_kind(item_kind) == "collection") return err("A collection cannot be inside another collection in v1.");
  if (c == item_id) return err("A research item cannot be inside itself.");
  return core::sqlite_try([&]() -> Result<std::optional<std::string>> {
    // An archived collection is treated as nonexistent, so saving an item again fails if the
    // request still names a collection archived in the meantime.
    SQLite::Statement q(db, "SELECT kind FROM research_items WHERE id = ?1 AND status <> 'archived'");
    q.bind(1, c);
    if (!q.executeStep()) return err("Choose an existing collection.");
    if (normalize_kind(q.getColumn(0).getString()) != "collection")
      return err("Research items can only be placed inside a collection.");
    return std::optional<std::string>(c);
  });
}

// Absent optional values are written as null instead of being left out, so the set of members is
// the same for each item.
json::Value compact_research_item(const records::ResearchItemSummary& item) {
  auto opt = [](const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); };
  json::Value tags = json::Value::array();
  for (const auto& t : item.tags) tags.push_back(t);
  json::Value o = json::Value::object();
  o["id"] = item.id;
  o["scopeType"] = item.scopeType;
  o["scopeId"] = opt(item.scopeId);
  o["title"] = item.title;
  o["kind"] = item.kind;
  o["collectionId"] = opt(item.collectionId);
  o["sourceType"] = opt(item.sourceType);
  o["summary"] = opt(item.summary);
  o["body"] = opt(item.body);
  o["bodyExcerpt"] = opt(item.bodyExcerpt);
  o["tags"] = std::move(tags);
  o["status"] = item.status;
  o["citationKey"] = opt(item.citationKey);
  o["linkCount"] = item.linkCount;
  o["attachmentCount"] = item.attachmentCount;
  return o;
}

json::Value compact_research_items(const std::vector<records::ResearchItemSummary>& items) {
  // Starts as an explicit array, so no items gives [] and not null.
  json::Value arr = json::Value::array();
  for (const auto& item : items) arr.push_back(compact_research_item(item));
  return arr;
}

}  // namespace voz::research

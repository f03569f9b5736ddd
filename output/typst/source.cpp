/*
 * Writes a whole book as one Typst source text from the layout settings and the manuscript units.
 * Page set-up, helper definitions, title page and contents come first, because the units after
 * them use those helpers and rules. Each unit then adds its heading or scene break, and its
 * Markdown body goes through embed rewriting, a split into image lines and text blocks, and an
 * inline writer built on cmark. Book text is passed as quoted string literals, so a `#` or `$` in
 * a manuscript is not read as Typst code. A missing image or unreadable layout data becomes a
 * visible notice, and the book goes on.
 */
#include "output/typst/source.hpp"

#include <cmark-gfm.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>

#include "notes/image_layouts.hpp"
#include "output/layout/settings.hpp"
#include "project/book_files.hpp"
#include "project/chapter_titles.hpp"
#include "project/unit_types.hpp"
#include "project/markdown.hpp"
#include "project/paths.hpp"
#include "core/text_util.hpp"

namespace voz::output {

namespace fs = std::filesystem;
namespace txt = core::txt;
using json::Value;

namespace {

// Opens two content brackets, the block's and the bold text's; whoever appends to it must close
// the bold text with "]" and the block with a last "]", or the rest of the book falls inside the
// notice.
constexpr std::string_view kNoticeOpen =
    "#block(stroke: 0.8pt + rgb(\"#B85C5C\"), fill: rgb(\"#F8E7E4\"), inset: 8pt, radius: 2pt)[#text(fill: "
    "rgb(\"#8D2F2F\"), weight: \"bold\")[";

// ---- settings as the generator reads them ----------------------------------

const Value* setting(const Value& s, std::string_view section, std::string_view key) {
  // An empty `section` looks the key up at the top level. The answer points into `s` and is null
  // for a missing key or a section that is not an object, which flag and text_setting turn into
  // false and an empty text.
  if (!s.is_object()) return nullptr;
  const Value* scope = &s;
  if (!section.empty()) {
    auto it = s.find(std::string(section));
    if (it == s.end() || !it->is_object()) return nullptr;
    scope = &*it;
  }
  auto it = scope->find(std::string(key));
  return it == scope->end() ? nullptr : &*it;
}
bool flag(const Value& s, std::string_view section, std::string_view key) {
  const Value* v = setting(s, section, key);
  return v && v->is_boolean() && v->get<bool>();
}
std::string text_setting(const Value& s, std::string_view section, std::string_view key) {
  const Value* v = setting(s, section, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}
double number(const Value& s, std::string_view section, std::string_view key) {
  return read_layout_number(s, section, key);
}

// The shortest decimal text of a number, without ".0" on whole numbers.
std::string shortest(double v) {
  std::string out;
  json::write_f64(out, v);
  if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
  return out;
}

std::string three_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  // The zeros are stripped back to the point at most, so whole digits survive: 10 becomes
  // "10.000", "10." and then "10"; 0.125 stays as it is.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

// The answer is spliced in after `numbering: ` in a `#set page(...)` call, which lets it carry
// further arguments such as a header or footer. Both outside styles put the number right on odd
// pages and left on even ones, judged by the physical page and not by the restarted counter. A
// style not named here gives a centred number at the foot.
std::string page_numbering(const Value& s) {
  if (!flag(s, "pageNumbers", "enabled")) return "none";
  const std::string style = text_setting(s, "pageNumbers", "style");
  if (style == "none") return "none";
  const std::string outside =
      " context if calc.odd(here().page()) { align(right)[#counter(page).display(\"1\")] } else { "
      "align(left)[#counter(page).display(\"1\")] }";
  if (style == "top-outside") return "\"1\", header:" + outside;
  if (style == "bottom-outside") return "\"1\", footer:" + outside;
  return "\"1\", number-align: center + bottom";
}

// ---- images ------------------------------------------------------------------

// Every regular file named `name` below `folder`, hidden folders and node_modules pruned,
// links not followed, in path order.
std::vector<fs::path> named_files_below(const fs::path& folder, std::string_view name) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  const Status walked =
      project::walk_files(folder, -1, project::skip_walk_entry_name, [&](const project::WalkEntry& e) {
        if (e.kind == project::WalkEntryKind::File && e.name == name) out.emplace_back(std::string(e.path));
        return ok_status();
      });
  if (!walked) out.clear();
  std::stable_sort(out.begin(), out.end());
  return out;
}

// Compares whole path components, so "/a/book2" is not below "/a/book"; the root itself counts as
// below. Both paths must be canonical, since ".." and links are not resolved here.
bool lies_below(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *r != *p) return false;
  return true;
}

// The image file a reference of the document at `unit_path` names, inside the project.
std::optional<fs::path> locate_image(const fs::path& project_root, std::string_view unit_path, const std::string& ref) {
  if (ref.empty() || project::is_remote_asset_ref(ref)) return std::nullopt;
  std::error_code ec;
  const fs::path root = fs::canonical(project_root, ec);
  if (ec) return std::nullopt;
  if (!project::safe_relative_path(unit_path, "Document path") || !project::safe_relative_path(ref, "Image path"))
    return std::nullopt;
  const fs::path ref_path(ref);
  const std::string file_name = ref_path.filename().native();
  if (!txt::is_valid_utf8(file_name)) return std::nullopt;
  const fs::path document_folder = fs::path(std::string(unit_path)).parent_path();
  // For "img/a.png" in "text/one.md" the order is text/img/a.png, img/a.png, then files named
  // a.png under assets/images, then 00-metadata/a.png. The first that passes the checks below
  // wins.
  std::vector<fs::path> candidates{root / document_folder / ref_path, root / ref_path};
  if (!file_name.empty()) {
    for (auto& p : named_files_below(root / "assets/images", file_name)) candidates.push_back(std::move(p));
    candidates.push_back(root / "00-metadata" / file_name);
  }
  for (const fs::path& c : candidates) {
    if (!fs::is_regular_file(c, ec)) continue;
    // Resolving links first means that a link inside the project leading out of it is passed over
    // and the next candidate tried.
    const fs::path canonical = fs::canonical(c, ec);
    if (ec || !lies_below(root, canonical)) continue;
    // Typst reads "\\" as a folder separator, so a file whose path holds one cannot be named
    // to it; it counts as missing rather than failing the whole book.
    if (canonical.native().find('\\') != std::string::npos) continue;
    return canonical;
  }
  return std::nullopt;
}

std::string missing_image_notice(std::string_view ref, std::string_view caption) {
  std::string name(txt::trim(ref));
  if (name.empty()) name = std::string(txt::trim(caption));
  if (name.empty()) name = "unknown image asset";
  const std::string quoted = typst_string(name);
  std::string out(kNoticeOpen);
  out += "Missing image asset: #vozododer-text(" + quoted +
         ")]#linebreak()#text(fill: rgb(\"#8D2F2F\"), size: 8pt)"
         "[Expected in project assets: #vozododer-text(" +
         quoted + ")]]";
  return out;
}

// Holds references and views, so it must not outlive the unit, its layouts or the project path;
// compile_book_preview_typst builds one per unit.
struct UnitContext {
  const fs::path& project_root;
  std::string_view unit_path;
  const std::vector<records::ImageLayout>& layouts;
};

std::string image_typst(const UnitContext& ctx, std::string_view alt_text, std::string_view target) {
  std::string alt(txt::trim(alt_text));
  std::optional<ManuscriptImageSize> size;
  // A size is looked for after the last bar; if that part is no size, the bar and what follows
  // stay in the alt text.
  if (const auto bar = alt_text.rfind('|'); bar != std::string_view::npos) {
    if ((size = parse_manuscript_image_size(alt_text.substr(bar + 1))))
      alt = std::string(txt::trim(alt_text.substr(0, bar)));
  }
  // A backslash separates folders in a reference, as "/" does, before anything is looked up.
  const auto slashed = [](std::string ref) {
    for (char& c : ref)
      if (c == '\\') c = '/';
    return ref;
  };
  const std::string ref = slashed(project::clean_asset_ref(target));
  const records::ImageLayout* layout = nullptr;
  for (const auto& l : ctx.layouts)
    if (slashed(project::clean_asset_ref(l.imageSrc)) == ref) {
      layout = &l;
      break;
    }
  // A matching layout decides the caption alone: one without a caption prints none, and the alt
  // text is not used.
  const std::string caption = layout ? layout->caption.value_or("") : alt;
  const std::string alignment =
      layout && (layout->alignment == "left" || layout->alignment == "right") ? layout->alignment : "center";

  const auto found = locate_image(ctx.project_root, ctx.unit_path, ref);
  if (!found) {
    const std::string notice = missing_image_notice(ref, caption);
    return layout ? "#align(" + alignment + ")[" + notice + "]" : notice;
  }
  std::error_code ec;
  fs::path root = fs::canonical(ctx.project_root, ec);
  if (ec) root = ctx.project_root;
  const fs::path relative = found->lexically_relative(root);
  // Typst resolves an image path from the file that holds it, so "../../.." fits a source written
  // three folders below the project root: "assets/images/a.png" becomes
  // "../../../assets/images/a.png".
  std::string image_path = relative.empty() ? found->native() : (fs::path("../../..") / relative).native();
  for (char& c : image_path)
    if (c == '\\') c = '/';
  std::string expr = "image(" + typst_string(image_path);
  if (layout) {
    // With a layout the image fills its block and the block below carries the percentage, so a
    // size in the alt text has no effect.
    expr += ", width: 100%";
  } else if (size) {
    if (auto w = typst_image_dimension(size->width)) {
      expr += ", width: " + *w;
      if (size->height)
        if (auto h = typst_image_dimension(*size->height)) expr += ", height: " + *h + ", fit: \"contain\"";
    }
  }
  expr += ")";
  if (layout) {
    const std::int64_t w = layout->widthPercent;
    // Four widths are accepted; a stored 50 is printed at 100.
    const std::int64_t percent = (w == 35 || w == 60 || w == 80 || w == 100) ? w : 100;
    std::string caption_block;
    if (!txt::trim(caption).empty())
      caption_block = "#v(0.25em)\n#align(center)[#vozododer-text(" + typst_string(caption) + ")]";
    return "#block(width: 100%)[#align(" + alignment + ")[#block(width: " + std::to_string(percent) + "%)[#" + expr +
           "\n" + caption_block + "]]]";
  }
  if (!txt::trim(caption).empty())
    return "#figure(" + expr + ", caption: [#vozododer-text(" + typst_string(caption) + ")])";
  return "#figure(" + expr + ")";
}

// ---- bodies ------------------------------------------------------------------

// "![[target|rest]]" embeds rewritten as Markdown images.
std::string convert_wiki_embeds(std::string_view body) {
  // "![[map.png|The map]]" becomes "![The map](map.png)", so convert_body has a single image form
  // to deal with.
  std::string out;
  out.reserve(body.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = body.find("![[", pos);
    if (open == std::string_view::npos) break;
    out.append(body.substr(pos, open - pos));
    const std::size_t close = body.find("]]", open + 3);
    // Without a closing "]]" nothing after this point can be an embed, so the rest is copied
    // unchanged.
    if (close == std::string_view::npos) {
      out.append(body.substr(open));
      return out;
    }
    const std::string_view inner = body.substr(open + 3, close - open - 3);
    const std::size_t bar = inner.find('|');
    const std::string_view name = bar == std::string_view::npos ? inner : inner.substr(0, bar);
    const std::string_view rest = bar == std::string_view::npos ? std::string_view{} : inner.substr(bar + 1);
    const std::string target = project::clean_asset_ref(name);
    if (target.empty()) {
      out += "![[";
      out.append(inner);
      out += "]]";
    } else {
      const auto size = parse_manuscript_image_size(rest);
      std::string alt;
      if (!size && !txt::trim(rest).empty()) {
        alt = std::string(txt::trim(rest));
      } else {
        std::string_view last = target;
        if (auto slash = target.rfind('/'); slash != std::string::npos)
          last = std::string_view(target).substr(slash + 1);
        alt = txt::trim(last).empty() ? target : std::string(last);
        // A Markdown image has no place of its own for a size, so it is tied to the file name by a
        // bar, and image_typst splits it off again at the last bar.
        if (size) alt += "|" + size->spec;
      }
      std::string escaped;
      for (char c : alt) {
        if (c == '[' || c == ']') escaped.push_back('\\');
        escaped.push_back(c);
      }
      out += "![" + escaped + "](" + target + ")";
    }
    pos = close + 2;
  }
  out.append(body.substr(pos));
  return out;
}

// Splits the body into lines, gathers them in `pending` until a blank line or an image line, and
// hands each group to push_markdown_typst_block. `pending` holds views into `converted`, which
// must therefore stay alive and unchanged until the last flush.
void convert_body(std::string& out, const UnitContext& ctx, std::string_view body, bool drop_cap) {
  const std::string converted = convert_wiki_embeds(body);
  std::string_view text = converted;
  std::vector<std::string_view> pending;
  auto flush = [&] {
    // The drop cap stays due until a paragraph or list has been written, so a heading or an image
    // at the chapter's start does not use it up.
    if (push_markdown_typst_block(out, pending, drop_cap)) drop_cap = false;
    pending.clear();
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = txt::trim(line);
    std::size_t mid = std::string_view::npos, close = std::string_view::npos;
    // An image must open its line to be placed as a figure; further along a line it stays in the
    // paragraph, where the inline writer prints its alt text.
    if (trimmed.starts_with("![")) {
      mid = trimmed.find("](", 2);
      if (mid != std::string_view::npos) close = trimmed.find(')', mid + 2);
    }
    if (close != std::string_view::npos) {
      const std::string_view alt = trimmed.substr(2, mid - 2);
      const std::string_view target = trimmed.substr(mid + 2, close - mid - 2);
      const std::string_view tail = txt::trim(trimmed.substr(close + 1));
      flush();
      out += image_typst(ctx, alt, target);
      out += "\n\n";
      // the text after the image opens the next paragraph (a view into `converted`)
      if (!tail.empty()) pending.push_back(tail);
    } else if (!trimmed.empty()) {
      pending.push_back(line);
    } else {
      flush();
    }
    if (last) break;
    start = end + 1;
  }
  flush();
}

}  // namespace

// ---- value writers -------------------------------------------------------------

std::string typst_length(std::string_view unit, double value) {
  // Units other than mm, cm and pt become inches: ("mm", 6.35) gives "6.35mm", ("in", 6) gives
  // "6in".
  const std::string_view u = (unit == "mm" || unit == "cm" || unit == "pt") ? unit : std::string_view("in");
  return three_decimals(value) + std::string(u);
}

std::string typst_par_leading(double line_height) {
  // Typst's leading is the gap between lines and not their whole distance, so one line's height is
  // taken off: 1.5 gives "0.5". Values below 1 give "0". The caller adds the em.
  const double v = line_height - 1;
  return three_decimals(v > 0 ? v : 0);
}

std::string typst_string(std::string_view text) {
  // control characters have no glyph, and Typst would print their JSON escapes as written
  std::string kept;
  kept.reserve(text.size());
  // The cast matters where char is signed: the bytes of a UTF-8 letter outside ASCII would be
  // negative there and be dropped as control characters.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\r' || c == '\t') kept.push_back(c);
  std::string out;
  json::write_string(out, kept);
  return out;
}

std::string typst_font_family(std::string_view text) {
  // A list of families keeps its first one: `"Garamond", serif` gives Garamond, and a blank first
  // entry falls back to Times New Roman.
  std::string_view first = text.substr(0, text.find(','));
  std::string family(txt::trim(first));
  if (family.empty()) family = "Times New Roman";
  std::size_t b = 0, e = family.size();
  while (b < e && family[b] == '"') ++b;
  while (e > b && family[e - 1] == '"') --e;
  return family.substr(b, e - b);
}

std::optional<std::string> typst_image_dimension(std::string_view dimension) {
  std::string_view number;
  std::string unit;
  // Pixels are taken as points one to one, "300px" giving "300pt"; the other units pass through,
  // and a size without a known unit gives none.
  if (dimension.ends_with("px")) {
    number = txt::trim(dimension.substr(0, dimension.size() - 2));
    unit = "pt";
  } else {
    for (std::string_view u : {"%", "in", "mm", "cm", "pt"})
      if (dimension.ends_with(u)) {
        number = dimension.substr(0, dimension.size() - u.size());
        unit = std::string(u);
        break;
      }
    if (unit.empty()) return std::nullopt;
  }
  // Typst reads "3.in" as a field access on 3: such a size is left off
  if (number.empty() || number.back() == '.') return std::nullopt;
  return std::string(number) + unit;
}

namespace {

// ---- inline Markdown ---------------------------------------------------------

// Writes the inline content below `node`: runs of text as strings, emphasis and strong
// emphasis as Typst's own functions over strings, a hard break as a line break. Links and
// inline images give their text; code spans and raw HTML are printed as written.
class InlineWriter {
 public:
  explicit InlineWriter(std::string& out) : out_(out) {}
  // Text still gathered is written when the writer is destroyed, so the string it writes to must
  // outlive it and is complete only after that.
  ~InlineWriter() { flush(); }

  void children(cmark_node* node) {
    for (cmark_node* c = cmark_node_first_child(node); c; c = cmark_node_next(c)) {
      switch (cmark_node_get_type(c)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
          // Neighbouring runs gather in `text_` and come out as one call; flush must run before
          // anything else is written to `out_`, or the order of the words would change.
          if (const char* literal = cmark_node_get_literal(c)) text_ += literal;
          break;
        case CMARK_NODE_SOFTBREAK:
          text_.push_back(' ');
          break;
        case CMARK_NODE_LINEBREAK:
          flush();
          out_ += "#linebreak()";
          break;
        case CMARK_NODE_EMPH:
          styled(c, "emph");
          break;
        case CMARK_NODE_STRONG:
          styled(c, "strong");
          break;
        default:
          children(c);
      }
    }
  }

  void flush() {
    if (text_.empty()) return;
    out_ += "#vozododer-text(" + typst_string(text_) + ")";
    text_.clear();
  }

 private:
  // `#emph("words")` for plain words, `#emph[...]` around anything else.
  void styled(cmark_node* node, const char* function) {
    flush();
    std::string inner;
    std::string plain;
    {
      InlineWriter writer(inner);
      writer.children(node);
      // An empty `inner` means that nothing but plain text was met; it is taken out and cleared
      // before the destructor runs, which would otherwise write it into `inner`. For `*a **b***`
      // the strong part has already flushed, so the bracket form is used:
      // `#emph[#vozododer-text("a ")#strong("b")]`.
      if (inner.empty()) {
        plain = std::move(writer.text_);
        writer.text_.clear();
      }
    }
    if (inner.empty() && plain.empty()) return;
    out_ += std::string("#") + function;
    out_ += inner.empty() ? "(" + typst_string(plain) + ")" : "[" + inner + "]";
  }

  std::string& out_;
  std::string text_;
};

// Characters that may open Markdown inline syntax; text without any is printed as it stands.
constexpr std::string_view kInlineMarks = "*_\\`[]<>&!";

}  // namespace

std::string markdown_inline_typst(std::string_view text) {
  if (text.find_first_of(kInlineMarks) == std::string_view::npos)
    return text.empty() ? std::string() : "#vozododer-text(" + typst_string(text) + ")";
  using Document = std::unique_ptr<cmark_node, decltype(&cmark_node_free)>;
  const Document doc(cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT), &cmark_node_free);
  cmark_node* first = doc ? cmark_node_first_child(doc.get()) : nullptr;
  // one line of a paragraph read as Markdown of its own could open another block (an ordered
  // list, a rule, a link definition): such a line is printed as written
  if (!first || cmark_node_get_type(first) != CMARK_NODE_PARAGRAPH || cmark_node_next(first))
    return "#vozododer-text(" + typst_string(text) + ")";
  std::string out;
  {
    InlineWriter writer(out);
    writer.children(first);
  }
  return out;
}

// Answers true when a paragraph or list was written, false for a heading or an empty block;
// convert_body uses that to decide whether the drop cap is still due.
bool push_markdown_typst_block(std::string& out, const std::vector<std::string_view>& lines, bool drop_cap) {
  if (lines.empty()) return false;
  if (lines.size() == 1) {
    const std::string_view l = txt::trim_start(lines[0]);
    std::size_t hashes = 0;
    while (hashes < l.size() && l[hashes] == '#') ++hashes;
    // One to six marks and a space make a heading, so "#tag" stays a paragraph. Level 4 is the
    // deepest written, and `outlined: false` keeps body headings out of the contents: "##### Note
    // ##" becomes a level 4 heading "Note".
    if (hashes >= 1 && hashes <= 6 && hashes < l.size() && l[hashes] == ' ') {
      std::string_view heading = txt::trim(l.substr(hashes));
      while (!heading.empty() && heading.back() == '#') heading.remove_suffix(1);
      heading = txt::trim(heading);
      out += "#heading(level: " + std::to_string(std::min<std::size_t>(hashes, 4)) + ", outlined: false)[" +
             markdown_inline_typst(heading) + "]\n\n";
      return false;
    }
  }
  // The block's text, line by line: a bullet ("- " or "* ") opens an item of its own, a quote
  // marker ("> ") is dropped, and any other line carries on the text before it.
  struct Row {
    bool item;
    std::string text;
  };
  // The lines "Bring:", "- rope", "and hooks", "- lamp" give three rows: the plain text "Bring:"
  // and the items "rope and hooks" and "lamp". They are printed as one paragraph followed by a
  // list of two.
  std::vector<Row> rows;
  for (std::string_view raw : lines) {
    const std::string_view l = txt::trim(raw);
    if (l.starts_with("- ") || l.starts_with("* ")) {
      rows.push_back({true, std::string(txt::trim(l.substr(2)))});
      continue;
    }
    const std::string_view piece = l.starts_with("> ") ? txt::trim(l.substr(2)) : l;
    if (piece.empty()) continue;
    if (rows.empty()) {
      rows.push_back({false, std::string(piece)});
    } else {
      if (!rows.back().text.empty()) rows.back().text.push_back(' ');
      rows.back().text += piece;
    }
  }
  std::erase_if(rows, [](const Row& r) { return r.text.empty(); });
  if (rows.empty()) return false;
  std::size_t next = 0;
  // Other lines join the row before them, so at most the first row can be plain text; the rows
  // after it are list items.
  if (!rows[0].item) {
    out += drop_cap ? "#dropcap(height: 3, gap: 2pt)[" : "#par[";
    out += markdown_inline_typst(rows[0].text);
    out += "]\n\n";
    next = 1;
  }
  if (next < rows.size()) {
    // each item on a line of its own
    out += "#list(";
    for (std::size_t i = next; i < rows.size(); ++i) {
      if (i > next) out += ", ";
      out += "[" + markdown_inline_typst(rows[i].text) + "]";
    }
    out += ")\n\n";
  }
  return true;
}

// Builds the text in the order Typst must meet it: set rules and `#let` helpers hold from where
// they stand onward, and the front matter comes before page numbering is switched on. Texts that
// the units share, such as the chapter break and the scene break, are worked out once before the
// loop.
std::string compile_book_preview_typst(const fs::path& project_root, const Value& s,
                                       const std::vector<BookPreviewUnit>& units, std::string_view title,
                                       std::string_view author, const ImageLayoutLookup& layouts) {
  std::string out;
  out.reserve(4096 + units.size() * 2048);
  const TrimSize trim = trim_size(s);
  const std::string margin_unit = text_setting(s, "margins", "unit");
  const bool drop_caps = flag(s, "chapters", "dropCapFirstParagraph");

  out += "// Generated by Vozododer. Edit manuscript Markdown or layout settings instead.\n";
  out += "#set document(title: " + typst_string(title) + ", author: " + typst_string(author) + ")\n";
  out += "#set page(width: " + typst_length(trim.unit, trim.width) +
         ", height: " + typst_length(trim.unit, trim.height) +
         ", margin: (top: " + typst_length(margin_unit, number(s, "margins", "top")) +
         ", bottom: " + typst_length(margin_unit, number(s, "margins", "bottom")) +
         ", inside: " + typst_length(margin_unit, number(s, "margins", "inside")) +
         ", outside: " + typst_length(margin_unit, number(s, "margins", "outside")) + "), numbering: none)\n";
  out += "#set text(font: " + typst_string(typst_font_family(text_setting(s, "typography", "bodyFontFamily"))) +
         ", size: " + shortest(number(s, "typography", "fontSizePt")) + "pt, fill: rgb(\"#171717\"))\n";
  // With spacing above 0, paragraphs are told apart by the gap and lose their indent: line height
  // 1.5 and 6 points give `leading: 0.5em, spacing: 0.5em + 6pt` and an indent of 0in. Otherwise
  // the spacing equals the leading and the indent setting applies.
  const double spacing = number(s, "typography", "paragraphSpacingPt");
  const std::string leading = typst_par_leading(number(s, "typography", "lineHeight"));
  // Paragraphs stand apart by the space between lines plus the paragraph spacing: with less,
  // a paragraph's first line would be set into the last line of the one before.
  out += "#set par(leading: " + leading + "em, spacing: " + leading + "em" +
         (spacing > 0 ? " + " + typst_length("pt", spacing) : std::string()) +
         ", justify: " + (text_setting(s, "typography", "textAlign") == "justify" ? "true" : "false") +
         ", first-line-indent: " +
         (spacing > 0 ? "0in" : typst_length("in", number(s, "typography", "paragraphIndentIn"))) + ")\n";
  out += "#show heading: set text(font: " +
         typst_string(typst_font_family(text_setting(s, "typography", "headingFontFamily"))) + ")\n";
  // a chapter's number heading keeps its line apart from the title below it
  out += "#show heading.where(level: 1): set block(above: 0pt, below: 0.75em)\n";
  // a figure and its caption stand apart from the text around them
  out += "#show figure: set block(spacing: 1.2em)\n";
  // Imported only under this setting, as Typst has to fetch the package when it is not at hand;
  // `#dropcap` is written further down under the same setting.
  if (drop_caps) out += "#import \"@preview/droplet:0.3.1\": dropcap\n";
  out += "#let vozododer-text(value) = text(value)\n";
  out += "#let vozododer-scene-break(value) = align(center)[#v(1.2em)#text(value)#v(1.2em)]\n\n";

  out += "#align(center + horizon)[\n";
  out += "  #text(size: 24pt, weight: \"bold\")[#vozododer-text(" + typst_string(title) + ")]\n";
  if (!txt::trim(author).empty()) {
    out += "  #v(1em)\n";
    out += "  #text(size: 14pt)[#vozododer-text(" + typst_string(author) + ")]\n";
  }
  out += "]\n#pagebreak()\n\n";

  if (flag(s, "tableOfContents", "enabled")) {
    const std::string toc_leading = typst_par_leading(number(s, "tableOfContents", "lineHeight"));
    // The braces open a code scope, so the set and show rules for the contents end with it and
    // leave the book's text alone.
    out += "#{\n";
    out += "  set text(size: " + shortest(number(s, "tableOfContents", "fontSizePt")) + "pt)\n";
    out += "  set par(leading: " + toc_leading + "em)\n";
    out += "  set outline(indent: 0pt)\n";
    out += "  show outline.entry: it => block(above: 0pt, below: " +
           typst_length("pt", number(s, "tableOfContents", "entrySpacingPt")) +
           ", inset: (left: " + typst_length("pt", number(s, "tableOfContents", "indentPt")) +
           "))[\n    #set par(leading: " + toc_leading +
           "em)\n    #link(it.element.location(), it.indented(it.prefix(), " +
           (flag(s, "tableOfContents", "showPageNumbers") ? "it.inner()" : "it.body()") + "))\n  ]\n";
    out += "  heading(numbering: none, outlined: false)[#vozododer-text(" +
           typst_string(text_setting(s, "tableOfContents", "title")) + ")]\n";
    out += "  v(" + typst_length("pt", number(s, "tableOfContents", "titleSpacingPt")) + ")\n";
    out += "  outline(title: none)\n";
    out += "}\n#pagebreak()\n\n";
  }

  const std::string numbering = page_numbering(s);
  out += "#set page(numbering: " + numbering + ")\n";
  // Starts the count again at 1 for the first unit, so the title page and the contents are not
  // counted.
  if (numbering != "none") out += "#counter(page).update(1)\n\n";

  const std::string chapter_break =
      text_setting(s, "chapters", "startBehavior") == "right-page" ? "#pagebreak(to: \"odd\")\n" : "#pagebreak()\n";
  const std::string before = typst_length("pt", number(s, "chapters", "spacingBeforePt"));
  const std::string after = typst_length("pt", number(s, "chapters", "spacingAfterPt"));
  const std::string include_acts = flag(s, "tableOfContents", "includeActs") ? "true" : "false";
  const std::string include_chapters = flag(s, "tableOfContents", "includeChapters") ? "true" : "false";
  const bool show_title = flag(s, "chapters", "showChapterTitle");
  const bool show_number = flag(s, "chapters", "showChapterNumber");
  const std::string scene_style = text_setting(s, "sceneBreak", "style");
  const std::string custom_text = text_setting(s, "sceneBreak", "customText");
  std::string scene_break;
  // A custom style whose text is blank falls to the "* * *" form, as does a style not named here.
  if (scene_style == "blank-line") {
    scene_break = "#v(1.2em)\n\n";
  } else if (scene_style == "custom" && !txt::trim(custom_text).empty()) {
    scene_break = "#vozododer-scene-break(" + typst_string(custom_text) + ")\n\n";
  } else {
    scene_break = "#vozododer-scene-break(\"* * *\")\n\n";
  }

  const ImageLayoutLookup lookup = layouts ? layouts : notes::image_layout_reader(project_root);

  std::uint64_t chapter_number = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const BookPreviewUnit& unit = units[i];
    const std::string cls = project::manuscript_unit_render_class(unit.unit_type);
    // The front matter already ended with a page break, so the first unit gets none, and scenes
    // run on behind the unit before them.
    if (i > 0 && cls != "scene") out += chapter_break;
    if (cls == "act") {
      out +=
          "#heading(level: 1, outlined: " + include_acts + ")[#vozododer-text(" + typst_string(unit.title) + ")]\n\n";
    } else if (cls == "page") {
      out += "#v(" + before + ")\n";
      out +=
          "#heading(level: 1, outlined: " + include_chapters + ")[#vozododer-text(" + typst_string(unit.title) + ")]\n";
      out += "\n#v(" + after + ")\n\n";
    } else if (cls == "chapter") {
      // Counted before the title setting is looked at, so hidden headings do not shift the number;
      // acts, pages and scenes leave it as it is.
      ++chapter_number;
      if (show_title) {
        out += "#v(" + before + ")\n";
        if (show_number)
          out += "#heading(level: 1, outlined: " + include_chapters + ")[#vozododer-text(" +
                 typst_string("Chapter " + std::to_string(chapter_number)) + ")]\n";
        // The title is set as plain centred text and not as a heading, so the contents list the
        // "Chapter 3" line and not the title; a title that comes back empty is left out.
        const std::string display = project::author_chapter_title(unit.title);
        if (!display.empty())
          out +=
              "#align(center)[#text(size: 16pt, weight: \"bold\")[#vozododer-text(" + typst_string(display) + ")]]\n";
        out += "\n#v(" + after + ")\n\n";
      }
    } else {
      out += scene_break;
    }

    std::vector<records::ImageLayout> unit_layouts;
    auto listed = lookup(unit.path);
    // A failed lookup does not stop the book: `unit_layouts` stays empty, a notice is printed, and
    // images take size and caption from their alt text.
    if (listed) {
      unit_layouts = std::move(listed).value();
    } else {
      out += kNoticeOpen;
      out += "Image layout metadata unavailable]#linebreak()#text(fill: rgb(\"#8D2F2F\"), size: 8pt)[#vozododer-text(" +
             typst_string(unit.path) + "): #vozododer-text(" + typst_string(listed.error()) + ")]]\n\n";
    }
    // Runs after the heading code because it needs the number just given to a chapter; other units
    // pass the number of the last chapter, or 0 before the first.
    const std::string body = project::body_without_generated_heading(unit.body, unit.title, cls, chapter_number);
    const UnitContext ctx{project_root, unit.path, unit_layouts};
    convert_body(out, ctx, body, cls == "chapter" && drop_caps);
    out += "\n";
  }
  return out;
}

}  // namespace voz::output

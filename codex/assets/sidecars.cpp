/*
 * Writes and reads the Markdown files that stand beside generated images and record how they were
 * made. The writers build front matter line by line, add the prompt in a fenced block and hand the
 * text to one shared function that stores it inside the project. The parser takes the same keys
 * and the same fence back, so key names, quoting and fence length have to stay in step on both
 * sides. A table of image looks links ids and labels and fills in values that a sidecar leaves
 * out.
 */
#include "codex/assets/sidecars.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "codex/assets/asset_files.hpp"
#include "project/book_files.hpp"
#include "project/frontmatter.hpp"
#include "core/text_util.hpp"

namespace voz::codex {

namespace txt = core::txt;

namespace {

// One look: the id that is stored, the label that is shown, and the spellings recognised in a
// prompt. The views point at string literals, so they stay valid for the whole run.
struct ImageLook {
  std::string_view id;
  std::string_view label;
  std::array<std::string_view, 3> accepted;  // "Look:" texts after ASCII lower-casing
};

// Accepted spellings must be in lower case, because the label is lowered before the comparison and
// an entry with a capital could not match. Unused places are empty strings, which the search
// skips.
constexpr std::array<ImageLook, 12> kImageLooks = {{
    {"technical-blueprint",
     "Technical / blueprint",
     {"technical / blueprint", "technical/blueprint", "technical blueprint"}},
    {"concept-art", "Concept art", {"concept art", "", ""}},
    {"isometric-diorama", "Isometric / diorama", {"isometric / diorama", "isometric/diorama", "isometric diorama"}},
    {"three-d-render", "3D render", {"3d render", "3d-render", ""}},
    {"anime-inspired", "Anime-inspired", {"anime-inspired", "anime inspired", ""}},
    {"graphic-novel", "Graphic novel", {"graphic novel", "", ""}},
    {"oil-gouache",
     "Oil / gouache painting",
     {"oil / gouache painting", "oil/gouache painting", "oil or gouache painting"}},
    {"watercolor", "Watercolor", {"watercolor", "", ""}},
    {"ink-drawing", "Ink drawing", {"ink drawing", "", ""}},
    {"pencil-sketch", "Pencil sketch", {"pencil sketch", "", ""}},
    {"cinematic-realism", "Cinematic realism", {"cinematic realism", "", ""}},
    {"photorealistic", "Photorealistic", {"photorealistic", "", ""}},
}};

// A double-quoted value: backslashes doubled, quotes escaped, and line breaks and other
// control characters written as escapes, so the value stays on its own line.
std::string quoted_value(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : value) {
    // The unsigned copy matters where char is signed: bytes of UTF-8 text from 0x80 up would
    // otherwise be negative and count as control characters below.
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '\\' || ch == '"') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      // Escaped apart from the general case so that it reads as \r and not as \x0D.
      out += "\\r";
    } else if (c < 0x20 && ch != '\t') {
      // Two hex digits, high half first: byte 0x1B gives 1 and 11, written as \x1B. A tab is let
      // through unchanged.
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

void text_line(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += ": ";
  out += quoted_value(value);
  out += '\n';
}

// The number is written without quotes, unlike the text values.
void number_line(std::string& out, std::string_view key, double value) {
  out += key;
  out += ": ";
  out += plain_decimal_text(value);
  out += '\n';
}

// A fence longer than every run of backticks in the prompt (at least three).
std::string fence_for(std::string_view prompt) {
  // A run ends at the first other character. A prompt with three backticks in a row gives longest
  // 3 and a fence of four; one with none or a single backtick gets the minimum of three.
  std::size_t longest = 0, run = 0;
  for (char c : prompt) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

void prompt_block(std::string& out, std::string_view prompt) {
  const std::string fence = fence_for(prompt);
  out += "\n# Image Prompt\n\n";
  out += fence + "text\n";
  out += prompt;
  // The added line break puts the closing fence on its own line even when the prompt does not end
  // with one; the reader trims it off again.
  out += '\n';
  out += fence + "\n";
}

// Opens the front matter and leaves it open, so that a caller can add lines of its own before
// cover_tail writes the closing "---". Calling cover_tail first or leaving it out would break the
// block.
void cover_head(std::string& out, const CoverImageSidecar& s, std::string_view book_title, std::string_view author_name,
                std::string_view book_path) {
  out += "---\n";
  out += "type: generated_image_prompt\n";
  out += "provider: openai-image\n";
  text_line(out, "model", s.model);
  text_line(out, "requested_image_model", s.requested_model);
  text_line(out, "api_path", s.api_path);
  // The API path is written a second time under this key because the parser reads the generation
  // mode from image_generation_mode and does not look at api_path.
  text_line(out, "image_generation_mode", s.api_path);
  text_line(out, "quality", s.quality);
  text_line(out, "size", s.size);
  text_line(out, "output_format", s.output_format);
  text_line(out, "background", s.background);
  text_line(out, "book_title", book_title);
  text_line(out, "author_name", author_name);
  text_line(out, "book_path", book_path);
}

void cover_tail(std::string& out, const CoverImageSidecar& s, std::string_view purpose) {
  const CoverDimensions& d = s.dimensions;
  number_line(out, "trim_width_in", d.trim_width_in);
  number_line(out, "trim_height_in", d.trim_height_in);
  number_line(out, "spine_width_in", d.spine_width_in);
  number_line(out, "full_cover_width_in", d.full_cover_width_in);
  number_line(out, "full_cover_height_in", d.full_cover_height_in);
  number_line(out, "aspect_ratio_decimal", d.aspect_ratio_decimal);
  text_line(out, "image", s.image_relative_path);
  text_line(out, "provenance_id", s.provenance_id);
  text_line(out, "purpose", purpose);
  text_line(out, "prompt_summary", s.prompt_summary);
  text_line(out, "created_at", s.created_at);
  out += "---\n";
  prompt_block(out, s.prompt);
}

Status write_sidecar(const fs::path& project_root, const fs::path& image_path, const std::string& text) {
  return write_file_inside_project(project_root, generated_image_sidecar_path(image_path), text, "Sidecar path");
}

// The prompt between the first "```text" and its closing fence, trimmed. A fence of three
// backticks ends at the next three backticks; a longer one (a prompt that itself holds
// backticks) at the next line made of that many backticks.
std::optional<std::string> fenced_prompt(std::string_view text) {
  const std::size_t open = text.find("```text");
  if (open == std::string_view::npos) return std::nullopt;
  // The search finds the last three backticks before "text", so the start is moved back over the
  // extra ones. For "````text" at the beginning, open is 1, the start becomes 0 and the length is
  // 1 + 3 - 0 = 4.
  std::size_t fence_start = open;
  while (fence_start > 0 && text[fence_start - 1] == '`') --fence_start;
  const std::size_t fence_len = open + 3 - fence_start;
  std::string_view rest = text.substr(open + 7);
  std::string_view prompt = rest;
  if (fence_len == 3) {
    // Without a closing fence find gives npos and the whole rest is taken as the prompt; the
    // longer fence below behaves the same way.
    prompt = rest.substr(0, rest.find("```"));
  } else {
    const std::string closing = "\n" + std::string(fence_len, '`');
    std::size_t at = 0;
    for (;;) {
      at = rest.find(closing, at);
      if (at == std::string_view::npos) break;
      const std::size_t after = at + closing.size();
      // The fence must end its line. With a fence of four, a line of five backticks also contains
      // the searched text, but the character after it is another backtick, so the search goes on.
      if (after == rest.size() || rest[after] == '\n' || rest[after] == '\r') {
        prompt = rest.substr(0, at);
        break;
      }
      at = after;
    }
  }
  std::string trimmed(txt::trim(prompt));
  // A block holding nothing but white space counts as no prompt, so callers need not tell the two
  // apart.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Goes through the prompt line by line and lets the first line starting with "Look: " decide, even
// if its label is unknown; later ones are not tried. "Look: Oil / gouache painting." loses its
// full stop and gives "oil-gouache".
std::optional<std::string> look_id_from_prompt(std::string_view prompt) {
  std::size_t pos = 0;
  while (pos <= prompt.size()) {
    const std::size_t nl = prompt.find('\n', pos);
    std::string_view line = prompt.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = txt::trim(line);
    if (line.substr(0, 6) == "Look: ") {
      std::string_view label = txt::trim(line.substr(6));
      while (!label.empty() && label.back() == '.') label.remove_suffix(1);
      return image_look_id_for_label(txt::trim(label));
    }
    // The last line has no line break after it, so the loop ends here once that line has been
    // looked at.
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return std::nullopt;
}

}  // namespace

// Fixed notation without a precision gives the shortest digits that read back as the same double,
// with no exponent: 6.125 stays "6.125" and 1e21 becomes a 1 with 21 zeros. The buffer is this
// long because very small or large doubles need over 300 characters in this form.
std::string plain_decimal_text(double value) {
  std::array<char, 400> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  if (res.ec != std::errc()) return "0";
  return std::string(buf.data(), res.ptr);
}

std::string generated_image_sidecar_text(const GeneratedImageSidecar& s) {
  std::string out = "---\n";
  out += "type: generated_image_prompt\n";
  out += "provider: openai-image\n";
  text_line(out, "model", s.model);
  text_line(out, "image_generation_mode", s.generation_mode);
  text_line(out, "image_reasoning_effort", s.reasoning_effort);
  if (s.requested_model) text_line(out, "requested_image_model", *s.requested_model);
  // A look that is absent or blank after trimming gets no line at all, so the parser finds no
  // value and can fall back to the "Look: " line of the prompt.
  const std::string_view look_id = s.image_look_id ? txt::trim(*s.image_look_id) : std::string_view();
  if (!look_id.empty()) text_line(out, "image_look_id", look_id);
  const std::string_view look_label = s.image_look_label ? txt::trim(*s.image_look_label) : std::string_view();
  if (!look_label.empty()) text_line(out, "image_look_label", look_label);
  text_line(out, "size", s.size);
  text_line(out, "quality", s.quality);
  // An empty list is written as [] on the key's own line, since the key alone would have no items
  // below it to mark it as a list.
  if (s.reference_image_refs.empty()) {
    out += "reference_image_refs: []\n";
  } else {
    out += "reference_image_refs:\n";
    for (const auto& ref : s.reference_image_refs) out += "  - " + quoted_value(ref) + "\n";
  }
  text_line(out, "image", s.image_relative_path);
  text_line(out, "provenance_id", s.provenance_id);
  const std::string_view purpose = s.purpose ? txt::trim(*s.purpose) : std::string_view();
  // Unlike the look, the purpose has a line in any case, with a general text standing in when it
  // is absent or blank.
  text_line(out, "purpose", purpose.empty() ? std::string_view("Generated image") : purpose);
  text_line(out, "prompt_summary", s.prompt_summary);
  out += "---\n";
  prompt_block(out, s.prompt);
  return out;
}

std::string book_cover_image_sidecar_text(const CoverImageSidecar& s,
                                          const records::GenerateBookCoverImageRequest& request) {
  std::string out;
  cover_head(out, s, request.bookTitle, request.authorName, request.bookPath);
  cover_tail(out, s, "Flat wraparound book cover");
  return out;
}

std::string book_cover_desk_mockup_image_sidecar_text(const CoverImageSidecar& s,
                                                      const records::GenerateBookCoverDeskMockupImageRequest& request) {
  std::string out;
  cover_head(out, s, request.bookTitle, request.authorName, request.bookPath);
  // These lines go between head and tail because the front matter is still open here; after
  // cover_tail they would land behind the prompt.
  text_line(out, "reference_cover_path", request.referenceCoverPath);
  text_line(out, "front_cover_reference", "derived_from_wraparound");
  text_line(out, "spine_reference", "derived_from_wraparound");
  text_line(out, "full_wraparound_reference", "context_only");
  cover_tail(out, s, "Book cover desk mockup");
  return out;
}

// The sidecar's path is derived from the image path, so a placeholder claimed together with the
// image is the file that gets replaced here.
Status write_generated_image_sidecar(const GeneratedImageSidecar& sidecar) {
  return write_sidecar(sidecar.project_root, sidecar.image_path, generated_image_sidecar_text(sidecar));
}

Status write_book_cover_image_sidecar(const CoverImageSidecar& sidecar,
                                      const records::GenerateBookCoverImageRequest& request) {
  return write_sidecar(sidecar.project_root, sidecar.image_path, book_cover_image_sidecar_text(sidecar, request));
}

Status write_book_cover_desk_mockup_image_sidecar(const CoverImageSidecar& sidecar,
                                                  const records::GenerateBookCoverDeskMockupImageRequest& request) {
  return write_sidecar(sidecar.project_root, sidecar.image_path,
                       book_cover_desk_mockup_image_sidecar_text(sidecar, request));
}

// Apart from ASCII case the label must match a spelling exactly, inner spaces included:
// "Oil/Gouache Painting" gives "oil-gouache", while a double space finds nothing.
std::optional<std::string> image_look_id_for_label(std::string_view label) {
  const std::string lower = txt::ascii_lower(label);
  for (const auto& look : kImageLooks)
    for (std::string_view accepted : look.accepted)
      if (!accepted.empty() && accepted == lower) return std::string(look.id);
  return std::nullopt;
}

// The id is compared as it stands, case included, and an unknown one gives no label.
std::optional<std::string> image_look_label_for_id(std::string_view id) {
  for (const auto& look : kImageLooks)
    if (look.id == id) return std::string(look.label);
  return std::nullopt;
}

records::GeneratedImageMetadata parse_generated_image_metadata(std::string_view text) {
  records::GeneratedImageMetadata meta;
  const auto fm = project::parse_frontmatter_view(text);
  // The prompt has to be taken out before the look, because the fallback for the id reads it.
  meta.prompt = fenced_prompt(text);
  meta.imageLookId = project::frontmatter_value(fm.entries, "image_look_id");
  // A stored id wins over the prompt. The label is filled in afterwards, so an id recovered here
  // can still supply it: "Look: Watercolor" alone gives the id "watercolor" and the label
  // "Watercolor".
  if (!meta.imageLookId && meta.prompt) meta.imageLookId = look_id_from_prompt(*meta.prompt);
  meta.imageLookLabel = project::frontmatter_value(fm.entries, "image_look_label");
  if (!meta.imageLookLabel && meta.imageLookId) meta.imageLookLabel = image_look_label_for_id(*meta.imageLookId);
  meta.size = project::frontmatter_value(fm.entries, "size");
  meta.quality = project::frontmatter_value(fm.entries, "quality");
  meta.generationMode = project::frontmatter_value(fm.entries, "image_generation_mode");
  meta.referenceImageRefs = project::frontmatter_array_value(fm.entries, "reference_image_refs");
  return meta;
}

records::GeneratedImageMetadata read_generated_image_metadata(const fs::path& project_root,
                                                              const fs::path& image_path) {
  auto text = read_text_inside_project(project_root, generated_image_sidecar_path(image_path));
  // A read error and a missing sidecar both give empty metadata, so an image stays usable without
  // its sidecar, but callers cannot learn of the error here.
  if (!text || !*text) return {};
  return parse_generated_image_metadata(**text);
}

}  // namespace voz::codex

/*
 * Decides which files the page may load or hand to the desktop and which addresses may leave the
 * program. Each path request is resolved to its real location, compared with the equally resolved
 * home folder, and then judged by what stands there. Asset requests pass through percent_decode,
 * resolve_asset_path and open_asset, which repeats the file checks on the open descriptor. Opener
 * requests go either to opener_path, which adds content type checks when a file is to be opened,
 * or to opener_url, which takes an address apart and rebuilds it from checked pieces. Every
 * refusal comes back as an error with a message, and nothing is shared between calls.
 */
#include "app/shell/logic/scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include <gio/gio.h>

#include "core/files.hpp"
#include "core/user_dirs.hpp"
#include "project/paths.hpp"

namespace voz::shell {

namespace {

// The value 0 to 15 of a hexadecimal digit, or -1 for any other character; callers test for a
// negative result to detect a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Changes only the letters A to Z, so the result does not depend on the locale and the bytes of
// multi-byte UTF-8 characters stay as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Compares whole path components, not text: "/home/anna" is not within "/home/ann", although the
// string starts the same way. A path counts as within itself, so callers that want to exclude the
// folder itself test for equality too. Both paths must already be resolved, because ".." is
// compared like any other name.
bool within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Fails when a name of `path` below `root` is hidden (starts with "."), unless it is the
// metadata folder of a book: ".vozododer" in a folder that holds the book's book.md.
Status check_no_hidden_names(const fs::path& path, const fs::path& root, std::string_view shown) {
  auto r = root.begin();
  auto p = path.begin();
  // Steps over the components the two paths share, leaving p at the first name below root. A root
  // written with a trailing slash ends in an empty component, which has no counterpart in path and
  // so ends the loop.
  for (; r != root.end() && !r->empty(); ++r, ++p) {
    if (p == path.end() || *p != *r) return ok_status();  // not below root: checked elsewhere
  }
  // Holds the folder that contains the name under test, so the search for the book file looks
  // beside the metadata folder and not inside it.
  fs::path walked = root;
  for (; p != path.end(); ++p) {
    const std::string name = p->string();
    // A lone "." and ".." are steps, not names, and pass; "..." or "..x" count as hidden.
    if (name.size() > 1 && name[0] == '.' && name != "..") {
      std::error_code ec;
      // home itself is never a book here: its own ".vozododer" is another program's folder
      const bool book_metadata = name == project::kMetadataDirName && walked != root &&
                                 fs::is_regular_file(walked / project::kBookFileName, ec);
      if (!book_metadata) return err("Hidden files and folders are not served: " + std::string(shown));
    }
    // Moves on only after the test, so that at the next name walked is again its parent folder.
    walked /= *p;
  }
  return ok_status();
}

// GLib returns a newly allocated string here, which is copied and freed. An unknown type becomes
// application/octet-stream, which openable_type does not accept, so missing information leads to a
// refusal.
std::string mime_type_of(const gchar* content_type) {
  gchar* mime = content_type ? g_content_type_get_mime_type(content_type) : nullptr;
  std::string out = mime ? mime : "application/octet-stream";
  g_free(mime);
  return out;
}

// Asks the type tree whether mime equals ancestor or descends from it. A type that GLib cannot map
// gives false.
bool content_type_is_a(const std::string& mime, const char* ancestor) {
  gchar* a = g_content_type_from_mime_type(mime.c_str());
  gchar* b = g_content_type_from_mime_type(ancestor);
  const bool is = a && b && g_content_type_is_a(a, b);
  g_free(a);
  g_free(b);
  return is;
}

// The kinds of file the desktop may open for the author: documents, images, PDF, plain text and
// Markdown. Types are matched exactly, because the type tree makes every text/* type a kind of
// text/plain (HTML, scripts and launchers among them).
bool openable_type(const std::string& mime) {
  static constexpr std::string_view documents[] = {
      "text/plain",
      "text/markdown",
      "text/x-markdown",
      "application/pdf",
      "application/rtf",
      "text/rtf",
      "application/epub+zip",
      "application/msword",
      "application/vnd.oasis.opendocument.text",
      "application/vnd.oasis.opendocument.spreadsheet",
      "application/vnd.oasis.opendocument.presentation",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
      "application/vnd.openxmlformats-officedocument.presentationml.presentation",
  };
  for (std::string_view d : documents)
    if (mime == d) return true;
  // pictures, but not those that are programs or markup in disguise (PostScript, SVG)
  return mime.rfind("image/", 0) == 0 && !content_type_is_a(mime, "application/postscript") &&
         !content_type_is_a(mime, "application/xml") && !content_type_is_a(mime, "text/plain");
}

// Follows the type tree, unlike the exact list in openable_type: a refusal should also reach the
// types derived from a listed one.
bool program_type(const std::string& mime) {
  for (const char* kind : {"application/x-executable", "application/x-sharedlib", "application/x-pie-executable",
                           "application/x-shellscript", "application/x-desktop", "application/x-ms-dos-executable",
                           "application/x-msdownload", "application/x-msi", "application/vnd.appimage",
                           "application/x-java-archive", "application/vnd.flatpak.ref", "application/vnd.flatpak.repo"})
    if (content_type_is_a(mime, kind)) return true;
  return false;
}

// Refuses a file the desktop should not open for the page. Two types decide: the one the
// desktop chooses its handler by (the name first, the data where the name does not tell) and
// the one of the file's data alone. Both must be an openable kind, or the data a container the
// named type is built on (a word-processor file is a ZIP archive, Markdown is plain text).
Status check_openable_file(const fs::path& file, std::string_view shown) {
  // The first 4096 bytes are enough for the type guess and the signature tests below.
  std::string head(4096, '\0');
  std::ifstream in(file, std::ios::binary);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Cut to what was read; otherwise a short text file would end in NUL bytes and its data would
  // look binary.
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  gboolean uncertain = FALSE;
  // No file name is passed, so the guess rests on the data alone and a misleading extension cannot
  // influence it.
  gchar* guessed = g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()), head.size(), &uncertain);
  const std::string data_type = mime_type_of(guessed);
  g_free(guessed);

  GFile* g = g_file_new_for_path(file.c_str());
  GFileInfo* info =
      g_file_query_info(g, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  g_object_unref(g);
  // The attribute string belongs to info, so it is copied before info is released.
  const std::string desktop_type =
      mime_type_of(info ? g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE) : nullptr);
  if (info) g_object_unref(info);

  // scripts and ELF programs and libraries, whatever their names say
  if (head.rfind("#!", 0) == 0 ||
      head.rfind("\x7f"
                 "ELF",
                 0) == 0 ||
      program_type(data_type) || program_type(desktop_type))
    return err("Programs and launchers are not opened: " + std::string(shown));
  // An empty file has no data to contradict its name. Otherwise a ZIP type found in the data fits
  // a desktop type derived from ZIP, while a ZIP archive named "x.pdf" fails, because PDF does not
  // descend from ZIP.
  const bool data_fits = head.empty() || openable_type(data_type) || content_type_is_a(desktop_type, data_type.c_str());
  // The message names the type that caused the refusal: the desktop's type if that one is not
  // openable, else the type of the data.
  if (!openable_type(desktop_type) || !data_fits)
    return err("Only documents, images, PDFs, plain text and Markdown files and folders are opened, not " +
               (openable_type(desktop_type) ? data_type : desktop_type) + ": " + std::string(shown));
  return ok_status();
}

// Only a regular file with one name, owned by the user, is served: another name of the same
// file (a hard link) may be a key or a settings file anywhere, which the path checks never saw.
Status check_served_file(const struct stat& st, std::string_view shown) {
  if (S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) return err("Asset is not a file: " + std::string(shown));
  if (st.st_nlink != 1) return err("Files with more than one name (hard links) are not served: " + std::string(shown));
  if (st.st_uid != ::geteuid()) return err("Files of other users are not served: " + std::string(shown));
  return ok_status();
}

// The length is passed explicitly, so a NUL inside the text makes it invalid instead of ending the
// check early.
bool valid_utf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Percent-encodes every byte of `text` for which keep(text, index) is false.
template <class Keep>
std::string encode_bytes(std::string_view text, Keep keep) {
  // Works byte by byte, so one UTF-8 character may give several escapes: the bytes C3 A9 become
  // "%C3%A9". The keep function receives the index as well as the text so that it can look at the
  // bytes that follow.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (keep(text, i)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

bool alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Percent-encodes every byte that may not stand in an address part as it is (letters, digits,
// "-._~", the sub-delimiters "!$&'()*+,;=", ":" and "@", the part's own extras, and existing
// escapes).
std::string encode_part(std::string_view text, std::string_view extra) {
  // A "%" stays only in front of two hexadecimal digits, which avoids encoding twice: "a%20b" is
  // unchanged, while "100%" becomes "100%25".
  return encode_bytes(text, [extra](std::string_view t, std::size_t i) {
    const char c = t[i];
    return alnum(static_cast<unsigned char>(c)) ||
           std::string_view("-._~!$&'()*+,;=:@").find(c) != std::string_view::npos ||
           extra.find(c) != std::string_view::npos ||
           (c == '%' && i + 2 < t.size() && hex_value(t[i + 1]) >= 0 && hex_value(t[i + 2]) >= 0);
  });
}

// A mailto query without its attachment parameters (any case, also when encoded).
std::string without_attachments(std::string_view query) {
  // Rebuilds the query from the pairs that are kept, as they were written:
  // "subject=Hi&Attach=x&body=Yo" gives "subject=Hi&body=Yo". Empty pairs are dropped as well.
  std::string out;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    std::string_view pair = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    std::string_view name = pair.substr(0, pair.find('='));
    // Decoded only for the comparison, so "%61ttach" is recognised as "attach". A name with a
    // malformed escape is compared as it stands.
    auto decoded = percent_decode(name);
    const std::string n = lower(decoded ? *decoded : std::string(name));
    if (!pair.empty() && n != "attach" && n != "attachment") {
      if (!out.empty()) out += '&';
      out += pair;
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

}  // namespace

bool has_control_characters(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // In UTF-8 the characters U+0080 to U+009F are the byte C2 followed by 80 to 9F. The second
    // byte has to be checked, since C2 also begins printable characters such as U+00A9.
    if (c == 0xc2 && i + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

// "%41" gives 4 * 16 + 1 = 65, the letter "A", while "%4" and "%zz" fail. A "+" stays a plus sign.
// The result is bytes and may be invalid UTF-8.
Result<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return err("Malformed escape in the address.");
    char c = static_cast<char>(hi * 16 + lo);
    // A NUL would end the path early in the system calls that take C strings, so the name checked
    // and the name used could differ.
    if (c == '\0') return err("Malformed escape in the address.");
    out.push_back(c);
    i += 2;
  }
  return out;
}

// A "/" is encoded too, as "%2F", so the segment cannot split into two when it is placed in a URL.
std::string percent_encode_segment(std::string_view segment) {
  return encode_bytes(segment, [](std::string_view t, std::size_t i) {
    return alnum(static_cast<unsigned char>(t[i])) ||
           std::string_view("-_.!~*'()").find(t[i]) != std::string_view::npos;
  });
}

std::string asset_url_for(const fs::path& absolute_path) {
  std::string url = "vozododer-asset://localhost";
  const std::string text = absolute_path.string();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == start) {
      ++start;
      continue;
    }
    std::size_t end = slash == std::string::npos ? text.size() : slash;
    url += "/" + percent_encode_segment(std::string_view(text).substr(start, end - start));
    start = end;
  }
  // A path without any segment, such as "/", still gets a URL path.
  if (url == "vozododer-asset://localhost") url += "/";
  return url;
}

Result<fs::path> home_folder() {
  auto home = core::user_home_dir();
  if (!home) return err("Could not locate the home folder.");
  return *home;
}

Result<fs::path> resolve_asset_path(std::string_view encoded_path, const fs::path& home) {
  // Decoding comes before every check, so an encoded ".." or "/" is judged as the character it
  // stands for.
  VOZ_TRY(decoded, percent_decode(encoded_path));
  fs::path requested(decoded);
  if (!requested.is_absolute()) return err("Asset path must be absolute: " + decoded);
  std::error_code ec;
  // Home is resolved as well; if it were itself reached through a link, no real path would appear
  // to lie below it.
  fs::path real_home = fs::canonical(home, ec);
  if (ec) return err("Could not locate the home folder.");
  fs::path real = fs::canonical(requested, ec);
  if (ec) return err("Asset not found: " + decoded);
  // Tested on the real path, so neither ".." nor a symbolic link can lead out of home. Home itself
  // is refused too.
  if (!within(real, real_home) || real == real_home) return err("Asset path is outside the allowed scope: " + decoded);
  // Both forms are needed: the requested path reveals a hidden name that is a link to a visible
  // file, the real path a visible link that leads into a hidden folder.
  VOZ_CHECK(check_no_hidden_names(requested.lexically_normal(), home.lexically_normal(), decoded));
  VOZ_CHECK(check_no_hidden_names(real, real_home, decoded));
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return err("Asset not found: " + decoded);
  VOZ_CHECK(check_served_file(st, decoded));
  return real;
}

Result<AssetFile> open_asset(std::string_view encoded_path, const fs::path& home) {
  VOZ_TRY(real, resolve_asset_path(encoded_path, home));
  const std::string shown = real.string();
  // Records the identity of the file before it is opened, to be compared with the descriptor
  // below.
  struct stat checked {};
  if (::stat(real.c_str(), &checked) != 0) return err("Asset not found: " + shown);
  // Opened without following a link and without waiting on a pipe, then checked again on the
  // open file: what is read is what was checked, even if the name was replaced meanwhile.
  core::UniqueFd opened(::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened) return err("The asset could not be read: " + core::os_error_text(errno));
  // Taken before opened is moved into file, which owns the descriptor from then on and closes it
  // on each error return below.
  const int fd = opened.get();
  AssetFile file{std::move(opened), 0, real};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err("The asset could not be read: " + core::os_error_text(errno));
  // Device and inode together identify a file, so a different one put under the same name between
  // the two calls is noticed.
  if (st.st_dev != checked.st_dev || st.st_ino != checked.st_ino)
    return err("The asset changed while it was opened: " + shown);
  VOZ_CHECK(check_served_file(st, shown));
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Taken from the open descriptor, so the size belongs to the file that will be read.
  file.size = static_cast<std::uint64_t>(st.st_size);
  return file;
}

// Takes a plain path, not a percent-encoded one, and accepts folders as well as regular files.
// Sockets, pipes and devices are refused for both uses.
Result<fs::path> opener_path(std::string_view path, const fs::path& home, OpenerUse use) {
  const std::string shown(path);
  fs::path p(shown);
  if (!p.is_absolute()) return err("Path must be absolute: " + shown);
  std::error_code ec;
  if (!fs::exists(p, ec)) return err("Path does not exist: " + shown);
  fs::path real_home = fs::canonical(home, ec);
  if (ec) return err("Could not locate the home folder.");
  fs::path real = fs::canonical(p, ec);
  if (ec) return err("Path does not exist: " + shown);
  if (!within(real, real_home) || real == real_home)
    return err("Only files and folders in the home folder can be opened or shown: " + shown);
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return err("Path does not exist: " + shown);
  const bool folder = S_ISDIR(st.st_mode);
  if (!folder && !S_ISREG(st.st_mode)) return err("Only files and folders can be opened or shown: " + shown);
  // Revealing only shows where the file is, so its permissions and content matter only for Open.
  if (use == OpenerUse::Open && !folder) {
    // One execute bit is enough, whoever it is for: mode 0644 passes, 0744 and 0645 do not.
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
      return err("Programs and launchers are not opened: " + shown);
    VOZ_CHECK(check_openable_file(real, shown));
  }
  return real;
}

Result<std::string> opener_url(std::string_view url) {
  const std::string shown(url);
  constexpr std::string_view refused =
      "Opening this address is not allowed (only http, https, mailto and tel addresses): ";
  if (!valid_utf8(url)) return err("The address is not valid UTF-8.");
  if (has_control_characters(url)) return err("The address contains control characters.");
  GError* error = nullptr;
  // The ENCODED flag leaves escapes in the path, query and fragment as written, so "%2F" stays
  // distinct from "/" and encode_part can pass it through.
  GUri* uri = g_uri_parse(shown.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!uri) {
    std::string message = error ? error->message : "not an address";
    g_clear_error(&error);
    return err("The address cannot be read (" + message + "): " + shown);
  }
  const std::string scheme = lower(g_uri_get_scheme(uri));
  // Absent parts are null and become empty strings. They are copied here because the getters
  // return memory that belongs to uri.
  auto text = [](const char* part) { return std::string(part ? part : ""); };
  const std::string userinfo = text(g_uri_get_userinfo(uri)), host = text(g_uri_get_host(uri));
  const std::string path = text(g_uri_get_path(uri)), query = text(g_uri_get_query(uri));
  const std::string fragment = text(g_uri_get_fragment(uri));
  const bool has_query = g_uri_get_query(uri) != nullptr, has_fragment = g_uri_get_fragment(uri) != nullptr;
  const int port = g_uri_get_port(uri);
  g_uri_unref(uri);

  std::string out;
  if (scheme == "http" || scheme == "https") {
    if (host.empty()) return err(std::string(refused) + shown);
    // Turns an international name into its ASCII form. A name that cannot be converted gives null,
    // hence an empty h, which is refused after the loop.
    gchar* ascii = g_hostname_to_ascii(host.c_str());
    std::string h = ascii ? lower(ascii) : "";
    g_free(ascii);
    // Only an IPv6 address contains a colon here. GLib hands it over without its brackets, so they
    // are put back below; "%" is allowed for a zone id.
    const bool literal = h.find(':') != std::string::npos;
    for (char c : h) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                      (literal && (c == ':' || c == '%'));
      if (!ok) return err("The address's host is not valid: " + shown);
    }
    if (h.empty()) return err("The address's host is not valid: " + shown);
    out = scheme + "://";
    if (!userinfo.empty()) out += encode_part(userinfo, "") + "@";
    out += literal ? "[" + h + "]" : h;
    // The port is -1 when the address names none.
    if (port > 0) out += ":" + std::to_string(port);
    out += encode_part(path, "/");
  } else if (scheme == "mailto" || scheme == "tel") {
    if (!host.empty() || path.empty()) return err(std::string(refused) + shown);
    out = scheme + ":" + encode_part(path, "/");
  } else {
    return err(std::string(refused) + shown);
  }
  if (has_query) {
    const std::string q = scheme == "mailto" ? without_attachments(query) : query;
    // When only attachments stood in a mailto query, the "?" goes too: "mailto:x?attach=y" becomes
    // "mailto:x".
    if (!q.empty() || scheme != "mailto") out += "?" + encode_part(q, "/?");
  }
  if (has_fragment) out += "#" + encode_part(fragment, "/?");
  return out;
}

bool opener_url_allowed(std::string_view url) { return opener_url(url).ok(); }

}  // namespace voz::shell

/*
 * Checks the rules by which the shell serves files and hands paths and addresses to the system.
 * Asset URLs are resolved to files and opened, paths go through the opener's check for opening or
 * revealing, and web, mail and telephone addresses are rewritten or refused. The path tests build
 * a temporary home with real files, links and a pipe, because the outcome depends on what is on
 * disk: link targets, hard links, owners, mode bits and content. Several tests also check the
 * error text, so that a refusal for the wrong reason fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "app/shell/logic/scope.hpp"
#include "tests/support/call.hpp"

using namespace voz;
namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first, so a test can name a deep path directly. The stream is a
// temporary, so the file is flushed and closed when the call returns and can be linked, copied or
// opened at once.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// The path part of an asset URL, as the scheme handler receives it.
std::string path_part(const fs::path& file) {
  // Going through asset_url_for makes names such as "cover #1 (final).png" arrive encoded, as in a
  // real request. The prefix is cut by its length and not compared, so this helper depends on
  // exactly this scheme and host.
  std::string url = shell::asset_url_for(file);
  return url.substr(std::string("vozododer-asset://localhost").size());
}

}  // namespace

TEST(AssetScope, ServesFilesBelowHomeAndRefusesEverythingElse) {
  voz::testing::TempHome home;
  // The process id keeps test processes that run at the same time from sharing this folder.
  fs::path outside_root = fs::path(::testing::TempDir()) / ("voz-outside-" + std::to_string(::getpid()));
  fs::create_directories(outside_root);
  write(home.root / "Documents" / "Vozododer" / "My Book" / "assets" / "cover #1 (final).png", "png");
  write(outside_root / "secret.txt", "outside");
  fs::create_symlink(outside_root / "secret.txt", home.root / "link-out.txt");
  fs::create_directory_symlink(outside_root, home.root / "dir-out");
  fs::create_symlink(home.root / "Documents" / "Vozododer" / "My Book" / "assets" / "cover #1 (final).png",
                     home.root / "link-in.png");

  const fs::path cover = home.root / "Documents" / "Vozododer" / "My Book" / "assets" / "cover #1 (final).png";
  auto inside = shell::resolve_asset_path(path_part(cover), home.root);
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(*inside, cover);

  auto via_link_in = shell::resolve_asset_path(path_part(home.root / "link-in.png"), home.root);
  ASSERT_TRUE(via_link_in) << via_link_in.error();
  // The result is the link's target and not link-in.png: links are resolved before a path is
  // returned.
  EXPECT_EQ(*via_link_in, cover);

  // %2F is a slash once decoded, so "..%2F..%2Fetc%2Fpasswd" turns into "../../etc/passwd"; a
  // check made before decoding would miss the steps. Such endings are added after path_part as raw
  // text, because asset_url_for would encode their percent signs again.
  struct Refused {
    std::string encoded_path;
    std::string why;
  } refused[] = {
      {path_part(outside_root / "secret.txt"), "outside home"},
      {"/etc/passwd", "system file"},
      {path_part(home.root / "link-out.txt"), "symbolic link pointing out"},
      {path_part(home.root / "dir-out" / "secret.txt"), "folder link pointing out"},
      {path_part(home.root) + "/..%2F..%2Fetc%2Fpasswd", "encoded parent steps"},
      {path_part(home.root) + "/../../etc/passwd", "parent steps"},
      {path_part(home.root / "Documents"), "a folder"},
      {path_part(home.root / "missing.png"), "missing file"},
      {"relative/path.png", "relative path"},
      {path_part(home.root) + "/bad%zzescape", "malformed escape"},
      {path_part(home.root) + "/nul%00.png", "encoded NUL"},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(shell::resolve_asset_path(r.encoded_path, home.root)) << r.why << ": " << r.encoded_path;
  }
  // The loop shows only that this path is refused; here the reason must be where the file lies.
  EXPECT_NE(shell::resolve_asset_path(path_part(outside_root / "secret.txt"), home.root).error().find("outside"),
            std::string::npos);
  // This folder is not below the temporary home, so the test removes it itself.
  fs::remove_all(outside_root);
}

TEST(AssetScope, UrlEncodesEachSegmentLikeTheBrowser) {
  // Slashes stay as separators, while a # inside a name is encoded; left bare it would start the
  // fragment and cut the path short.
  EXPECT_EQ(shell::asset_url_for("/home/ann/My Book/cover #1.png"),
            "vozododer-asset://localhost/home/ann/My%20Book/cover%20%231.png");
  // Ä becomes its two UTF-8 bytes, %C3%84. The ?, = and & belong to the file name here: a bare ?
  // would start a query and end the path at x.
  EXPECT_EQ(shell::asset_url_for("/home/ann/Äpfel/x?y=1&z.png"),
            "vozododer-asset://localhost/home/ann/%C3%84pfel/x%3Fy%3D1%26z.png");
  auto decoded = shell::percent_decode("/home/ann/%C3%84pfel/x%3Fy%3D1%26z.png");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, "/home/ann/Äpfel/x?y=1&z.png");
}

// Below home, hidden files and folders (keys, shell and desktop settings, other programs'
// data) are never served; a book's own metadata folder is.
TEST(AssetScope, HiddenNamesBelowHomeAreRefusedButABooksMetadataFolderIsServed) {
  voz::testing::TempHome home;
  const fs::path book = home.root / "Documents" / "Vozododer" / "My Book";
  write(book / "book.md", "---\ntitle: My Book\n---\n");
  write(book / ".vozododer" / "covers" / "cover.png", "png");
  write(book / ".vozododer" / ".secret.png", "png");
  write(home.root / "Loose" / ".vozododer" / "cover.png", "png");  // no book.md beside it
  write(home.root / ".ssh" / "id_rsa", "key");
  write(home.root / ".config" / "app" / "picture.png", "png");
  write(home.root / ".bashrc", "rc");
  write(home.root / "Pictures" / "ok.png", "png");
  // This makes home look like a book folder, so the .vozododer right below it shows whether home
  // is kept out of the exception for books.
  write(home.root / "book.md", "---\ntitle: Home\n---\n");  // home holds a book.md of its own
  write(home.root / ".vozododer" / "x.txt", "another program's file");
  // Two links that cross the line in opposite directions: a visible name for a hidden file, then a
  // hidden name for a visible one. Refusing both takes a look at the requested path as well as at
  // the resolved one.
  fs::create_symlink(home.root / ".ssh" / "id_rsa", home.root / "Pictures" / "innocent.png");
  fs::create_symlink(home.root / "Pictures" / "ok.png", home.root / ".hidden-link.png");

  for (const fs::path& served : {book / ".vozododer" / "covers" / "cover.png", home.root / "Pictures" / "ok.png"}) {
    auto r = shell::resolve_asset_path(path_part(served), home.root);
    EXPECT_TRUE(r) << served << ": " << (r ? "" : r.error());
  }
  // The four encoded steps lead from .vozododer to My Book, Vozododer, Documents and home, and so
  // end at the same key as the first case. An exception granted on seeing the metadata folder's
  // name in the path would let this through.
  struct Refused {
    std::string encoded_path;
    std::string why;
  } refused[] = {
      {path_part(home.root / ".ssh" / "id_rsa"), "key in a hidden folder"},
      {path_part(home.root / ".config" / "app" / "picture.png"), "settings folder"},
      {path_part(home.root / ".bashrc"), "hidden file"},
      {path_part(home.root / "Pictures" / "innocent.png"), "link to a hidden file"},
      {path_part(home.root / ".hidden-link.png"), "hidden name that links to a visible file"},
      {path_part(home.root / "Loose" / ".vozododer" / "cover.png"), "metadata folder without a book"},
      {path_part(book / ".vozododer" / ".secret.png"), "hidden file inside the metadata folder"},
      {path_part(book) + "/.vozododer/..%2F..%2F..%2F..%2F.ssh%2Fid_rsa", "steps out of the metadata folder"},
      {path_part(home.root / ".vozododer" / "x.txt"), "home itself taken for a book"},
  };
  for (const auto& r : refused) {
    auto got = shell::resolve_asset_path(r.encoded_path, home.root);
    ASSERT_FALSE(got) << r.why;
    // Each refusal must speak of hidden files, so a case that fails because its file is missing
    // does not pass.
    EXPECT_NE(got.error().find("Hidden files"), std::string::npos) << r.why << ": " << got.error();
  }
}

// A path check cannot see the other names of a file: a hard link in a book may be a key
// anywhere below home. Only files with one name, owned by the user, are served, and the check
// holds on the opened file.
TEST(AssetScope, ServesOnlyFilesWithOneNameOwnedByTheUser) {
  voz::testing::TempHome home;
  const fs::path book = home.root / "Documents" / "Vozododer" / "My Book";
  write(home.root / ".ssh" / "id_rsa", "PRIVATE KEY");
  write(book / "book.md", "---\ntitle: My Book\n---\n");
  write(book / "assets" / "cover.png", "png bytes");
  write(book / "assets" / "twice.png", "png");
  // A hard link has no target to resolve: key.png is the key file itself under a visible name, and
  // only its link count gives it away.
  fs::create_hard_link(home.root / ".ssh" / "id_rsa", book / "assets" / "key.png");
  // Both names are visible and lie in the same book, so this pair shows that a second name alone
  // is enough for a refusal.
  fs::create_hard_link(book / "assets" / "twice.png", book / "assets" / "twice-again.png");

  auto served = shell::open_asset(path_part(book / "assets" / "cover.png"), home.root);
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served->size, 9u);
  EXPECT_EQ(served->path, book / "assets" / "cover.png");
  // The zeroed buffer is larger than the file, so a read of more than 9 bytes would show in the
  // count, and the NUL after the last byte ends the string compared below.
  char bytes[16] = {};
  EXPECT_EQ(::read(served->fd.get(), bytes, sizeof bytes), 9);
  EXPECT_EQ(std::string(bytes), "png bytes");

  struct Refused {
    fs::path file;
    std::string why;
  } refused[] = {
      {book / "assets" / "key.png", "hard link to a key in a hidden folder"},
      {book / "assets" / "twice.png", "a picture with a second name"},
  };
  for (const auto& r : refused) {
    // The path check has to refuse these too, not only the open that follows.
    EXPECT_FALSE(shell::resolve_asset_path(path_part(r.file), home.root)) << r.why;
    auto opened = shell::open_asset(path_part(r.file), home.root);
    ASSERT_FALSE(opened) << r.why;
    EXPECT_NE(opened.error().find("hard links"), std::string::npos) << r.why << ": " << opened.error();
  }

  // only root can give a file to another user
  if (::geteuid() == 0) {
    write(book / "assets" / "theirs.png", "png");
    // An ASSERT, because the refusal below would prove nothing if the owner had not changed.
    ASSERT_EQ(::chown((book / "assets" / "theirs.png").c_str(), 65534, 65534), 0);
    auto theirs = shell::open_asset(path_part(book / "assets" / "theirs.png"), home.root);
    ASSERT_FALSE(theirs);
    EXPECT_NE(theirs.error().find("other users"), std::string::npos) << theirs.error();
  }
}

TEST(Opener, OpensOnlyFilesAndFoldersBelowHomeAndNeverPrograms) {
  voz::testing::TempHome home;
  const fs::path doc = home.root / "Documents" / "chapter.md";
  write(doc, "# One\n");
  write(home.root / "run.sh", "echo hi\n");
  fs::permissions(home.root / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  // A script by its first line, but with a text name and no execute bit: neither name nor mode
  // gives it away.
  write(home.root / "notes.txt", "#!/bin/sh\nrm -rf ~\n");
  write(home.root / "app.desktop", "[Desktop Entry]\nExec=sh\n");
  // Same content as app.desktop; the refusal must not depend on the case of the ending.
  write(home.root / "App.DESKTOP", "[Desktop Entry]\nExec=sh\n");
  fs::copy_file("/bin/true", home.root / "program.pdf");  // a program under another name
  // copy_file takes over the mode bits, execute included. Clearing them all and giving back only
  // read leaves the content as the one sign of a program.
  fs::permissions(home.root / "program.pdf", fs::perms::all, fs::perm_options::remove);
  fs::permissions(home.root / "program.pdf", fs::perms::owner_read, fs::perm_options::add);
  fs::create_symlink("/etc/passwd", home.root / "passwd-link");
  ::mkfifo((home.root / "pipe").c_str(), 0600);
  // what the desktop would hand to other programs than a reader or a viewer
  const fs::path drop = home.root / "Downloads";
  write(drop / "start.jnlp", "<?xml version=\"1.0\"?><jnlp spec=\"1.0\"></jnlp>");
  write(drop / "tool.deb", "!<arch>\ndebian-binary   ");
  // The length is given because the last byte is NUL, where a plain literal would end.
  write(drop / "tool.rpm", std::string("\xed\xab\xee\xdb\x03\x00", 6));
  write(drop / "print.ps", "%!PS-Adobe-3.0\n");
  write(drop / "site.url", "[InternetShortcut]\nURL=file:///bin/sh\n");
  write(drop / "page.html", "<html><body>x</body></html>");
  write(drop / "page.txt", "<html><body><script>x()</script></body></html>");  // HTML under a text name
  write(drop / "drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  // The ending is the one chapter.md is allowed with, so the refusal has to come from the content.
  write(drop / "launcher.md", "[Desktop Entry]\nExec=sh\n");
  // and what it opens for the author
  write(drop / "book.pdf", "%PDF-1.4\n");
  // Only the PNG signature without picture data, so permission must not depend on a complete
  // picture.
  write(drop / "cover.png", "\x89PNG\r\n\x1a\n");
  write(drop / "chapter.docx", std::string("PK\x03\x04", 4));
  write(drop / "notes.txt", "plain notes\n");
  // There are no bytes here to tell a type from, yet the file must be allowed.
  write(drop / "empty.md", "");

  using shell::OpenerUse;
  // Reveal is looser than Open about the kind of file: run.sh and page.html may be shown in their
  // folder but not opened. The limit to home holds for both uses, so /etc and /etc/shadow cannot
  // be revealed either. Home itself is refused for Open, while the Documents folder below it is
  // allowed.
  struct Case {
    std::string path;
    OpenerUse use;
    bool allowed;
  } cases[] = {
      {doc.string(), OpenerUse::Open, true},
      {(home.root / "Documents").string(), OpenerUse::Open, true},
      {doc.string(), OpenerUse::Reveal, true},
      {(home.root / "run.sh").string(), OpenerUse::Reveal, true},  // showing a program runs nothing
      {"/etc/passwd", OpenerUse::Open, false},
      {"/usr/bin/env", OpenerUse::Open, false},
      {"/etc/shadow", OpenerUse::Reveal, false},
      {"/etc", OpenerUse::Reveal, false},
      {home.root.string(), OpenerUse::Open, false},
      {(home.root / "passwd-link").string(), OpenerUse::Open, false},
      {(home.root / "run.sh").string(), OpenerUse::Open, false},
      {(home.root / "notes.txt").string(), OpenerUse::Open, false},
      {(home.root / "app.desktop").string(), OpenerUse::Open, false},
      {(home.root / "App.DESKTOP").string(), OpenerUse::Open, false},
      {(home.root / "program.pdf").string(), OpenerUse::Open, false},
      {(home.root / "pipe").string(), OpenerUse::Open, false},
      {(home.root / "missing.md").string(), OpenerUse::Open, false},
      {"Documents/chapter.md", OpenerUse::Open, false},
      {(drop / "start.jnlp").string(), OpenerUse::Open, false},
      {(drop / "tool.deb").string(), OpenerUse::Open, false},
      {(drop / "tool.rpm").string(), OpenerUse::Open, false},
      {(drop / "print.ps").string(), OpenerUse::Open, false},
      {(drop / "site.url").string(), OpenerUse::Open, false},
      {(drop / "page.html").string(), OpenerUse::Open, false},
      {(drop / "page.txt").string(), OpenerUse::Open, false},
      {(drop / "drawing.svg").string(), OpenerUse::Open, false},
      {(drop / "launcher.md").string(), OpenerUse::Open, false},
      {(drop / "page.html").string(), OpenerUse::Reveal, true},  // any file is shown in its folder
      {(drop / "book.pdf").string(), OpenerUse::Open, true},
      {(drop / "cover.png").string(), OpenerUse::Open, true},
      {(drop / "chapter.docx").string(), OpenerUse::Open, true},
      {(drop / "notes.txt").string(), OpenerUse::Open, true},
      {(drop / "empty.md").string(), OpenerUse::Open, true},
  };
  for (const auto& c : cases) {
    auto r = shell::opener_path(c.path, home.root, c.use);
    EXPECT_EQ(r.ok(), c.allowed) << c.path << (r ? "" : ": " + r.error());
  }
  // The path comes back with links resolved, which can differ from doc as written when the
  // temporary folder is itself reached through a link.
  EXPECT_EQ(*shell::opener_path(doc.string(), home.root, OpenerUse::Open), fs::canonical(doc));
  auto html = shell::opener_path((drop / "page.html").string(), home.root, OpenerUse::Open);
  ASSERT_FALSE(html);
  // The message names the detected type, which ties this refusal to the type check and not to the
  // place or mode of the file.
  EXPECT_NE(html.error().find("not text/html"), std::string::npos) << html.error();
}

TEST(Opener, HandsOnlyWellFormedWebMailAndTelephoneAddressesToTheSystem) {
  // An accepted address comes back normalised. Scheme and host turn to lower case, a raw space
  // becomes %20, and bücher.example becomes its ASCII form xn--bcher-kva.example. An encoded %0A
  // stays as it is, while a raw line break leads to refusal.
  struct Case {
    // The refused bytes include DEL (\x7f), the control character U+0085 written as \xc2\x85, and
    // \xff, which is not valid UTF-8. Well-formed addresses are refused too when their scheme is
    // not web, mail or telephone, the program's own schemes among them.
    const char* url;
    // Mail addresses lose the fields that could attach a local file. Names are compared decoded
    // and without regard to case, so ATTACHMENT and %61ttach (%61 is a) go as well, while subject
    // and body stay. When no field is left, the ? goes too.
    const char* handed;  // nullptr: refused
  } cases[] = {
      {"https://example.org/page?q=1#top", "https://example.org/page?q=1#top"},
      {"http://localhost:8080/", "http://localhost:8080/"},
      {"HTTPS://EXAMPLE.ORG", "https://example.org"},
      {"https://example.org/a b", "https://example.org/a%20b"},
      {"https://example.org/<script>\"x\"", "https://example.org/%3Cscript%3E%22x%22"},
      {"https://example.org/%0Aencoded", "https://example.org/%0Aencoded"},
      {"https://bücher.example/Äpfel", "https://xn--bcher-kva.example/%C3%84pfel"},
      {"mailto:author@example.org", "mailto:author@example.org"},
      {"mailto:a@example.org?subject=Hi&attach=/etc/passwd&ATTACHMENT=x&%61ttach=y&body=a%0Ab",
       "mailto:a@example.org?subject=Hi&body=a%0Ab"},
      {"mailto:a@example.org?attach=%2Fhome%2Fann%2F.ssh%2Fid_rsa", "mailto:a@example.org"},
      {"tel:+4930123456", "tel:+4930123456"},
      {"https://example.org/a\nb", nullptr},
      {"https://example.org/\r\nX-Injected: 1", nullptr},
      {"https://example.org/tab\there", nullptr},
      {"https://example.org/\x7f", nullptr},
      {"https://example.org/\xc2\x85", nullptr},
      {"https://example.org/\xff", nullptr},
      {"https://example.org/bad%zz", nullptr},
      {"https://exa mple.org/", nullptr},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"vozododer://auth/confirm", nullptr},
      {"vozododer-app://main/", nullptr},
      {"ftp://example.org/file", nullptr},
      {"smb://server/share", nullptr},
      {"https:", nullptr},
      {"http:/one-slash", nullptr},
      {"mailto:", nullptr},
      {"", nullptr},
      {"no-scheme-at-all", nullptr},
      {":empty-scheme", nullptr},
  };
  for (const auto& c : cases) {
    auto r = shell::opener_url(c.url);
    if (c.handed) {
      ASSERT_TRUE(r) << c.url << ": " << r.error();
      EXPECT_EQ(*r, c.handed);
    } else {
      EXPECT_FALSE(r) << c.url << " was handed over as " << (r ? *r : std::string());
    }
    // The yes-or-no form must agree with opener_url on each address, including those that are
    // rewritten.
    EXPECT_EQ(shell::opener_url_allowed(c.url), c.handed != nullptr) << c.url;
  }
}

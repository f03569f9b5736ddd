/*
 * Checks a release feed for a newer build, downloads that build, verifies it and puts it in place
 * of a program file. Both the feed and the build come through http_fetch, whose curl callbacks
 * share one Transfer record; it notes why a callback stopped a transfer, which curl's own result
 * code does not tell. check_for_update yields the PendingUpdate that download_update needs, and
 * download_update hands out a DownloadedUpdate for install_update only after the signature over
 * the received bytes has passed. The version named in the signature is checked in both of the
 * first two steps, before the build is requested.
 */
#include "app/shell/logic/updater.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <sodium.h>

#include "app/shell/logic/minisign.hpp"
#include "app/shell/logic/semver.hpp"
#include "core/files.hpp"
#include "core/progress_throttle.hpp"
#include "core/unique_fd.hpp"

namespace voz::shell {

namespace {

// libcurl wants its global setup done once, before other use; call_once also holds back a second
// thread whose first request starts at the same moment.
void curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// What one GET may take: its size, its schemes and its time.
struct FetchLimits {
  // Left at 0, this refuses a body of even one byte, so callers set it.
  std::uint64_t max_bytes = 0;
  bool https_only = true;
  // the overall time limit, given the body's size once the server announces it
  std::function<std::chrono::milliseconds(std::optional<std::uint64_t>)> time_limit;
  // what is fetched and what stops, for the message of a transfer that takes too long
  std::string what = "The answer";
  std::string stopped = "the request was stopped";
};

// Rounds up, so the text does not understate the limit: 30,000 ms gives "30 seconds", 121 s gives
// "3 minutes". Minutes start at 120 s, which is why they need no singular.
std::string duration_text(std::chrono::milliseconds limit) {
  const auto seconds = (limit.count() + 999) / 1000;
  if (seconds >= 120) return std::to_string((seconds + 59) / 60) + " minutes";
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Lives on http_fetch's stack for the length of one curl_easy_perform call. The callbacks write to
// it and http_fetch reads the outcome afterwards.
struct Transfer {
  std::uint64_t max_bytes = 0;
  const FetchLimits* limits = nullptr;
  std::chrono::steady_clock::time_point start;
  // The limit last applied, kept so that the timeout message names the one that was exceeded.
  std::chrono::milliseconds limit{0};
  bool timed_out = false;
  std::uint64_t received = 0;
  long status = 0;  // of the response whose headers are being read
  std::optional<std::uint64_t> announced;
  bool too_large = false;
  bool started = false;
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<Status(const char*, std::size_t)> on_data;
  // The error text of on_data; it is reported in place of curl's generic write error.
  std::string sink_error;
};

// curl passes one header line per call, without a terminating zero, hence the view of exactly n
// bytes. Returning anything other than n ends the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (starts_with_nocase(line, "http/")) {
    // a new response (after a redirect or an interim answer)
    t->status = 0;
    // A redirect's Content-Length must not be taken for the size of the answer that follows it.
    t->announced.reset();
    std::size_t sp = line.find(' ');
    // For "HTTP/1.1 200 OK" the first space is at 8 and the three characters after it give 200.
    // The copy supplies the terminator strtol needs.
    if (sp != std::string_view::npos) t->status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
  } else if (starts_with_nocase(line, "content-length:")) {
    // 15 is the length of "content-length:". strtoull skips the blank after it and stops at the
    // line end; with no digits `end` stays at the start and the size remains unknown.
    std::string value(line.substr(15));
    char* end = nullptr;
    unsigned long long length = std::strtoull(value.c_str(), &end, 10);
    if (end != value.c_str()) t->announced = length;
    // refused before any of the body arrives
    if (t->status >= 200 && t->status < 300 && t->announced && *t->announced > t->max_bytes) {
      // Only a 2xx answer is refused by its announced length; the body of a redirect or an error
      // page is not the wanted content.
      t->too_large = true;
      return 0;
    }
  }
  return n;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Waits for the first piece of body, when the headers are complete and the announced size, if
  // there is one, is known.
  if (!t->started) {
    t->started = true;
    if (t->on_start) t->on_start(t->announced);
  }
  // Counts what really arrives, since the length may not be announced. With a maximum of 100 and
  // 90 received, a piece of 20 is refused whole and none of it reaches on_data.
  if (t->received + n > t->max_bytes) {
    t->too_large = true;
    return 0;
  }
  t->received += n;
  if (t->on_data) {
    if (auto r = t->on_data(data, n); !r) {
      t->sink_error = r.error();
      return 0;
    }
  }
  return n;
}

// Called by curl at least once a second, also while nothing arrives: ends a transfer that has
// taken longer than its limit, however steadily a slow server keeps it above the low-speed limit.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const bool body_size_known = t->status >= 200 && t->status < 300 && t->announced;
  // Worked out anew on each call because the size becomes known midway: a download starts with the
  // floor and may get longer once its 2xx headers are in.
  t->limit = t->limits->time_limit(body_size_known ? t->announced : std::nullopt);
  if (std::chrono::steady_clock::now() - t->start <= t->limit) return 0;
  // Returning 1 makes curl abort; this flag lets http_fetch tell that abort from other failures.
  t->timed_out = true;
  return 1;
}

// One GET; the body goes to on_data as it arrives.
Status http_fetch(const std::string& url, const FetchLimits& limits,
                  std::function<void(std::optional<std::uint64_t>)> on_start,
                  std::function<Status(const char*, std::size_t)> on_data) {
  const std::uint64_t max_bytes = limits.max_bytes;
  // Checks the first address with a clear message; the protocol options below also hold for
  // redirects.
  if (limits.https_only && !starts_with_nocase(url, "https://"))
    return err("Updates are only fetched over HTTPS, not from " + url);
  curl_global();
  CURL* curl = curl_easy_init();
  if (!curl) return err("Could not start an HTTP request.");
  Transfer t;
  t.max_bytes = max_bytes;
  t.limits = &limits;
  t.on_start = std::move(on_start);
  t.on_data = std::move(on_data);
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // only web addresses, also after redirects; only HTTPS where it is asked for
  const char* protocols = limits.https_only ? "https" : "http,https";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  // Together with the next option this ends a transfer that stays below one byte per second for 60
  // seconds.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  // Keeps curl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Vozododer-Updater");
  // curl can apply this only when the size is known in advance; on_write covers the rest.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // the overall limit, checked as the transfer goes; curl's own limit, a little beyond the
  // longest it can be, only stands in should the check not come round
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  const auto longest = std::max(limits.time_limit(std::nullopt), limits.time_limit(max_bytes));
  // With the default download settings the longest time is 256 MiB at 32 KiB/s, 8192 s, so curl's
  // own limit is 8197 s.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>((longest + std::chrono::seconds(5)).count()));
  // Set before the transfer begins, so resolving, connecting and redirects count towards the
  // limit.
  t.start = std::chrono::steady_clock::now();
  t.limit = limits.time_limit(std::nullopt);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // Must be read before the cleanup frees the handle; it stays 0 when no response came.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // The reasons noted by the callbacks are tested before `rc`, because each of them shows up in
  // curl only as a general write or abort error.
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return err("The answer from " + url + " is too large" +
               (t.announced ? " (" + std::to_string(*t.announced) + " bytes)" : std::string()) + "; at most " +
               std::to_string(max_bytes) + " bytes are accepted.");
  if (!t.sink_error.empty()) return err(t.sink_error);
  if (t.timed_out)
    return err(limits.what + " took longer than " + duration_text(t.limit) + " to arrive from " + url + "; " +
               limits.stopped + ".");
  // curl does not fill the error buffer for every failure, so its standard text for the code
  // stands in.
  std::string what = *error ? error : curl_easy_strerror(rc);
  if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT)
    return err(std::string(kServerUnreachable) + " (" + what + ").");
  if (rc != CURLE_OK) return err(what);
  // curl counts a 404 as a completed transfer, and its page has already gone to on_data. The error
  // returned here is what makes callers drop it.
  if (status >= 400) return err("The server answered with HTTP status " + std::to_string(status) + " for " + url);
  return ok_status();
}

// The signature's trusted comment is authentic and names the offered version.
Status check_signed_version(const minisign::PublicKey& key, const minisign::Signature& sig,
                            const std::string& version) {
  // Has to come before the version is read: until this passes, the comment is just text from the
  // feed.
  if (auto r = minisign::verify_trusted_comment(key, sig); !r)
    return err("The update's signature cannot be trusted: " + r.error());
  auto signed_version = minisign::trusted_comment_field(sig.trusted_comment, "version");
  if (!signed_version) return err("The update's signature does not name the version it was made for.");
  // Compares the exact text, not the precedence: "1.2.0" and "1.2.0+5" sort as equal but do not
  // match here.
  if (*signed_version != version)
    return err("The release feed offers version " + version + ", but its signature was made for version " +
               *signed_version + ".");
  return ok_status();
}

// An unnamed file in `dir`, open for reading and writing; nothing is left behind on exit.
Result<int> anonymous_file(const std::filesystem::path& dir) {
  std::error_code ec;
  // The error code is not examined; a directory that is still missing makes the open calls below
  // fail, and that is reported.
  std::filesystem::create_directories(dir, ec);
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Some filesystems do not support O_TMPFILE. A named file is then created and unlinked at once;
  // it lives on through its descriptor, which the caller owns.
  std::string name = (dir / ".vozododer-update-XXXXXX").string();
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return err("Could not create a temporary file for the update: " + core::os_error_text(errno));
  ::unlink(name.c_str());
  return fd;
}

// write may take less than it is given: if 10,000 of 16,384 bytes go out, the loop continues with
// the other 6,384. An interrupted call is repeated.
Status write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err("Could not write the update: " + core::os_error_text(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return ok_status();
}

}  // namespace

// Fixed when compiled. The text must equal a key in the feed's platforms, or check_for_update
// reports that there is no build.
std::string current_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

std::chrono::milliseconds download_time_limit(const UpdaterSettings& settings, std::optional<std::uint64_t> announced) {
  const std::uint64_t rate = settings.download_min_bytes_per_second;
  // A rate of 0 would divide by zero below; it turns the size-based limit off.
  if (!announced || rate == 0) return settings.download_time_floor;
  // whole seconds and the rest apart, so that no size overflows
  const auto scaled = std::chrono::milliseconds(*announced / rate * 1000 + *announced % rate * 1000 / rate);
  // At 32 KiB/s, 10 MiB needs 320 s and gets the floor of 600 s, while 64 MiB gets 2048 s. The
  // default floor gives way above 18.75 MiB.
  return std::max(settings.download_time_floor, scaled);
}

Result<std::string> http_get(const std::string& url, std::uint64_t max_bytes, std::chrono::milliseconds time_limit,
                             bool https_only) {
  FetchLimits limits;
  limits.max_bytes = max_bytes;
  limits.https_only = https_only;
  // The size is ignored: this limit is the same whatever the server announces.
  limits.time_limit = [time_limit](std::optional<std::uint64_t>) { return time_limit; };
  limits.what = "The release feed";
  limits.stopped = "the check was stopped";
  std::string body;
  VOZ_CHECK(http_fetch(url, limits, {}, [&body](const char* data, std::size_t n) -> Status {
    body.append(data, n);
    return ok_status();
  }));
  return body;
}

Result<std::optional<PendingUpdate>> check_for_update(const UpdaterSettings& settings) {
  if (settings.endpoint.empty()) return err("No release feed is configured.");
  VOZ_TRY(text, http_get(settings.endpoint, kMaxFeedBytes, settings.feed_time_limit, settings.https_only));
  auto feed = rec::read_text<records::ReleaseFeed>(text);
  if (!feed) return err("Could not read the release feed: " + feed.error());
  auto newer = compare_versions(feed->version, settings.current_version);
  if (!newer) return err("Could not read the release feed: " + newer.error());
  // Being up to date is a success with an empty optional. Since this comes before the platform
  // lookup, a feed without a build for this platform is an error only when it is newer.
  if (*newer <= 0) return std::optional<PendingUpdate>{};
  auto it = feed->platforms.find(settings.platform);
  if (it == feed->platforms.end())
    return err("The release feed has no build for this platform (" + settings.platform + ").");
  if (settings.https_only && !starts_with_nocase(it->second.url, "https://"))
    return err("The release feed offers a build that is not served over HTTPS: " + it->second.url);
  // An update is offered only when its signature says which version it is, so that a signed
  // older build cannot be passed off as a newer one.
  VOZ_TRY(key, minisign::parse_public_key(settings.public_key));
  auto sig = minisign::parse_signature(it->second.signature);
  if (!sig) return err("The release feed's signature cannot be read: " + sig.error());
  // Only the signed comment can be checked now; the signature over the build needs its bytes and
  // waits for download_update.
  VOZ_CHECK(check_signed_version(key, *sig, feed->version));
  PendingUpdate u;
  u.offer.version = feed->version;
  u.offer.currentVersion = settings.current_version;
  u.offer.date = feed->pub_date;
  u.offer.body = feed->notes;
  u.url = it->second.url;
  u.signature = it->second.signature;
  return std::optional<PendingUpdate>(std::move(u));
}

Result<std::shared_ptr<const DownloadedUpdate>> download_update(const UpdaterSettings& settings,
                                                                const PendingUpdate& update,
                                                                const DownloadEvents& events) {
  // the key, the signature and the version it names are checked before anything is fetched
  VOZ_TRY(key, minisign::parse_public_key(settings.public_key));
  VOZ_TRY(sig, minisign::parse_signature(update.signature));
  VOZ_CHECK(check_signed_version(key, sig, update.offer.version));
  // sodium_init returns 1 when it was initialised before, so only a negative value is a failure.
  if (sodium_init() < 0) return err("The signature library could not be initialised.");

  VOZ_TRY(fd, anonymous_file(settings.download_dir.empty() ? std::filesystem::temp_directory_path()
                                                           : settings.download_dir));
  core::UniqueFd guard(fd);  // closes the file on every failure
  crypto_generichash_state hash;
  // No key, and the full 64 bytes. The length is part of a BLAKE2b hash, so the digest that
  // verify_hash gets must be finished with the same length.
  crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  core::ProgressThrottle throttle;
  std::uint64_t size = 0;
  FetchLimits limits;
  limits.max_bytes = settings.max_bytes;
  limits.https_only = settings.https_only;
  limits.time_limit = [&settings](std::optional<std::uint64_t> announced) {
    return download_time_limit(settings, announced);
  };
  limits.what = "The update";
  limits.stopped = "the download was stopped";
  VOZ_CHECK(http_fetch(update.url, limits, events.started, [&](const char* data, std::size_t n) -> Status {
    // A failed write returns from this lambda; on_write then stops the transfer and http_fetch
    // passes the error text on.
    VOZ_CHECK(write_all(fd, data, n));
    crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(data), n);
    size += n;
    if (std::uint64_t report = throttle.add(n); report > 0 && events.progress) events.progress(report);
    return ok_status();
  }));
  // Reports what the throttle still holds, so that the progress events add up to the whole size.
  if (std::uint64_t rest = throttle.flush(); rest > 0 && events.progress) events.progress(rest);
  minisign::Blake2b512 digest{};
  crypto_generichash_final(&hash, digest.data(), digest.size());

  Status verified = ok_status();
  if (sig.prehashed) {
    verified = minisign::verify_hash(key, sig, digest);
  } else if (size == 0) {
    // mmap rejects a length of 0, so an empty file is verified as an empty view.
    verified = minisign::verify(key, sig, std::string_view());
  } else {
    // a legacy signature covers the file itself: read it back from the temporary file
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return err("Could not read the downloaded update: " + core::os_error_text(errno));
    // The result is stored, not returned at once, so that the mapping is released on failure too.
    verified = minisign::verify(key, sig, std::string_view(static_cast<const char*>(map), size));
    ::munmap(map, size);
  }
  if (!verified) return err("The downloaded update failed signature verification: " + verified.error());
  // Sent after verification, so a build that fails it does not count as finished.
  if (events.finished) events.finished();
  // release() hands the descriptor to the DownloadedUpdate, which closes it from here on.
  std::shared_ptr<const DownloadedUpdate> done = std::make_shared<DownloadedUpdate>(guard.release(), size);
  return done;
}

Status install_update(const DownloadedUpdate& build, const std::filesystem::path& target) {
  // The temporary file goes into the target's own directory because rename cannot cross
  // filesystems. A bare file name has no parent and means the current directory.
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  mode_t mode;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives a
    // new program 0755, 077 gives 0700.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0755 & ~mask;
  }
  std::string tmp = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  core::UniqueFd file(::mkostemp(tmp.data(), O_CLOEXEC));
  if (!file) return err("Could not write the update beside the program: " + core::os_error_text(errno));
  const int out = file.get();
  // Takes the error number as an argument because closing and unlinking may change errno before
  // the message is built.
  auto fail = [&](const std::string& what, int e) -> Status {
    file.reset();
    ::unlink(tmp.c_str());
    return err(what + core::os_error_text(e));
  };
  std::vector<char> buffer(1 << 16);
  off_t offset = 0;
  while (static_cast<std::uint64_t>(offset) < build.size()) {
    // Reads at its own offset: the descriptor's position is at the end after the download, and
    // leaving it alone lets the same build be installed again.
    ssize_t n = ::pread(build.fd(), buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("Could not read the downloaded update: ", errno);
    // The file ended before its recorded size. read sets no errno for that, so EIO is given;
    // without this test the loop would not end.
    if (n == 0) return fail("Could not read the downloaded update: ", EIO);
    if (auto w = write_all(out, buffer.data(), static_cast<std::size_t>(n)); !w) {
      file.reset();
      ::unlink(tmp.c_str());
      return w;
    }
    offset += n;
  }
  // mkostemp made the file with mode 0600. The final mode is set after the writing, which can
  // clear set-user-ID bits, and fchmod is not subject to the umask.
  if (::fchmod(out, mode) != 0) return fail("Could not set the update's permissions: ", errno);
  // The contents must be on disk before the rename, or a crash could leave the program's name on
  // an incomplete file.
  if (::fsync(out) != 0) return fail("Could not write the update: ", errno);
  // Some filesystems report a failed write only on close, so this too is checked before the old
  // program is replaced.
  if (file.close() != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return err("Could not write the update: " + core::os_error_text(e));
  }
  // Replaces the name in one step: whoever opens it gets the old program or the new one whole, and
  // a running copy keeps its old file.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return err("Could not replace the program: " + core::os_error_text(e));
  }
  // Makes the rename itself last through a power loss. A failure is not reported, as the program
  // has already been replaced.
  if (const core::UniqueFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); d) ::fsync(d.get());
  return ok_status();
}

}  // namespace voz::shell

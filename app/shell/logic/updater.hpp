// Self-update: reads the release feed, offers a newer version whose signature names that
// version, streams its build to a temporary file while hashing it, verifies the build's
// minisign signature against the configured public key and only then replaces the installed
// program.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"
#include "records/result.hpp"
#include "records/results/shell.hpp"

namespace voz::shell {

// The largest build the updater downloads (the program with its interface is far smaller).
inline constexpr std::uint64_t kMaxUpdateBytes = std::uint64_t(256) << 20;
// The largest release feed it reads.
inline constexpr std::uint64_t kMaxFeedBytes = std::uint64_t(1) << 20;
// Download progress reaches the page at most this often.
// How long reading the release feed may take in all, however slowly the server keeps sending.
inline constexpr std::chrono::milliseconds kFeedTimeLimit{30'000};
// How long a build's download may take: its announced size at the slowest rate allowed, and
// never less than the floor (also the limit of a build whose size is not announced).
inline constexpr std::chrono::milliseconds kDownloadTimeFloor{10 * 60'000};
inline constexpr std::uint64_t kDownloadMinBytesPerSecond = 32 * 1024;

struct UpdaterSettings {
  std::string endpoint;                // feed address
  std::string public_key;              // minisign public key (file text or its Base64)
  std::string current_version;         // the running version
  std::string platform;                // key into the feed's platforms, "<os>-<arch>"
  std::filesystem::path download_dir;  // where the build streams to (a temporary file)
  std::uint64_t max_bytes = kMaxUpdateBytes;
  // The feed and every build come over HTTPS only, redirects included (plain http only for a
  // test build's feed on loopback).
  bool https_only = true;
  std::chrono::milliseconds feed_time_limit = kFeedTimeLimit;
  std::chrono::milliseconds download_time_floor = kDownloadTimeFloor;
  std::uint64_t download_min_bytes_per_second = kDownloadMinBytesPerSecond;
};

// How long a download of `announced` bytes may take under `settings`.
std::chrono::milliseconds download_time_limit(const UpdaterSettings& settings, std::optional<std::uint64_t> announced);

// How a failure to reach the update server begins (the name not resolved, no connection): the
// page takes it for being offline, which is no error of the update.
inline constexpr std::string_view kServerUnreachable = "The update server could not be reached";

// The platform key of this build, for example "linux-x86_64".
std::string current_platform();

struct PendingUpdate {
  records::UpdateOffer offer;
  std::string url;
  std::string signature;
};

// Fetches the feed. Answers the update when the feed's version is newer than the running one,
// the feed has a build for this platform and that build's signature is made with the
// configured key and names the offered version in its trusted comment ("version:<version>");
// none when the running version is current.
Result<std::optional<PendingUpdate>> check_for_update(const UpdaterSettings& settings);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // the bytes received since the previous progress event (at most one per core::kProgressInterval)
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// A verified build: an unnamed temporary file, removed when the last reference goes.
class DownloadedUpdate {
 public:
  DownloadedUpdate(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  DownloadedUpdate(const DownloadedUpdate&) = delete;
  DownloadedUpdate& operator=(const DownloadedUpdate&) = delete;
  int fd() const { return fd_.get(); }
  std::uint64_t size() const { return size_; }

 private:
  core::UniqueFd fd_;
  std::uint64_t size_;
};

// Downloads the update's build and verifies its signature; answers the verified build.
Result<std::shared_ptr<const DownloadedUpdate>> download_update(const UpdaterSettings& settings,
                                                                const PendingUpdate& update,
                                                                const DownloadEvents& events = {});

// Replaces `target` with the verified build (temporary file beside it and rename; the program
// keeps its permissions, a new one is executable).
Status install_update(const DownloadedUpdate& build, const std::filesystem::path& target);

// One GET into memory, refused when the answer is larger than max_bytes or takes longer than
// time_limit; fails on transport errors and on HTTP statuses of 400 and above. With https_only
// the address and every redirect must be HTTPS.
Result<std::string> http_get(const std::string& url, std::uint64_t max_bytes, std::chrono::milliseconds time_limit,
                             bool https_only = true);

}  // namespace voz::shell

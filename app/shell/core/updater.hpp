// Self-update: reads the release feed, offers a newer version, downloads its build, verifies
// the build's minisign signature against the configured public key and only then replaces
// the installed program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "records/result.hpp"
#include "records/results/shell.hpp"

namespace voz::shell {

struct UpdaterSettings {
  std::string endpoint;         // feed address (http or https)
  std::string public_key;       // minisign public key (file text or its Base64)
  std::string current_version;  // the running version
  std::string platform;         // key into the feed's platforms, "<os>-<arch>"
};

// The platform key of this build, for example "linux-x86_64".
std::string current_platform();

struct PendingUpdate {
  records::UpdateOffer offer;
  std::string url;
  std::string signature;
};

// Fetches the feed. Answers the update when the feed's version is newer than the running one
// and the feed has a build for this platform; none when the running version is current.
Result<std::optional<PendingUpdate>> check_for_update(const UpdaterSettings& settings);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// Downloads the update's build and verifies its signature; answers the verified bytes.
Result<std::string> download_update(const UpdaterSettings& settings, const PendingUpdate& update,
                                    const DownloadEvents& events = {});

// Replaces `target` with the verified build (temporary file and rename; the program stays
// executable).
Status install_update(const std::string& verified_bytes, const std::filesystem::path& target);

// One HTTP(S) GET; fails on transport errors and on HTTP statuses of 400 and above.
Result<std::string> http_get(const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& on_start = {},
                             const std::function<void(std::uint64_t)>& on_chunk = {});

}  // namespace voz::shell

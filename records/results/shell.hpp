// Records of the desktop shell: the release feed it reads and the answers of its operations.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "records/record.hpp"

namespace voz::records {

// One platform's build in the release feed.
struct ReleasePlatform {
  std::string url;
  std::string signature;  // minisign signature file, as its text or Base64 of its text
};
VOZ_RECORD(ReleasePlatform, VOZ_REQ(url), VOZ_REQ(signature))

// The release feed: the latest version and its builds keyed by "<os>-<arch>".
struct ReleaseFeed {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, ReleasePlatform> platforms;
};
VOZ_RECORD(ReleaseFeed, VOZ_REQ(version), VOZ_OPT(notes), VOZ_OPT(pub_date), VOZ_REQ(platforms))

// Answer of updater.check when a newer version is offered.
struct UpdateOffer {
  std::string version;
  std::string currentVersion;
  std::optional<std::string> date;
  std::optional<std::string> body;
};
VOZ_RECORD(UpdateOffer, VOZ_REQ(version), VOZ_REQ(currentVersion), VOZ_OPT(date).omit_when_none(),
           VOZ_OPT(body).omit_when_none())

// Payload of the download progress event of an update.
struct UpdateDownloadEvent {
  std::string event;  // "Started", "Progress" or "Finished"
  std::optional<std::uint64_t> contentLength;
  std::optional<std::uint64_t> chunkLength;
};
VOZ_RECORD(UpdateDownloadEvent, VOZ_REQ(event), VOZ_OPT(contentLength).omit_when_none(),
           VOZ_OPT(chunkLength).omit_when_none())

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
VOZ_RECORD(WindowSize, VOZ_REQ(width), VOZ_REQ(height))

}  // namespace voz::records

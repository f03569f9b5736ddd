// The project manifest kept in vozododer.project.json. Every key is required on reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// Describes a whole project as one nested record: the top-level manifest holds the document and
// asset entries in vectors and the settings by value, so reading or writing it carries them along.
// A member added with VOZ_REQ makes manifests written before it unreadable, because the missing
// key is an error.
struct VozododerDocumentManifestEntry {
  std::string id;
  std::string type;
  std::string path;
  std::string title;
  std::string status;
  std::int64_t sortOrder = 0;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const VozododerDocumentManifestEntry&) const = default;
};
VOZ_RECORD(VozododerDocumentManifestEntry, VOZ_REQ(id), VOZ_REQ(type), VOZ_REQ(path), VOZ_REQ(title), VOZ_REQ(status),
           VOZ_REQ(sortOrder), VOZ_REQ(createdAt), VOZ_REQ(updatedAt))

struct VozododerAssetManifestEntry {
  std::string id;
  std::string path;
  std::string type;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const VozododerAssetManifestEntry&) const = default;
};
VOZ_RECORD(VozododerAssetManifestEntry, VOZ_REQ(id), VOZ_REQ(path), VOZ_REQ(type), VOZ_REQ(createdAt),
           VOZ_REQ(updatedAt))

struct VozododerProjectSettings {
  std::string defaultDocumentType;
  // These defaults serve settings built in code; they do not stand in for a key missing from the
  // file.
  bool enableSnapshots = false;
  bool enableGitIntegration = false;
  bool operator==(const VozododerProjectSettings&) const = default;
};
VOZ_RECORD(VozododerProjectSettings, VOZ_REQ(defaultDocumentType), VOZ_REQ(enableSnapshots),
           VOZ_REQ(enableGitIntegration))

struct VozododerProjectManifest {
  // Likewise, a file without schemaVersion fails to read instead of counting as version 1.
  std::uint64_t schemaVersion = 1;
  std::string app;
  std::string projectId;
  std::string title;
  std::string createdAt;
  std::string updatedAt;
  std::string manuscriptRoot;
  std::string codexRoot;
  std::string assetsRoot;
  std::string exportsRoot;
  std::string internalRoot;
  std::vector<VozododerDocumentManifestEntry> documents;
  std::vector<VozododerAssetManifestEntry> assets;
  VozododerProjectSettings settings;
  // Compares member by member and the lists in order, so the same documents in another order, or
  // just a different updatedAt, make two manifests unequal.
  bool operator==(const VozododerProjectManifest&) const = default;
};
VOZ_RECORD(VozododerProjectManifest, VOZ_REQ(schemaVersion), VOZ_REQ(app), VOZ_REQ(projectId), VOZ_REQ(title),
           VOZ_REQ(createdAt), VOZ_REQ(updatedAt), VOZ_REQ(manuscriptRoot), VOZ_REQ(codexRoot), VOZ_REQ(assetsRoot),
           VOZ_REQ(exportsRoot), VOZ_REQ(internalRoot), VOZ_REQ(documents), VOZ_REQ(assets), VOZ_REQ(settings))

}  // namespace voz::records

// Requests of the research library commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// `request` of list_research_items: every filter is optional.
struct ListResearchItemsRequest {
  // The one required field: a request with only this sets no filter and no limit.
  std::string projectPath;
  std::optional<std::string> scopeType;
  std::optional<std::string> kind;
  std::optional<std::string> status;
  std::optional<std::string> tag;
  std::optional<std::string> query;
  // The three linked-target fields are independent options, so a caller can send a path without an
  // id. AddResearchLinkRequest, in contrast, requires the type and id and leaves only the path
  // optional among the three.
  std::optional<std::string> linkedTargetType;
  std::optional<std::string> linkedTargetId;
  std::optional<std::string> linkedTargetPath;
  // Signed, unlike the limit of the manuscript search, so zero and negative values fit the type
  // and are not ruled out here.
  std::optional<std::int64_t> limit;
};
VOZ_RECORD(ListResearchItemsRequest, VOZ_REQ(projectPath), VOZ_OPT(scopeType), VOZ_OPT(kind), VOZ_OPT(status),
           VOZ_OPT(tag), VOZ_OPT(query), VOZ_OPT(linkedTargetType), VOZ_OPT(linkedTargetId), VOZ_OPT(linkedTargetPath),
           VOZ_OPT(limit))

// The four records that name one row by id: an item (get, archive), a link or a note.
struct GetResearchItemRequest {
  std::string projectPath;
  // These records share one shape, so an id of the wrong kind still fits; only the command can
  // notice that it names no such row.
  std::string id;
};
VOZ_RECORD(GetResearchItemRequest, VOZ_REQ(projectPath), VOZ_REQ(id))

struct ArchiveResearchItemRequest {
  std::string projectPath;
  std::string id;
};
VOZ_RECORD(ArchiveResearchItemRequest, VOZ_REQ(projectPath), VOZ_REQ(id))

struct DeleteResearchLinkRequest {
  std::string projectPath;
  std::string id;
};
VOZ_RECORD(DeleteResearchLinkRequest, VOZ_REQ(projectPath), VOZ_REQ(id))

struct DeleteResearchNoteRequest {
  std::string projectPath;
  std::string id;
};
VOZ_RECORD(DeleteResearchNoteRequest, VOZ_REQ(projectPath), VOZ_REQ(id))

struct ResolveResearchCitationRequest {
  std::string projectPath;
  // A lookup by citation key instead of id. Since citationKey is optional in the source metadata,
  // an item can be saved without one.
  std::string citationKey;
};
VOZ_RECORD(ResolveResearchCitationRequest, VOZ_REQ(projectPath), VOZ_REQ(citationKey))

// The bibliographic record of a source, as the interface sends it and as the importer builds it.
struct ResearchSourceMetadataInput {
  // Every field is optional, so a partly known source can be described without made-up values.
  std::optional<std::string> citationKey;
  // An absent list and an empty one stay distinct: nullopt says nothing was given, an empty vector
  // says there are no names.
  std::optional<std::vector<std::string>> authors;
  std::optional<std::vector<std::string>> editors;
  std::optional<std::string> title;
  std::optional<std::string> containerTitle;
  std::optional<std::string> publisher;
  // Kept as text with no format check here, so a bare year such as 1998 fits as well as a full
  // date.
  std::optional<std::string> issuedDate;
  std::optional<std::string> accessedDate;
  std::optional<std::string> url;
  std::optional<std::string> doi;
  std::optional<std::string> isbn;
  std::optional<std::string> pageRange;
  std::optional<std::string> volume;
  std::optional<std::string> issue;
  std::optional<std::string> sourceFormat;
  // JSON held as a string and not as a json::Value, so this struct makes no promise that the text
  // parses.
  std::optional<std::string> rawImportJson;
};
VOZ_RECORD(ResearchSourceMetadataInput, VOZ_OPT(citationKey), VOZ_OPT(authors), VOZ_OPT(editors), VOZ_OPT(title),
           VOZ_OPT(containerTitle), VOZ_OPT(publisher), VOZ_OPT(issuedDate), VOZ_OPT(accessedDate), VOZ_OPT(url),
           VOZ_OPT(doi), VOZ_OPT(isbn), VOZ_OPT(pageRange), VOZ_OPT(volume), VOZ_OPT(issue), VOZ_OPT(sourceFormat),
           VOZ_OPT(rawImportJson))

// `request` of save_research_item: a whole item, new (no id) or replacing the stored one.
struct SaveResearchItemRequest {
  std::string projectPath;
  std::optional<std::string> id;
  std::string scopeType;
  std::optional<std::string> scopeId;
  std::string title;
  std::string kind;
  // An optional has no third state meaning "keep what is stored". Since a save replaces the whole
  // item, an edit of one field should send the unchanged ones again.
  std::optional<std::string> collectionId;
  std::optional<std::string> sourceType;
  std::optional<std::string> summary;
  std::optional<std::string> body;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> status;
  // Needs the complete ResearchSourceMetadataInput, so that struct has to stay above this one.
  std::optional<ResearchSourceMetadataInput> sourceMetadata;
};
VOZ_RECORD(SaveResearchItemRequest, VOZ_REQ(projectPath), VOZ_OPT(id), VOZ_REQ(scopeType), VOZ_OPT(scopeId),
           VOZ_REQ(title), VOZ_REQ(kind), VOZ_OPT(collectionId), VOZ_OPT(sourceType), VOZ_OPT(summary), VOZ_OPT(body),
           VOZ_OPT(tags), VOZ_OPT(status), VOZ_OPT(sourceMetadata))

struct AddResearchLinkRequest {
  std::string projectPath;
  std::string researchItemId;
  std::string targetType;
  std::string targetId;
  std::optional<std::string> targetPath;
  std::optional<std::string> targetLabel;
  std::optional<std::string> relationshipType;
};
VOZ_RECORD(AddResearchLinkRequest, VOZ_REQ(projectPath), VOZ_REQ(researchItemId), VOZ_REQ(targetType),
           VOZ_REQ(targetId), VOZ_OPT(targetPath), VOZ_OPT(targetLabel), VOZ_OPT(relationshipType))

struct AddResearchNoteRequest {
  std::string projectPath;
  std::string researchItemId;
  std::optional<std::string> noteType;
  std::string body;
};
VOZ_RECORD(AddResearchNoteRequest, VOZ_REQ(projectPath), VOZ_REQ(researchItemId), VOZ_OPT(noteType), VOZ_REQ(body))

struct ImportResearchAttachmentRequest {
  std::string projectPath;
  std::string researchItemId;
  std::string sourcePath;
};
VOZ_RECORD(ImportResearchAttachmentRequest, VOZ_REQ(projectPath), VOZ_REQ(researchItemId), VOZ_REQ(sourcePath))

struct ImportResearchSourcesRequest {
  std::string projectPath;
  // There is no item id beside it: this import is given a path and a scope, while
  // ImportResearchAttachmentRequest names the item it belongs to.
  std::string sourcePath;
  std::string scopeType;
  // Pairs with scopeType as in SaveResearchItemRequest; the type can be sent without an id.
  std::optional<std::string> scopeId;
};
VOZ_RECORD(ImportResearchSourcesRequest, VOZ_REQ(projectPath), VOZ_REQ(sourcePath), VOZ_REQ(scopeType),
           VOZ_OPT(scopeId))

}  // namespace voz::records

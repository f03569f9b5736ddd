// Answers of the research library commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// One research item as listed.
struct ResearchItemSummary {
  std::string id;
  std::string projectId;
  std::string scopeType;
  // Optional while scopeType is required: a scope may be named by its type alone.
  std::optional<std::string> scopeId;
  std::string title;
  std::string kind;
  std::optional<std::string> collectionId;
  std::optional<std::string> sourceType;
  std::optional<std::string> summary;
  // Body and excerpt are separate optionals, so a row can carry either one, both or neither. Test
  // each before use.
  std::optional<std::string> body;
  std::optional<std::string> bodyExcerpt;
  // An item without tags has an empty list; there is no absent state to handle.
  std::vector<std::string> tags;
  std::string status;
  std::optional<std::string> citationKey;
  // These are plain numbers. The links and attachments themselves are carried by
  // ResearchItemDetail.
  std::int64_t linkCount = 0;
  std::int64_t attachmentCount = 0;
  std::string createdAt;
  std::string updatedAt;
};
VOZ_RECORD(ResearchItemSummary, VOZ_REQ(id), VOZ_REQ(projectId), VOZ_REQ(scopeType), VOZ_OPT(scopeId), VOZ_REQ(title),
           VOZ_REQ(kind), VOZ_OPT(collectionId), VOZ_OPT(sourceType), VOZ_OPT(summary), VOZ_OPT(body),
           VOZ_OPT(bodyExcerpt), VOZ_REQ(tags), VOZ_REQ(status), VOZ_OPT(citationKey), VOZ_REQ(linkCount),
           VOZ_REQ(attachmentCount), VOZ_REQ(createdAt), VOZ_REQ(updatedAt))

// The bibliographic record of a source.
struct ResearchSourceMetadata {
  std::string id;
  // Names the item that this record describes; `id` above is the record's own key, and the two
  // must not be mixed up.
  std::string researchItemId;
  std::optional<std::string> citationKey;
  // Names stay in lists, one string for each person, and an empty list stands for none given.
  std::vector<std::string> authors;
  std::vector<std::string> editors;
  std::optional<std::string> title;
  std::optional<std::string> containerTitle;
  std::optional<std::string> publisher;
  // Dates are text because their precision varies with the source: the CSL reader yields forms
  // such as "2019" or "2019-5-3", without zero padding. Do not count on a full or sortable date.
  std::optional<std::string> issuedDate;
  std::optional<std::string> accessedDate;
  std::optional<std::string> url;
  std::optional<std::string> doi;
  std::optional<std::string> isbn;
  std::optional<std::string> pageRange;
  std::optional<std::string> volume;
  std::optional<std::string> issue;
  std::optional<std::string> sourceFormat;
  // JSON held as text, so it has to be parsed before a key can be read from it.
  std::optional<std::string> rawImportJson;
};
VOZ_RECORD(ResearchSourceMetadata, VOZ_REQ(id), VOZ_REQ(researchItemId), VOZ_OPT(citationKey), VOZ_REQ(authors),
           VOZ_REQ(editors), VOZ_OPT(title), VOZ_OPT(containerTitle), VOZ_OPT(publisher), VOZ_OPT(issuedDate),
           VOZ_OPT(accessedDate), VOZ_OPT(url), VOZ_OPT(doi), VOZ_OPT(isbn), VOZ_OPT(pageRange), VOZ_OPT(volume),
           VOZ_OPT(issue), VOZ_OPT(sourceFormat), VOZ_OPT(rawImportJson))

// A file attached to an item; filePath is relative to the project folder.
struct ResearchAttachment {
  std::string id;
  std::string researchItemId;
  std::string filePath;
  std::optional<std::string> originalFilename;
  std::optional<std::string> mimeType;
  // None stands for an unknown size, which keeps it apart from an empty file of 0 bytes.
  std::optional<std::int64_t> sizeBytes;
  std::string createdAt;
};
VOZ_RECORD(ResearchAttachment, VOZ_REQ(id), VOZ_REQ(researchItemId), VOZ_REQ(filePath), VOZ_OPT(originalFilename),
           VOZ_OPT(mimeType), VOZ_OPT(sizeBytes), VOZ_REQ(createdAt))

// A link from an item to a place in the book.
struct ResearchLink {
  std::string id;
  std::string researchItemId;
  // Type and id belong together: the id alone does not tell what kind of thing it names. Path and
  // label below may be absent.
  std::string targetType;
  std::string targetId;
  std::optional<std::string> targetPath;
  std::optional<std::string> targetLabel;
  std::string relationshipType;
  std::string createdAt;
};
VOZ_RECORD(ResearchLink, VOZ_REQ(id), VOZ_REQ(researchItemId), VOZ_REQ(targetType), VOZ_REQ(targetId),
           VOZ_OPT(targetPath), VOZ_OPT(targetLabel), VOZ_REQ(relationshipType), VOZ_REQ(createdAt))

// A note written on an item.
struct ResearchNote {
  std::string id;
  std::string researchItemId;
  std::string noteType;
  std::string body;
  std::string createdAt;
  std::string updatedAt;
};
VOZ_RECORD(ResearchNote, VOZ_REQ(id), VOZ_REQ(researchItemId), VOZ_REQ(noteType), VOZ_REQ(body), VOZ_REQ(createdAt),
           VOZ_REQ(updatedAt))

// One item with everything attached to it; the lists newest first.
struct ResearchItemDetail {
  ResearchItemSummary item;
  // None for an item that has no bibliographic record, while the three lists below are simply
  // empty when there is nothing to show.
  std::optional<ResearchSourceMetadata> sourceMetadata;
  // The item's own attachmentCount is a separate value. Nothing in this record ties it to the
  // length of this list, and the same goes for linkCount and the links.
  std::vector<ResearchAttachment> attachments;
  std::vector<ResearchLink> links;
  std::vector<ResearchNote> notes;
};
VOZ_RECORD(ResearchItemDetail, VOZ_REQ(item), VOZ_OPT(sourceMetadata), VOZ_REQ(attachments), VOZ_REQ(links),
           VOZ_REQ(notes))

// One record that an import skipped.
struct ResearchImportWarning {
  // A skipped record may lack a key, a title or both, so only the message can be relied on to
  // describe it.
  std::optional<std::string> citationKey;
  std::optional<std::string> title;
  std::string message;
};
VOZ_RECORD(ResearchImportWarning, VOZ_OPT(citationKey), VOZ_OPT(title), VOZ_REQ(message))

// The answer of import_research_sources.
struct ImportResearchSourcesResult {
  // Both counters start at zero and can be raised one record at a time.
  std::int64_t imported = 0;
  std::int64_t skipped = 0;
  std::vector<ResearchImportWarning> warnings;
  // Holds the keys alone, not the records they belong to.
  std::vector<std::string> duplicateCitationKeys;
  std::vector<ResearchItemSummary> items;
};
VOZ_RECORD(ImportResearchSourcesResult, VOZ_REQ(imported), VOZ_REQ(skipped), VOZ_REQ(warnings),
           VOZ_REQ(duplicateCitationKeys), VOZ_REQ(items))

}  // namespace voz::records

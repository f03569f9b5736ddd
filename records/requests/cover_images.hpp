// Requests of the cover AI features: concepts, the description of a cover part and style
// defaults (text), and the flat wraparound cover and its desk mock-up (images). Cover
// dimensions travel as texts; the handlers parse them.
#pragma once

#include <optional>
#include <string>

#include "records/record.hpp"

namespace voz::records {

// `request` of generate_book_cover_concepts.
struct GenerateBookCoverConceptsRequest {
  // The two paths are the only required fields; a handler must cope with each of the others being
  // absent.
  std::string projectPath;
  std::string bookPath;
  // Nullopt and an empty text are different states here, so code that wants to treat both as no
  // direction has to test for both.
  std::optional<std::string> authorDirection;
  std::optional<std::string> model;
  std::optional<std::string> reasoningEffort;
  std::optional<std::string> verbosity;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
VOZ_RECORD(GenerateBookCoverConceptsRequest, VOZ_REQ(projectPath), VOZ_REQ(bookPath), VOZ_OPT(authorDirection),
           VOZ_OPT(model), VOZ_OPT(reasoningEffort), VOZ_OPT(verbosity), VOZ_OPT(aiGatewayUrl), VOZ_OPT(aiAccessToken))

// `request` of generate_book_cover_image_prompt: the description of one part of the cover.
struct GenerateBookCoverImagePromptRequest {
  std::string projectPath;
  std::string bookPath;
  // Required, because one request describes a single part. A plain string, so unknown part names
  // are not ruled out by the type.
  std::string coverPart;
  // Like the style fields that follow, this may be missing on its own. The smallest request holds
  // only projectPath, bookPath and coverPart, so a prompt built from these fields has to work with
  // any subset of them.
  std::optional<std::string> currentPrompt;
  std::optional<std::string> bookTitle;
  std::optional<std::string> genre;
  std::optional<std::string> genreVisualLanguage;
  std::optional<std::string> audienceMarketFeel;
  std::optional<std::string> frontCoverConceptStrategy;
  std::optional<std::string> artStyle;
  std::optional<std::string> renderingStyle;
  std::optional<std::string> colorPalette;
  std::optional<std::string> lightingDescription;
  std::optional<std::string> moodDescription;
  std::optional<std::string> model;
  std::optional<std::string> reasoningEffort;
  std::optional<std::string> verbosity;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
VOZ_RECORD(GenerateBookCoverImagePromptRequest, VOZ_REQ(projectPath), VOZ_REQ(bookPath), VOZ_REQ(coverPart),
           VOZ_OPT(currentPrompt), VOZ_OPT(bookTitle), VOZ_OPT(genre), VOZ_OPT(genreVisualLanguage),
           VOZ_OPT(audienceMarketFeel), VOZ_OPT(frontCoverConceptStrategy), VOZ_OPT(artStyle), VOZ_OPT(renderingStyle),
           VOZ_OPT(colorPalette), VOZ_OPT(lightingDescription), VOZ_OPT(moodDescription), VOZ_OPT(model),
           VOZ_OPT(reasoningEffort), VOZ_OPT(verbosity), VOZ_OPT(aiGatewayUrl), VOZ_OPT(aiAccessToken))

// `request` of generate_book_cover_style_defaults: the allowed choices are single texts (one
// choice a line), shown to the model as they are.
struct GenerateBookCoverStyleDefaultsRequest {
  std::string projectPath;
  std::string bookPath;
  // Optional here and in the image prompt request, but required by the two image requests below;
  // code shared between them must handle both std::optional and plain strings.
  std::optional<std::string> bookTitle;
  std::optional<std::string> genre;
  std::optional<std::string> audienceMarketFeel;
  std::optional<std::string> backCoverTagline;
  std::optional<std::string> backCoverBlurb;
  std::optional<std::string> frontCoverVisualDescription;
  // This and the next five texts are required, unlike the descriptive fields above. Each is one
  // string, not a JSON array: two choices travel as a first line, a newline and a second line.
  // Their names pair with six optional style fields of GenerateBookCoverImagePromptRequest, such
  // as allowedArtStyleChoices with artStyle, so a renamed style field should be followed up here
  // too.
  std::string allowedArtStyleChoices;
  std::string allowedRenderingStyleChoices;
  std::string allowedColorPaletteChoices;
  std::string allowedLightingDescriptionChoices;
  std::string allowedMoodDescriptionChoices;
  std::string allowedGenreVisualLanguageChoices;
  std::optional<std::string> model;
  std::optional<std::string> reasoningEffort;
  std::optional<std::string> verbosity;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
VOZ_RECORD(GenerateBookCoverStyleDefaultsRequest, VOZ_REQ(projectPath), VOZ_REQ(bookPath), VOZ_OPT(bookTitle),
           VOZ_OPT(genre), VOZ_OPT(audienceMarketFeel), VOZ_OPT(backCoverTagline), VOZ_OPT(backCoverBlurb),
           VOZ_OPT(frontCoverVisualDescription), VOZ_REQ(allowedArtStyleChoices), VOZ_REQ(allowedRenderingStyleChoices),
           VOZ_REQ(allowedColorPaletteChoices), VOZ_REQ(allowedLightingDescriptionChoices),
           VOZ_REQ(allowedMoodDescriptionChoices), VOZ_REQ(allowedGenreVisualLanguageChoices), VOZ_OPT(model),
           VOZ_OPT(reasoningEffort), VOZ_OPT(verbosity), VOZ_OPT(aiGatewayUrl), VOZ_OPT(aiAccessToken))

// `request` of generate_book_cover_image.
struct GenerateBookCoverImageRequest {
  std::string projectPath;
  std::string bookPath;
  // Title and author are plain strings, so code can read them without a presence check, but they
  // may still be empty.
  std::string bookTitle;
  std::string authorName;
  std::string finalPrompt;
  // Text keeps the digits exactly as sent: "6.125" stays those five characters, with no rounding
  // on the way. The price is that "" or "six" also fits the type, so a filled record does not
  // prove that the dimensions are numbers.
  std::string trimWidthIn;
  std::string trimHeightIn;
  std::string spineWidthIn;
  std::string fullCoverWidthIn;
  std::string fullCoverHeightIn;
  // Travels as its own text and is not derived here from the widths and heights, so a caller that
  // changes a dimension must also update this value.
  std::string aspectRatioDecimal;
  // The image requests have no reasoningEffort or verbosity, which the text requests above do
  // carry; only the model and the gateway pair are optional.
  std::optional<std::string> model;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
VOZ_RECORD(GenerateBookCoverImageRequest, VOZ_REQ(projectPath), VOZ_REQ(bookPath), VOZ_REQ(bookTitle),
           VOZ_REQ(authorName), VOZ_REQ(finalPrompt), VOZ_REQ(trimWidthIn), VOZ_REQ(trimHeightIn),
           VOZ_REQ(spineWidthIn), VOZ_REQ(fullCoverWidthIn), VOZ_REQ(fullCoverHeightIn), VOZ_REQ(aspectRatioDecimal),
           VOZ_OPT(model), VOZ_OPT(aiGatewayUrl), VOZ_OPT(aiAccessToken))

// `request` of generate_book_cover_desk_mockup_image: the cover request with the reference to
// the flat wraparound cover after the prompt.
struct GenerateBookCoverDeskMockupImageRequest {
  std::string projectPath;
  std::string bookPath;
  std::string bookTitle;
  std::string authorName;
  std::string finalPrompt;
  // The only member that GenerateBookCoverImageRequest lacks. It is required, so the flat cover
  // has to exist as a path before the mock-up can be requested: the wraparound image comes first,
  // the mock-up second.
  std::string referenceCoverPath;
  std::string trimWidthIn;
  std::string trimHeightIn;
  std::string spineWidthIn;
  std::string fullCoverWidthIn;
  std::string fullCoverHeightIn;
  std::string aspectRatioDecimal;
  std::optional<std::string> model;
  std::optional<std::string> aiGatewayUrl;
  std::optional<std::string> aiAccessToken;
};
// The remaining fields repeat the flat cover's record in the same order and with the same required
// and optional marks. The two structs share no base type, so a change to the common fields must be
// made in both.
VOZ_RECORD(GenerateBookCoverDeskMockupImageRequest, VOZ_REQ(projectPath), VOZ_REQ(bookPath), VOZ_REQ(bookTitle),
           VOZ_REQ(authorName), VOZ_REQ(finalPrompt), VOZ_REQ(referenceCoverPath), VOZ_REQ(trimWidthIn),
           VOZ_REQ(trimHeightIn), VOZ_REQ(spineWidthIn), VOZ_REQ(fullCoverWidthIn), VOZ_REQ(fullCoverHeightIn),
           VOZ_REQ(aspectRatioDecimal), VOZ_OPT(model), VOZ_OPT(aiGatewayUrl), VOZ_OPT(aiAccessToken))

}  // namespace voz::records

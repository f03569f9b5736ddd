/*
 * Makes the cover and image functions callable by command name. Each of the six registrations
 * pairs a name with a small lambda that passes the request record on and returns the function's
 * result unchanged, so checks and errors belong to the functions called. The three cover text
 * commands also receive the application handle; the three image commands work from the request
 * alone.
 */
#include "ai/features/image_commands.hpp"

#include "ai/features/cover_image.hpp"
#include "ai/features/cover_text.hpp"
#include "ai/features/image_generation.hpp"

namespace voz::ai {

void register_image_generation_commands(core::CommandTable& t) {
  using core::AppArg;
  using core::AppHandle;
  using core::Mode;
  using core::RequestArg;
  // The descriptors after the lambda stand in the order of its parameters: AppArg for the handle,
  // RequestArg for the record. Change one side and the other must follow.
  core::add_command(
      t, "generate_book_cover_concepts", Mode::AsyncBlocking,
      [](const AppHandle& app, records::GenerateBookCoverConceptsRequest r) {
        return generate_book_cover_concepts(app, r);
      },
      AppArg{}, RequestArg<records::GenerateBookCoverConceptsRequest>{});
  core::add_command(
      t, "generate_book_cover_image_prompt", Mode::AsyncBlocking,
      [](const AppHandle& app, records::GenerateBookCoverImagePromptRequest r) {
        return generate_book_cover_image_prompt(app, r);
      },
      AppArg{}, RequestArg<records::GenerateBookCoverImagePromptRequest>{});
  core::add_command(
      t, "generate_book_cover_style_defaults", Mode::AsyncBlocking,
      [](const AppHandle& app, records::GenerateBookCoverStyleDefaultsRequest r) {
        return generate_book_cover_style_defaults(app, r);
      },
      AppArg{}, RequestArg<records::GenerateBookCoverStyleDefaultsRequest>{});
  // Each waits on the gateway for as long as the image takes: a blocking-pool thread.
  core::add_command(
      t, "generate_openai_image", Mode::AsyncBlocking,
      [](records::GenerateOpenAIImageRequest r) { return generate_openai_image(r); },
      RequestArg<records::GenerateOpenAIImageRequest>{});
  // No AppArg is listed because the lambda takes only the request.
  core::add_command(
      t, "generate_book_cover_image", Mode::AsyncBlocking,
      [](records::GenerateBookCoverImageRequest r) { return generate_book_cover_image(r); },
      RequestArg<records::GenerateBookCoverImageRequest>{});
  core::add_command(
      t, "generate_book_cover_desk_mockup_image", Mode::AsyncBlocking,
      [](records::GenerateBookCoverDeskMockupImageRequest r) { return generate_book_cover_desk_mockup_image(r); },
      RequestArg<records::GenerateBookCoverDeskMockupImageRequest>{});
}

}  // namespace voz::ai

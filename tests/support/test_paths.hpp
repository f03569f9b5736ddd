// Where the tests find what this build made and the checkout it was made from. The paths live
// in one generated source file of the build folder, so no other object depends on them.
#pragma once

namespace voz::test {

// The command runner (build/bin/vozododer-invoke).
const char* invoke_path();
// The checkout's root folder.
const char* source_dir();
// The folder the embedded file table of the context tests was made from.
const char* embed_fixture_dir();
// The folder the application's own embedded file table was made from.
const char* embedded_input();

}  // namespace voz::test

#define VOZ_INVOKE (::voz::test::invoke_path())
#define VOZ_SOURCE_DIR (::voz::test::source_dir())
#define VOZ_EMBED_FIXTURE_DIR (::voz::test::embed_fixture_dir())
#define VOZ_EMBEDDED_INPUT (::voz::test::embedded_input())

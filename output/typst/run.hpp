// Running the outside `typst` program: where it is found, the run itself with its captured
// output and time limit, and the error texts of a failed run.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace voz::output {

inline constexpr std::string_view kTypstMissingText =
    "Typst CLI is required to generate preview PDFs. Install it with: brew install typst";

struct TypstRun {
  bool exited = false;  // false when ended by a signal (or stopped at the time limit)
  int exit_code = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// The search path `typst` is looked up on: the application's PATH, with the bundled launcher's
// folder in front when that PATH offers no Typst of version 0.13 or newer. The launcher folder
// is $VOZODODER_TYPST_LAUNCHER_DIR when set (empty: none), else the one built in.
std::string typst_search_path();
// Reads "typst 0.14.2 (...)" as (0, 14); none when the text names no version.
std::optional<std::pair<int, int>> parse_typst_version(std::string_view version_output);

// How long one Typst run may take before it is stopped: $VOZODODER_TYPST_TIMEOUT_SECONDS
// when set to a positive whole number, else ten minutes.
std::chrono::seconds typst_time_limit();

// Runs `typst compile --root <root> <source> <target>` in `working_dir`. Errors only when
// the program cannot be started; any exit status is returned as a run.
Result<TypstRun> run_typst_compile(const std::filesystem::path& source, const std::filesystem::path& target,
                                   const std::filesystem::path& working_dir, const std::filesystem::path& root);

std::string format_typst_failure(const std::filesystem::path& source, const std::filesystem::path& target, bool exited,
                                 int exit_code, std::string_view stdout_trimmed, std::string_view stderr_trimmed);

}  // namespace voz::output

// Arguments of the shell operations that the page calls through the bridge.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace voz::records {

// Carries the arguments for file dialogs, messages, URLs, shell paths, fullscreen, exit and
// events. DialogFilter comes first because the open and save arguments hold lists of it. Many
// fields are std::optional, which keeps "not given" apart from values such as false or an empty
// list.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};
VOZ_RECORD(DialogFilter, VOZ_REQ(name), VOZ_REQ(extensions))

struct DialogOpenArgs {
  std::optional<std::string> title;
  std::optional<bool> multiple;
  std::optional<bool> directory;
  std::optional<std::vector<DialogFilter>> filters;
  std::optional<std::string> defaultPath;
};
VOZ_RECORD(DialogOpenArgs, VOZ_OPT(title), VOZ_OPT(multiple), VOZ_OPT(directory), VOZ_OPT(filters),
           VOZ_OPT(defaultPath))

struct DialogSaveArgs {
  std::optional<std::string> title;
  std::optional<std::string> defaultPath;
  std::optional<std::vector<DialogFilter>> filters;
};
VOZ_RECORD(DialogSaveArgs, VOZ_OPT(title), VOZ_OPT(defaultPath), VOZ_OPT(filters))

struct DialogMessageArgs {
  std::optional<std::string> title;
  std::string message;
  std::optional<std::string> kind;  // "info", "warning" or "error"
};
VOZ_RECORD(DialogMessageArgs, VOZ_OPT(title), VOZ_REQ(message), VOZ_OPT(kind))

struct OpenUrlArgs {
  std::string url;
};
VOZ_RECORD(OpenUrlArgs, VOZ_REQ(url))

struct ShellPathArgs {
  std::string path;
};
VOZ_RECORD(ShellPathArgs, VOZ_REQ(path))

struct SetFullscreenArgs {
  // The record marks this field as required, so false is only the starting value of a struct built
  // in C++.
  bool fullscreen = false;
};
VOZ_RECORD(SetFullscreenArgs, VOZ_REQ(fullscreen))

struct ProcessExitArgs {
  std::optional<std::int32_t> code;
};
VOZ_RECORD(ProcessExitArgs, VOZ_OPT(code))

struct EmitEventArgs {
  std::string event;
  // Holds any JSON value, so its shape is a matter between the sender and the listeners of that
  // event.
  std::optional<json::Value> payload;
};
VOZ_RECORD(EmitEventArgs, VOZ_REQ(event), VOZ_OPT(payload))

}  // namespace voz::records

#include "project/documents/document_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/files.hpp"
#include "core/unique_fd.hpp"
#include "project/documents/documents.hpp"
#include "records/json.hpp"
#include "records/results/project.hpp"

namespace voz::project {

namespace fs = std::filesystem;

namespace {

// A file is written in place (modify, close), replaced by a rename onto it (moved to), removed or
// renamed away (deleted, moved from), or made anew (create); the folder itself may go.
constexpr std::uint32_t kFolderEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct Target {
  int wd = -1;
  std::string name;  // the file's name in the folder `wd` watches
};

class Watcher {
 public:
  Status watch(std::optional<std::vector<std::pair<fs::path, std::string>>> folders, std::string project_path,
               std::string relative_path, const core::AppHandle& app) {
    std::lock_guard lk(m_);
    if (!fd_) {
      fd_.reset(::inotify_init1(IN_CLOEXEC));
      if (!fd_) return err(core::os_error_text(errno));
      std::thread([this] { run(); }).detach();
    }
    forget();
    if (!folders) return ok_status();
    for (const auto& [folder, name] : *folders) {
      const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), kFolderEvents);
      if (wd < 0) {
        const int e = errno;
        forget();
        return err(core::os_error_text(e));
      }
      targets_.push_back({wd, name});
    }
    project_path_ = std::move(project_path);
    relative_path_ = std::move(relative_path);
    app_ = app;
    return ok_status();
  }

 private:
  void forget() {
    for (const auto& t : targets_) ::inotify_rm_watch(fd_.get(), t.wd);  // a folder watched twice: the second fails
    targets_.clear();
    app_.reset();
  }

  // Whether a notice concerns the watched file.
  bool concerns(const struct inotify_event& e) const {
    if (e.mask & IN_Q_OVERFLOW) return !targets_.empty();  // notices were lost: any may have been it
    for (const auto& t : targets_) {
      if (t.wd != e.wd) continue;
      if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) return true;
      if (e.len > 0 && t.name == e.name) return true;
    }
    return false;
  }

  void run() {
    alignas(struct inotify_event) char buf[16 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::optional<core::AppHandle> app;
      records::DocumentChangedOnDiskEvent told;
      {
        std::lock_guard lk(m_);
        for (const char* p = buf; p < buf + n;) {
          const auto* e = reinterpret_cast<const struct inotify_event*>(p);
          p += sizeof(struct inotify_event) + e->len;
          if (!app && app_ && concerns(*e)) {
            app = app_;
            told = {project_path_, relative_path_};
          }
        }
      }
      if (app) core::emit_event(*app, std::string(kDocumentChangedOnDiskEvent), rec::to_compact(told));
    }
  }

  std::mutex m_;
  core::UniqueFd fd_;
  std::vector<Target> targets_;
  std::string project_path_;
  std::string relative_path_;
  std::optional<core::AppHandle> app_;
};

// Lives as long as the process: its thread reads notices until the end.
Watcher& watcher() {
  static Watcher* w = new Watcher;
  return *w;
}

}  // namespace

Status watch_markdown_document(const records::WatchMarkdownDocumentRequest& request, const core::AppHandle& app) {
  if (!request.relativePath) return watcher().watch(std::nullopt, {}, {}, app);
  VOZ_TRY(t, document_target(request.projectPath, *request.relativePath));
  const fs::path& file = t.file;
  std::vector<std::pair<fs::path, std::string>> folders{{file.parent_path(), file.filename().native()}};
  // a link held inside the project: its file changes where it lies
  std::error_code ec;
  if (fs::is_symlink(file, ec)) {
    const fs::path target = fs::canonical(file, ec);
    if (!ec) folders.emplace_back(target.parent_path(), target.filename().native());
  }
  return watcher().watch(std::move(folders), request.projectPath, *request.relativePath, app);
}

}  // namespace voz::project

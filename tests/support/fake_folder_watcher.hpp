// A folder watcher the test drives: it records what it was asked to watch and sends the
// events the test hands it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/watch/folder_watcher.hpp"

namespace zembrio::testing {

class FakeFolderWatcher {
  public:
    struct Control {
        std::mutex mutex;
        std::optional<Sender<FolderEvent>> events;
        std::filesystem::path folder;  // the last asked for, refused or not
        bool recursive = false;
        bool stopped = false;
        std::optional<std::string> refuse;  // watch() fails with this text

        void emit(FolderEvent event) {
            std::lock_guard lock(mutex);
            if (events) events->send(std::move(event));
        }
        void changed(std::vector<std::filesystem::path> paths, ChangeKind kind = ChangeKind::Modify) {
            emit(FolderChange{kind, std::move(paths)});
        }
    };

    // The factory, and the control through which the test reaches what it made.
    static std::pair<FolderWatcherFactory, std::shared_ptr<Control>> make() {
        auto control = std::make_shared<Control>();
        FolderWatcherFactory factory = [control](Sender<FolderEvent> events) -> std::unique_ptr<FolderWatcher> {
            std::lock_guard lock(control->mutex);
            control->events = std::move(events);
            return std::make_unique<Watcher>(control);
        };
        return {factory, control};
    }

  private:
    class Watcher : public FolderWatcher {
      public:
        explicit Watcher(std::shared_ptr<Control> control) : control_(std::move(control)) {}
        ~Watcher() override { stop(); }
        std::expected<void, std::string> watch(const std::filesystem::path& folder, bool recursive) override {
            std::lock_guard lock(control_->mutex);
            control_->folder = folder;
            control_->recursive = recursive;
            if (control_->refuse) return std::unexpected(*control_->refuse);
            return {};
        }
        void stop() override {
            std::lock_guard lock(control_->mutex);
            control_->events.reset();
            control_->stopped = true;
        }

      private:
        std::shared_ptr<Control> control_;
    };
};

}  // namespace zembrio::testing

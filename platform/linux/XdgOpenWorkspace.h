#pragma once
// Opens URLs with xdg-open, the desktop's opener, lists and stops this user's applications
// through the process table, and answers every other question through the workspace it wraps
// (none: no application is known to be in front).
#include "common/Executor.h"
#include "platform/Workspace.h"
#include "platform/linux/LinuxRunningApplications.h"

#include <memory>
#include <string_view>

namespace kiv {

class XdgOpenWorkspace final : public Workspace {
 public:
  // `executor` must outlive this; the opener's end is noted there.
  explicit XdgOpenWorkspace(Executor* executor, std::shared_ptr<Workspace> desktop = nullptr)
      : executor_(executor), desktop_(std::move(desktop)) {}

  std::optional<RunningApplication> frontmostApplication() const override {
    return desktop_ ? desktop_->frontmostApplication() : std::nullopt;
  }
  std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) const override {
    return desktop_ ? desktop_->runningApplication(processIdentifier) : std::nullopt;
  }
  std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier) const override {
    return LinuxRunningApplications::withBundleIdentifier(bundleIdentifier);
  }
  bool terminate(const RunningApplication& application) override {
    return LinuxRunningApplications::terminate(application);
  }
  bool isTerminated(const RunningApplication& application) const override {
    return LinuxRunningApplications::isTerminated(application);
  }
  std::int32_t currentProcessIdentifier() const override {
    return desktop_ ? desktop_->currentProcessIdentifier() : Workspace::currentProcessIdentifier();
  }
  // Linux installs no application under a bundle identifier, so none is ever found; nothing is
  // opened in its place.
  std::optional<std::string> urlForApplication(std::string_view) const override { return std::nullopt; }
  bool activateApplication(std::int32_t processIdentifier) override {
    return desktop_ && desktop_->activateApplication(processIdentifier);
  }
  // Runs xdg-open with the URL as its only argument (no shell) and does not wait for it. The
  // macOS System Settings links have no counterpart and open nothing; without an executor to
  // note the opener's end nothing is started.
  bool openURL(const std::string& url) override;
  // Linux file managers share no request to show search results for a text, so none is asked.
  bool showSearchResults(const std::string&) override { return false; }

  // An absolute URL: a scheme, then no space or control character. This keeps a text that
  // would read as an option or a file name away from the opener.
  static bool isAbsoluteURL(std::string_view text);

 private:
  Executor* executor_ = nullptr;
  std::shared_ptr<Workspace> desktop_;
};

}  // namespace kiv

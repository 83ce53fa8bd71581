#pragma once
// Opens URLs with xdg-open, the desktop's opener; starts desktop entries the system installed,
// and websites for spoken actions only in a default browser the system installed, by the
// launch rule of DesktopApplications; finds the desktop's counterparts of the macOS
// applications; hands file searches
// to the file manager's search provider; lists and stops this user's applications through the
// process table, and answers every other question through the workspace it wraps (none: no
// application is known to be in front).
#include "common/Executor.h"
#include "platform/Workspace.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/LinuxRunningApplications.h"

#include <chrono>
#include <memory>
#include <string_view>

namespace kiv {

class XdgOpenWorkspace final : public Workspace {
 public:
  // How long a file search waits for the file manager to take it: a file manager that is not
  // running yet is started by the request (3.5 s measured for nautilus).
  static constexpr std::chrono::milliseconds defaultFileSearchWait{10'000};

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
  // A desktop entry's file URL launches that entry through GIO when the system installed it
  // (see DesktopApplications). Any other URL: runs xdg-open with the URL as its only argument
  // (no shell) and does not wait for it. The macOS System Settings links have no counterpart and
  // open nothing; without an executor to note the opener's end xdg-open is not started.
  bool openURL(const std::string& url) override;
  // A trusted desktop entry's file URL starts it (DesktopApplications::launch); an https URL
  // starts the default browser's trusted entry with the URL (the "com.apple.Safari"
  // counterpart), else nothing: never xdg-open, which would take the user's own handler. Any
  // other URL is refused.
  ApplicationStart openChecked(const std::string& url) override;
  // The default file manager's search provider, asked within the file search wait (so only off
  // the main thread).
  FileSearchAnswer showSearchResults(const std::string& queryString) override;
  bool offersFileSearch() const override;
  std::expected<ApplicationCounterpart, CounterpartRefusal> applicationCounterpart(
      std::string_view bundleIdentifier) const override {
    return applications_.counterpart(bundleIdentifier);
  }

  void setFileSearchWait(std::chrono::milliseconds wait) { fileSearchWait_ = wait; }
  void setApplications(DesktopApplications applications) { applications_ = std::move(applications); }

  // An absolute URL: a scheme, then no space or control character. This keeps a text that
  // would read as an option or a file name away from the opener.
  static bool isAbsoluteURL(std::string_view text);

 private:
  Executor* executor_ = nullptr;
  std::shared_ptr<Workspace> desktop_;
  DesktopApplications applications_;
  std::chrono::milliseconds fileSearchWait_ = defaultFileSearchWait;
};

}  // namespace kiv

#pragma once
#include "platform/Workspace.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kiv {

// A frontmost application that the test sets. `onQuery` runs at every query, before the
// answer is taken, so a test can change the desktop at an exact point of the caller's work.
class SimulatedWorkspace : public Workspace {
 public:
  void setFrontmostApplication(std::optional<RunningApplication> application) {
    frontmost_ = std::move(application);
  }
  std::optional<RunningApplication> frontmostApplication() const override {
    if (onQuery) onQuery();
    return frontmost_;
  }

  // Running applications found by process; the frontmost one is always among them.
  void addRunningApplication(RunningApplication application) {
    running_[application.processIdentifier] = std::move(application);
  }
  std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) const override {
    if (onQuery) onQuery();
    if (frontmost_ && frontmost_->processIdentifier == processIdentifier) return frontmost_;
    auto it = running_.find(processIdentifier);
    if (it == running_.end()) return std::nullopt;
    return it->second;
  }
  void setCurrentProcessIdentifier(std::int32_t processIdentifier) { currentProcess_ = processIdentifier; }
  std::int32_t currentProcessIdentifier() const override { return currentProcess_; }

  // Applications the test installs, by bundle identifier.
  std::optional<std::string> urlForApplication(std::string_view bundleIdentifier) const override {
    auto it = applicationURLs.find(std::string(bundleIdentifier));
    if (it == applicationURLs.end()) return std::nullopt;
    return it->second;
  }

  // Records every request; an accepted one (a known, live process, unless the test says this
  // desktop refuses) brings that application to the front.
  bool activateApplication(std::int32_t processIdentifier) override {
    activations.push_back(processIdentifier);
    std::optional<RunningApplication> application;
    if (auto it = running_.find(processIdentifier); it != running_.end()) application = it->second;
    if (frontmost_ && frontmost_->processIdentifier == processIdentifier) application = frontmost_;
    if (!acceptsActivation || !application || application->isTerminated) return false;
    frontmost_ = std::move(application);
    return true;
  }
  // The process quits: it is no longer found, and no longer in front.
  void removeRunningApplication(std::int32_t processIdentifier) {
    running_.erase(processIdentifier);
    if (frontmost_ && frontmost_->processIdentifier == processIdentifier) frontmost_.reset();
  }

  // Records every URL; opens it unless the test says this desktop cannot.
  bool openURL(const std::string& url) override {
    openedURLs.push_back(url);
    return opensURLs;
  }

  // Records every search request; accepts it unless the test says this desktop cannot, or
  // answers as the test says.
  FileSearchAnswer showSearchResults(const std::string& queryString) override {
    searchRequests.push_back(queryString);
    if (searchAnswer) return *searchAnswer;
    return acceptsSearches ? FileSearchAnswer::accepted : FileSearchAnswer::refused;
  }

  bool offersFileSearch() const override { return acceptsSearches; }

  // Counterparts the test installs, by bundle identifier; an entry the test marks untrusted is
  // refused as such.
  std::expected<ApplicationCounterpart, CounterpartRefusal> applicationCounterpart(
      std::string_view bundleIdentifier) const override {
    const std::string key(bundleIdentifier);
    if (untrustedCounterparts.contains(key)) return std::unexpected(CounterpartRefusal::untrustedEntry);
    auto it = counterparts.find(key);
    if (it == counterparts.end()) return std::unexpected(CounterpartRefusal::noCounterpart);
    return it->second;
  }

  std::function<void()> onQuery;
  std::map<std::string, ApplicationCounterpart> counterparts;
  std::set<std::string> untrustedCounterparts;
  std::map<std::string, std::string> applicationURLs;
  std::vector<std::int32_t> activations;
  bool acceptsActivation = true;
  std::vector<std::string> openedURLs;
  bool opensURLs = true;
  std::vector<std::string> searchRequests;
  bool acceptsSearches = true;
  std::optional<FileSearchAnswer> searchAnswer;

 private:
  std::optional<RunningApplication> frontmost_;
  std::map<std::int32_t, RunningApplication> running_;
  std::int32_t currentProcess_ = 100;
};

}  // namespace kiv

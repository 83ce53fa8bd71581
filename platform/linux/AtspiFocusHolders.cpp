#include "platform/linux/AtspiFocusHolders.h"

#include <utility>
#include <cstddef>

namespace kiv {

namespace {

// Applications remembered at most; the holder and the fallback need only the latest few.
constexpr std::size_t kApplicationsKept = 32;

}  // namespace

AtspiFocusHolders::Application* AtspiFocusHolders::find(const std::string& busName) {
  const auto found = applications_.find(busName);
  return found == applications_.end() ? nullptr : &found->second;
}

AtspiFocusHolders::Application& AtspiFocusHolders::take(const std::string& busName) {
  prune(busName);
  return applications_[busName];
}

void AtspiFocusHolders::makeHolder(const std::string& busName) {
  holder_ = busName;
  read_.reset();
  lostHolder_.reset();
}

void AtspiFocusHolders::focusGained(const std::string& busName, const std::string& path, Element element) {
  if (busName.empty()) return;
  Application& application = take(busName);
  application.path = path;
  application.element = std::move(element);
  // Late news from a window already deactivated: kept for its activation, which takes the focus.
  if (application.windowDeactivated) return;
  if (holder_ != busName && !application.windowActive) application.activatedAt = ++clock_;
  application.lastSeen = ++clock_;
  application.focused = true;
  makeHolder(busName);
}

void AtspiFocusHolders::focusLost(const std::string& busName, const std::string& path) {
  // Whose the focus read from the tree is, is unknown: any loss may be its.
  read_.reset();
  Application* application = find(busName);
  if (!application) return;
  // A focus moving inside an application may announce the new element first: only the element
  // held is lost.
  if (!application->path.empty() && application->path != path) return;
  application->path.clear();
  application->element.reset();
  application->focused = false;
  if (holder_ == busName) {
    holder_.reset();
    lostHolder_ = busName;
  }
}

void AtspiFocusHolders::windowActivated(const std::string& busName) {
  if (busName.empty()) return;
  Application& application = take(busName);
  application.windowActive = true;
  application.windowDeactivated = false;
  application.activatedAt = ++clock_;
  application.lastSeen = clock_;
  application.focused = true;
  // Its last focused element, if it named one, is where the focus returns with the window.
  makeHolder(busName);
}

void AtspiFocusHolders::windowDeactivated(const std::string& busName) {
  read_.reset();
  if (busName.empty()) return;
  Application& application = take(busName);
  application.windowActive = false;
  application.windowDeactivated = true;
  application.focused = false;
  application.path.clear();
  application.element.reset();
  if (holder_ != busName && lostHolder_ != busName) return;
  holder_ = fallbackFor(busName);
  lostHolder_.reset();
}

std::optional<std::string> AtspiFocusHolders::fallbackFor(const std::string& leaving) const {
  const auto found = applications_.find(leaving);
  const std::uint64_t since = found == applications_.end() ? 0 : found->second.activatedAt;
  std::optional<std::string> best;
  std::uint64_t bestSeen = 0;
  for (const auto& [busName, application] : applications_) {
    if (busName == leaving || !application.focused || application.windowDeactivated) continue;
    if (application.lastSeen <= since || application.lastSeen <= bestSeen) continue;
    best = busName;
    bestSeen = application.lastSeen;
  }
  return best;
}

void AtspiFocusHolders::readFromTree(std::int32_t process) {
  Element element;
  if (const auto current = holder()) element = current->element;
  holder_.reset();
  lostHolder_.reset();
  read_ = Focus{process, {}, {}, std::move(element)};
}

void AtspiFocusHolders::forget() {
  applications_.clear();
  holder_.reset();
  read_.reset();
  lostHolder_.reset();
}

void AtspiFocusHolders::learnProcess(const std::string& busName, std::int32_t process) {
  if (Application* application = find(busName)) application->process = process;
}

std::optional<AtspiFocusHolders::Focus> AtspiFocusHolders::holder() const {
  if (read_) return read_;
  if (!holder_) return std::nullopt;
  const auto found = applications_.find(*holder_);
  if (found == applications_.end()) return std::nullopt;
  const Application& application = found->second;
  return Focus{application.process, *holder_, application.path, application.element};
}

void AtspiFocusHolders::prune(const std::string& keep) {
  while (applications_.size() >= kApplicationsKept && !applications_.count(keep)) {
    auto oldest = applications_.end();
    for (auto it = applications_.begin(); it != applications_.end(); ++it) {
      if (holder_ == it->first || lostHolder_ == it->first) continue;
      if (oldest == applications_.end() || it->second.lastSeen < oldest->second.lastSeen) oldest = it;
    }
    if (oldest == applications_.end()) return;
    applications_.erase(oldest);
  }
}

}  // namespace kiv

#include "platform/linux/XdgOpenWorkspace.h"

#include "common/Logger.h"
#include "platform/ChildProcess.h"
#include "platform/linux/FileManagerSearch.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace kiv {

namespace {

const Logger& workspaceLog() {
  static const Logger logger("Workspace");
  return logger;
}

bool isSchemeCharacter(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::optional<std::filesystem::path> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / program;
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

bool XdgOpenWorkspace::isAbsoluteURL(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!isSchemeCharacter(text[i], i == 0)) return false;
  }
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool XdgOpenWorkspace::openURL(const std::string& url) {
  if (!isAbsoluteURL(url)) return false;
  // xdg-open would show an entry's text, or run it without asking who installed it.
  if (url.starts_with("file:") && url.ends_with(".desktop")) return DesktopApplications::launch(url).has_value();
  if (!executor_) return false;
  if (url.starts_with("x-apple.systempreferences:")) return false;
  auto opener = findOnPath("xdg-open");
  if (!opener) {
    workspaceLog().notice("event=open_url_failed reason=no_opener");
    return false;
  }
  ChildProcess::Configuration configuration;
  configuration.executable = *opener;
  configuration.arguments = {url};
  // The handle may go at once: the child is reaped all the same.
  auto child = ChildProcess::start(*executor_, std::move(configuration), [](std::vector<std::uint8_t>) {},
                                   [](ChildProcess::Termination) {});
  if (!child) {
    workspaceLog().notice("event=open_url_failed reason=spawn");
    return false;
  }
  return true;
}

ApplicationStart XdgOpenWorkspace::openChecked(const std::string& url) {
  using Answer = ApplicationStart::Answer;
  if (!isAbsoluteURL(url)) return {Answer::refused};
  std::expected<std::string, DesktopApplications::LaunchFailure> started;
  if (url.starts_with("file:") && url.ends_with(".desktop")) {
    started = DesktopApplications::launch(url);
  } else if (url.starts_with("https:")) {
    const auto browser = applications_.counterpart("com.apple.Safari");
    if (!browser) {
      workspaceLog().notice("event=website_refused reason=%s",
                            browser.error() == CounterpartRefusal::noCounterpart ? "no_browser" : "untrusted_browser");
      return {Answer::refused};
    }
    started = DesktopApplications::launch(browser->entryURL, url);
  } else {
    return {Answer::refused};
  }
  if (started) return {Answer::started, std::move(*started)};
  return {started.error() == DesktopApplications::LaunchFailure::refused ? Answer::refused : Answer::failed};
}

FileSearchAnswer XdgOpenWorkspace::showSearchResults(const std::string& queryString) {
  const auto provider = FileManagerSearch::find();
  if (!provider) {
    workspaceLog().notice("event=search_refused reason=no_provider");
    return FileSearchAnswer::refused;
  }
  return FileManagerSearch::launchSearch(*provider, FileManagerSearch::terms(queryString), fileSearchWait_);
}

bool XdgOpenWorkspace::offersFileSearch() const { return FileManagerSearch::find().has_value(); }

}  // namespace kiv

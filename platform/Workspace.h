#pragma once
// The user's running applications as the desktop sees them: which application is in front,
// the one whose window receives the keyboard, and which application a process is.
#include <unistd.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct RunningApplication {
  std::int32_t processIdentifier = 0;
  std::optional<std::string> bundleIdentifier;
  // A frontmost application can still be finishing its activation, or already have quit.
  bool isActive = true;
  bool isTerminated = false;
  // The application's bundle folder, when the desktop knows it.
  std::optional<std::filesystem::path> bundleURL = std::nullopt;
  // Tells this process from a later one that reuses its identifier; 0 when unknown.
  std::uint64_t launchTime = 0;
  // For the frontmost application, the desktop's window that has the keyboard; 0 when the
  // desktop has no such identifier. A window whose process the desktop cannot name is still
  // frontmost, with process identifier 0 and this window.
  std::uint64_t window = 0;
  // For the frontmost application, the class of the window that has the keyboard (X11's
  // WM_CLASS class), whether or not it also serves as the bundle identifier; none where the
  // desktop has no window classes.
  std::optional<std::string> windowClass = std::nullopt;

  friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// What became of a request to the file manager to show its search: it took it, it refused it
// (or there is none to ask), or it did not answer within the wait (it may still show it).
enum class FileSearchAnswer { accepted, refused, noAnswer };

// The desktop's own application that stands in for a macOS application: its desktop entry and
// the name it shows.
struct ApplicationCounterpart {
  std::string desktopId;
  std::string name;
  // The desktop entry as a file URL; opening it launches the application.
  std::string entryURL;
  friend bool operator==(const ApplicationCounterpart&, const ApplicationCounterpart&) = default;
};

// Why no counterpart may be opened.
enum class CounterpartRefusal {
  // This desktop has no application of that kind, or none is its default.
  noCounterpart,
  // The entry is not one the system installed: the user's own, or in a folder others may change.
  untrustedEntry,
};

// What became of a request to start an application, or to open a website in one: started (with
// the name the application shows, when the desktop says), refused before anything started (no
// application the system installed may open it), or failed to start.
struct ApplicationStart {
  enum class Answer { started, refused, failed };
  Answer answer = Answer::failed;
  std::string applicationName;

  ApplicationStart(Answer answer, std::string applicationName = {})
      : answer(answer), applicationName(std::move(applicationName)) {}
  // An opener's plain answer, which names no application.
  ApplicationStart(bool opened) : answer(opened ? Answer::started : Answer::failed) {}  // NOLINT: implicit by design
  friend bool operator==(const ApplicationStart&, const ApplicationStart&) = default;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // None when no application is in front or the desktop cannot tell which one is. Its process
  // identifier is 0 when only its window is known.
  virtual std::optional<RunningApplication> frontmostApplication() const = 0;
  // The running application of a process; none when the process is not an application the
  // desktop knows.
  virtual std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) const {
    (void)processIdentifier;
    return std::nullopt;
  }
  // This user's running applications with the bundle identifier, in a stable order.
  virtual std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier) const {
    (void)bundleIdentifier;
    return {};
  }
  // Asks a listed application to quit; false when the request was not delivered (it has
  // already ended, or the desktop cannot ask it).
  virtual bool terminate(const RunningApplication& application) {
    (void)application;
    return false;
  }
  // Whether a listed application has ended since it was listed.
  virtual bool isTerminated(const RunningApplication& application) const {
    (void)application;
    return true;
  }
  virtual std::int32_t currentProcessIdentifier() const { return static_cast<std::int32_t>(::getpid()); }
  // The location of the installed application with this bundle identifier; none when no such
  // application is installed.
  virtual std::optional<std::string> urlForApplication(std::string_view bundleIdentifier) const {
    (void)bundleIdentifier;
    return std::nullopt;
  }
  // Asks the desktop to bring the process's application to the front; true when the request
  // went to a live window of that process. Whether it came to the front is not waited for.
  virtual bool activateApplication(std::int32_t processIdentifier) {
    (void)processIdentifier;
    return false;
  }
  // Hands the URL to the program that opens its kind; false when nothing was asked to open it
  // (no such program, or not a URL).
  virtual bool openURL(const std::string& url) {
    (void)url;
    return false;
  }
  // Opens what a spoken action opens, in an application checked as the application actions'
  // counterparts are: a verified counterpart's URL (applicationCounterpart) starts it, an https
  // website opens in the default browser only when that passes the same check. The
  // application started, by name. Here: openURL's answer.
  virtual ApplicationStart openChecked(const std::string& url) { return openURL(url); }
  // Asks the file manager to show its search results for this text (no file manager here takes
  // one). It waits for the file manager's answer: call it off the main thread.
  virtual FileSearchAnswer showSearchResults(const std::string& queryString) {
    (void)queryString;
    return FileSearchAnswer::refused;
  }
  // Whether a file manager here takes search requests now.
  virtual bool offersFileSearch() const { return false; }
  // The installed counterpart of the application with this bundle identifier, trusted to be
  // opened; why not otherwise.
  virtual std::expected<ApplicationCounterpart, CounterpartRefusal> applicationCounterpart(
      std::string_view bundleIdentifier) const {
    (void)bundleIdentifier;
    return std::unexpected(CounterpartRefusal::noCounterpart);
  }
};

}  // namespace kiv

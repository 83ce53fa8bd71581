#pragma once
// Which application holds the focus, decided from the focus and window-activation events of
// AT-SPI alone (no bus here, so the decision is tested with plain sequences of events).
//
// Each application sends its events in its own order, but nothing orders them between
// applications: one that is running late can announce a focus move of its own after another
// application has already taken the focus, and announce its window's deactivation a moment
// later. Taking the last event's application as the holder then ends with no holder at all while
// the other application really has the focus. So every application's last focused element and
// its window's activation are kept; when the holder's window is deactivated the focus goes back
// to the application that announced a focus of its own while the holder's window was active
// (the most recent one, not deactivated since, with its last focused element), and only without
// one to nobody. An application that started holding the focus before that announcement is no
// such application: it may have ended, or lost the focus to a program that sends no events.
//
// A focus announced by an application whose window was deactivated, and not activated since,
// is kept for that application but moves nothing: its window's activation takes the focus
// there, with that element. (Listeners are registered for the activation and the deactivation
// together, so a toolkit that announces one announces the other.)
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct _AtspiAccessible;

namespace kiv {

class AtspiFocusHolders {
 public:
  // An element reference, released when the last holder lets it go; may be null in tests.
  using Element = std::shared_ptr<_AtspiAccessible>;

  struct Focus {
    // 0 until learned.
    std::int32_t process = 0;
    // Empty for a focus read from the tree, whose application's connection is not known.
    std::string busName;
    // The focused element's path, empty when none was named (a window's activation).
    std::string path;
    Element element;
  };

  void focusGained(const std::string& busName, const std::string& path, Element element);
  void focusLost(const std::string& busName, const std::string& path);
  void windowActivated(const std::string& busName);
  void windowDeactivated(const std::string& busName);
  // The focus as the tree tells it: the process only. The element held so far stays as the hint.
  void readFromTree(std::int32_t process);
  // No focus anywhere (the tree shows none, or the tracker stops).
  void forget();
  // The process behind an application's bus connection, once asked.
  void learnProcess(const std::string& busName, std::int32_t process);

  std::optional<Focus> holder() const;

 private:
  struct Application {
    std::string path;
    Element element;
    std::int32_t process = 0;
    // Holds a focus of its own: a focused element, or an activated window that named none yet.
    bool focused = false;
    // Its window announced the activation, and no deactivation since.
    bool windowActive = false;
    // Its window announced the deactivation, and no activation since.
    bool windowDeactivated = false;
    // When it began holding the focus: its window's activation, or for an application that
    // announces none, the focus that moved to it from another application.
    std::uint64_t activatedAt = 0;
    // Its last announced focus or activation.
    std::uint64_t lastSeen = 0;
  };

  Application* find(const std::string& busName);
  Application& take(const std::string& busName);
  void makeHolder(const std::string& busName);
  // The application the focus goes back to when `leaving`'s window is deactivated.
  std::optional<std::string> fallbackFor(const std::string& leaving) const;
  // Bounds what is kept of applications that come and go over days: makes room for `keep`
  // unless it is already kept.
  void prune(const std::string& keep);

  std::map<std::string, Application> applications_;
  // The holder's bus name; none when nobody holds the focus.
  std::optional<std::string> holder_;
  // A holder read from the tree, known by its process only.
  std::optional<Focus> read_;
  // The last holder whose element lost the focus with no new one named: its window's
  // deactivation, which often follows, is still the holder's.
  std::optional<std::string> lostHolder_;
  std::uint64_t clock_ = 0;
};

}  // namespace kiv

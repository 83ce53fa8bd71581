#pragma once
// The Qt target window of the insertion tests, run as a program of its own on the test's
// desktop (QT_QPA_PLATFORM=xcb, or wayland on a Wayland desktop without X; its accessibility
// tree exposed). It holds the fields
// "lineEdit", "textEdit", "password" (a password line edit) and "disabled"; the test sets and
// reads their text and selection, and the clipboard as the window sees it. Ended by its
// process id when the object goes.
//
// The GTK 3 window (Toolkit::gtk3, on X11) answers the same commands for its fields
// "textView", "entry" and "password", and `busy` makes it emit accessibility events without
// pause (text, states, and the focus among its other widgets when asked), as a GTK program in
// use does. It exposes its tree when the desktop's accessibility was on before it started.
// The GTK 4 window (Toolkit::gtk4, native on a Wayland desktop) has "textView", "entry" and
// "password" and no `busy`. `arguments` go to the GTK windows' scripts ("--web-page" for GTK 3,
// "--no-accessible-editing" for GTK 4: see the scripts).
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace kiv::testing {

class TargetWindow {
 public:
  struct FieldState {
    std::string text;
    // In UTF-16 units; a caret has length 0.
    int selectionStart = 0;
    int selectionLength = 0;
    bool focused = false;
    bool undoAvailable = false;
  };

  // Starts the program on $DISPLAY; throws std::runtime_error when it does not report ready.
  // Without `exposeAccessibility` the window shows no accessibility tree unless the desktop
  // had accessibility turned on before it started.
  enum class Toolkit { qt, gtk3, gtk4 };
  explicit TargetWindow(bool exposeAccessibility = true, Toolkit toolkit = Toolkit::qt,
                        std::vector<std::string> arguments = {});
  ~TargetWindow();
  TargetWindow(const TargetWindow&) = delete;
  TargetWindow& operator=(const TargetWindow&) = delete;

  pid_t pid() const { return pid_; }

  void focus(const std::string& field);
  // Adds "panel", a container that takes the focus itself, holding the line edit "panelField";
  // handFocus makes `from` pass its focus on to `to` (Qt then calls both focused).
  void addPanel();
  void handFocus(const std::string& from, const std::string& to);
  void setText(const std::string& field, const std::string& text);
  // In UTF-16 units.
  void select(const std::string& field, int start, int length);
  FieldState state(const std::string& field);
  // A line edit shows bullets (Qt then reports it as a password field) or its text again.
  void setPasswordEcho(const std::string& field, bool password);
  void setEnabled(const std::string& field, bool enabled);
  // The window becomes the clipboard's owner with this text.
  void copy(const std::string& text);
  // The clipboard's text as the window reads it.
  std::string clipboardText();
  // GTK 3 only: accessibility events every `intervalMs` while on; `focus` also moves the focus.
  void busy(bool on, bool focus = false, int intervalMs = 5);

  // One command and its answer; throws when the window does not answer within 15 s (a loaded
  // machine running tests side by side can be slow).
  nlohmann::json command(const nlohmann::json& request);

  // Runs while an answer is awaited, every few milliseconds: a test process that owns the
  // clipboard must serve the window's request for it meanwhile.
  void whileWaiting(std::function<void()> work) { whileWaiting_ = std::move(work); }

 private:
  pid_t pid_ = -1;
  int toWindow_ = -1;
  int fromWindow_ = -1;
  std::string pending_;
  std::function<void()> whileWaiting_;
  std::string readLine();
};

}  // namespace kiv::testing

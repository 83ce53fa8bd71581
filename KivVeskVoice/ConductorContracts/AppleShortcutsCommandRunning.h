#pragma once
// The executor's seam to the Shortcuts runner: run one of the user's Shortcuts by name,
// optionally with the selected text, and hear one of four outcomes. A run never fails in any
// other way; refusals are the `blocked` outcome.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kiv {

enum class AppleShortcutsRunResult : std::uint8_t {
  completed,  // the tool exited normally with status 0
  failed,     // the launch or the hand-over of the text failed, or the tool ended badly
  timedOut,   // the tool did not end within the time-out
  blocked,    // refused before anything was started
};

class AppleShortcutsCommandRunning {
 public:
  using Completion = std::function<void(AppleShortcutsRunResult)>;
  virtual ~AppleShortcutsCommandRunning() = default;
  // Returns at once; `completion` runs later on the main executor, exactly once.
  virtual void run(std::string shortcutName, std::optional<std::string> selectedText, Completion completion) = 0;
};

}  // namespace kiv

#pragma once
// The application's top-level windows as the delegate sees them: what decides whether one is a
// main window, and the operations that bring one forward. The Qt list reads the top-level
// widgets; tests use SimulatedVoiceAppWindowList.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

struct VoiceAppWindowState {
  static constexpr int normalLevel = 0;
  // Collection-behaviour bits: shown on every workspace, or moved to the active one when
  // brought forward. Other bits are kept as they are.
  static constexpr std::uint32_t canJoinAllSpaces = 1u << 0;
  static constexpr std::uint32_t moveToActiveSpace = 1u << 1;

  int level = normalLevel;
  bool panel = false;   // overlay panel, tool window, popup or message box
  bool titled = true;   // false when frameless
  std::string identifier{};
  std::string title{};
  bool visible = false;
  bool minimized = false;
  std::uint32_t collectionBehavior = 0;
  friend bool operator==(const VoiceAppWindowState&, const VoiceAppWindowState&) = default;
};

class VoiceAppWindowList {
 public:
  virtual ~VoiceAppWindowList() = default;
  // In the application's order.
  virtual std::vector<VoiceAppWindowState> windows() const = 0;
  // Makes the application the active one, whatever else is active: its showing main window
  // comes in front with the keyboard (best effort: a window manager may refuse).
  virtual void activateIgnoringOtherApplications() = 0;
  virtual void setCollectionBehavior(std::size_t index, std::uint32_t behavior) = 0;
  // Restores the window if minimized, shows it, gives it the keyboard and raises it.
  virtual void present(std::size_t index) = 0;
};

}  // namespace kiv

#pragma once
// The keyboard layout through libxkbcommon. Connected to an X server, it follows the server's
// current keymap and selected layout group; built from layout names, it holds that layout
// alone (no display needed). With no display at all there is no layout: every key translates
// to nothing, so callers fall back to their key-number names.
#include <memory>
#include <string>

#include "platform/KeyboardLayout.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xcb_connection_t;

namespace kiv {

class XkbKeyboardLayout : public KeyboardLayout {
 public:
  // Layout names as XKB rules take them, e.g. {"evdev", "pc105", "us", "dvorak"}.
  struct Names {
    std::string rules = "evdev";
    std::string model = "pc105";
    std::string layout = "us";
    std::string variant;
  };

  // A fixed layout compiled from its names; no layout if they do not compile.
  explicit XkbKeyboardLayout(const Names& names);
  // The layout of the X server named by `display` (empty: $DISPLAY). No layout when no server
  // can be reached or it lacks the keyboard extension.
  static std::unique_ptr<XkbKeyboardLayout> connect(const std::string& display = {});
  ~XkbKeyboardLayout() override;
  XkbKeyboardLayout(const XkbKeyboardLayout&) = delete;
  XkbKeyboardLayout& operator=(const XkbKeyboardLayout&) = delete;

  bool hasLayout() const { return keymap_ != nullptr; }
  bool isConnected() const { return connection_ != nullptr; }

  std::optional<std::string> translateUnmodified(std::uint16_t virtualKeyCode) const override;

  // For the owner's event loop: the X connection's descriptor (-1 without one), readable when
  // the server announced something. dispatchPendingEvents() reads what arrived, follows a new
  // keymap or layout group and emits selectionChanged when the selected layout changed.
  int fileDescriptor() const;
  void dispatchPendingEvents();

 private:
  XkbKeyboardLayout();
  bool loadFromServer();
  // A state with no modifier held, in the selected layout group.
  void resetNeutralState(unsigned group);

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* neutral_ = nullptr;
  xcb_connection_t* connection_ = nullptr;
  std::int32_t deviceId_ = -1;
  std::uint8_t xkbEventBase_ = 0;
  unsigned group_ = 0;
};

}  // namespace kiv

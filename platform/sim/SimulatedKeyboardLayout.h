#pragma once
// Layouts a test selects directly: US, French and US Dvorak as a Mac keyboard types them,
// including the control characters and private-use glyphs that function, arrow and editing
// keys produce, so callers see what a real layout hands them. Single labels can be replaced.
#include <map>

#include "platform/KeyboardLayout.h"

namespace kiv {

class SimulatedKeyboardLayout : public KeyboardLayout {
 public:
  enum class Layout { none, us, french, usDvorak };

  explicit SimulatedKeyboardLayout(Layout layout = Layout::us) : layout_(layout) {}

  // Selects another layout and announces the change; dropping every replaced label.
  void select(Layout layout);
  Layout selected() const { return layout_; }
  // Makes the key type `text` (absent: nothing) until the next select().
  void replaceLabel(std::uint16_t virtualKeyCode, std::optional<std::string> text);

  std::optional<std::string> translateUnmodified(std::uint16_t virtualKeyCode) const override;

 private:
  Layout layout_;
  std::map<std::uint16_t, std::optional<std::string>> replaced_;
};

}  // namespace kiv

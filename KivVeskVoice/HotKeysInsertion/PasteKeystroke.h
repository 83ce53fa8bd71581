#pragma once
// Which keystroke pastes in the window that has the keyboard. Ordinary applications paste with
// Command-V (Ctrl+V here), but a terminal passes Ctrl+V on to its program as the literal byte
// 0x16, so the text would be lost and a control character typed instead. Terminals are told
// apart by their window's class: the xterm family pastes a selection with Shift+Insert (the
// PRIMARY selection unless the user points it at CLIPBOARD), the VTE and Konsole kind with
// Ctrl+Shift+V.
#include <optional>
#include <string>

namespace kiv {

enum class PasteKeystroke {
  // Command-V: every window that is not a known terminal.
  commandV,
  // Command-Shift-V from the clipboard: VTE, Konsole and most newer terminals.
  commandShiftV,
  // Shift+Insert from a selection: xterm and the rxvt family, which read PRIMARY by default.
  shiftInsertFromSelection,
};

// Compares the class without regard to case; an absent class is an ordinary window.
PasteKeystroke pasteKeystroke(const std::optional<std::string>& windowClass);

}  // namespace kiv

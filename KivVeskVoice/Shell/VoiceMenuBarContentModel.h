#pragma once
// The tray icon's panel as plain values: its elements top to bottom (an element whose condition
// is false is not listed), each with its title, symbol, enabled flag and action, computed from
// one reading of the session controller. The dictation and Conductor rows' titles and enabled
// rules are the panel's own; the widget only shows the elements and forwards the clicks.
#include "KivVeskVoice/ControllerSurface/VoiceSettingsTab.h"
#include "KivVeskVoice/Shell/VoiceContentModel.h"
#include "textcore/VoiceFidelityMode.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// What the panel reads besides what the main window reads.
struct VoiceMenuBarInputs {
  VoiceContentInputs content;
  std::string currentLanguageName;
  VoiceFidelityMode fidelityMode = VoiceFidelityMode::clean;
  bool hasFinalTranscript = false;
  bool canUndo = false;
  friend bool operator==(const VoiceMenuBarInputs&, const VoiceMenuBarInputs&) = default;
};

// The panel's size in device-independent pixels.
namespace VoiceMenuBarLayout {
inline constexpr int width = 320;
inline constexpr int padding = 14;
inline constexpr int spacing = 12;
inline constexpr int brandMarkSize = 34;
inline constexpr int rowSpacing = 10;
inline constexpr int shortcutColumnWidth = 118;
}  // namespace VoiceMenuBarLayout

enum class VoiceMenuBarAction {
  none,
  // Inserts a waiting result, else starts or stops a dictation (decided at the click).
  dictation,
  toggleConductor,
  cancelDictation,
  copyResult,
  cancelPendingAction,
  // Open the window, then activate the application.
  openActionReview,
  openMainWindow,
  // Restart the onboarding, open Getting Started, activate.
  gettingStarted,
  // Store the tab, open the settings window, activate.
  openSettingsTab,
  // Shut the controller down, then quit.
  quit,
};

enum class VoiceMenuBarElementKind {
  header,
  languageLine,
  // Idle with no speech model: opens the Local AI settings.
  getSpeechModel,
  reviewPendingAction,
  dictationRow,
  conductorRow,
  accessibilityLine,
  cancel,
  copyGroup,
  cancelPendingAction,
  viewLatestReceipt,
  divider,
  openMainWindow,
  gettingStarted,
  settingsMenu,
  quit,
};

// One session row: its button, and the key with its readiness beside it.
struct VoiceMenuShortcutRow {
  std::string title;
  std::string systemImage;
  std::string shortcut;
  std::string readinessTitle;
  std::string readinessSystemImage;
  bool isReady = false;
  // A session of this row's kind listens (the button is tinted red).
  bool isActive = false;
  bool isDisabled = false;
  VoiceMenuBarAction action = VoiceMenuBarAction::none;
  friend bool operator==(const VoiceMenuShortcutRow&, const VoiceMenuShortcutRow&) = default;
};

struct VoiceMenuSettingsItem {
  VoiceSettingsTab tab;
  std::string rawValue;
  std::string title;
  std::string systemImage;
  friend bool operator==(const VoiceMenuSettingsItem&, const VoiceMenuSettingsItem&) = default;
};

struct VoiceMenuBarElement {
  VoiceMenuBarElementKind kind = VoiceMenuBarElementKind::divider;
  // The header's and the lines' text, a button's or the menu's title.
  std::string title;
  std::string systemImage;
  bool isEnabled = true;
  VoiceMenuBarAction action = VoiceMenuBarAction::none;
  // Header: a session listens (the status is red). Lines: the good state (green, else orange).
  bool isHighlighted = false;
  // The copy group's exact-undo line; empty when the last insertion cannot be undone.
  std::string detail;
  std::optional<VoiceMenuShortcutRow> row;
  // The tab an openSettingsTab element opens directly; none opens the settings menu.
  std::optional<VoiceSettingsTab> settingsTab;
  friend bool operator==(const VoiceMenuBarElement&, const VoiceMenuBarElement&) = default;
};

namespace VoiceMenuBarRules {

// The rows start and stop what the toolbar's two buttons do, under the same rules.
using VoiceContentRules::conductorActionIsDisabled;
using VoiceContentRules::conductorActionTitle;
using VoiceContentRules::dictationActionIsDisabled;
using VoiceContentRules::dictationActionTitle;
std::string directInsertionStatusTitle(const VoiceContentInputs& in);

// The Conductor row names the key that stands in for the Function key on this desktop.
VoiceMenuShortcutRow dictationRow(const VoiceContentInputs& in);
VoiceMenuShortcutRow conductorRow(const VoiceContentInputs& in);

// The five settings tabs, in menu order.
std::array<VoiceMenuSettingsItem, 5> settingsItems();

// Every element shown for this reading, top to bottom.
std::vector<VoiceMenuBarElement> elements(const VoiceMenuBarInputs& in);

}  // namespace VoiceMenuBarRules

}  // namespace kiv

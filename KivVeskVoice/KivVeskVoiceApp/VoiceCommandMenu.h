#pragma once
// The application's menus as plain values: titles, enabled states and shortcuts, derived from
// the session controller's published state by pure functions. Each main window's menu bar
// renders these values again after every published change; the rules live only here.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv {

// What the Voice menu's rules read, taken from the controller in one go.
struct VoiceCommandInputs {
  VoiceSessionState sessionState;
  VoiceInteractionMode interactionMode = VoiceInteractionMode::dictation;
  bool resultNeedsInsertion = false;
  bool isBusy = false;
  bool isConductorConfirmationInFlight = false;
  bool onDeviceOnly = true;
  bool conductorHasPendingPlan = false;
  bool conductorIsExecuting = false;

  static VoiceCommandInputs of(const VoiceAppControlling& model);
};

namespace VoiceCommandRules {
std::string dictationCommandTitle(const VoiceCommandInputs& in);
bool dictationCommandIsDisabled(const VoiceCommandInputs& in);
std::string conductorCommandTitle(const VoiceCommandInputs& in);
// Follows the on-device-only setting itself, not which speech engine would run.
bool conductorCommandIsDisabled(const VoiceCommandInputs& in);
bool cancelCommandIsDisabled(const VoiceCommandInputs& in);
}  // namespace VoiceCommandRules

enum class AppCommand {
  newMainWindow,
  openSettings,
  openMenuBarPanel,
  quit,
  dictation,
  conductor,
  cancel,
};

struct AppMenuItem {
  std::optional<AppCommand> command;  // absent: a separator
  std::string title;
  bool enabled = true;
  // Portable key text such as "Ctrl+N", empty for none. Every menu shortcut acts in the window
  // whose menu bar holds it (each main window has its own), never as a global hot key.
  std::string shortcut;
  friend bool operator==(const AppMenuItem&, const AppMenuItem&) = default;
};

struct AppMenu {
  std::string title;
  std::vector<AppMenuItem> items;
  friend bool operator==(const AppMenu&, const AppMenu&) = default;
};

namespace AppMenus {
// The File and Voice menus, in menu-bar order. Without a tray icon the File menu offers the
// panel the icon would open.
std::vector<AppMenu> build(const VoiceCommandInputs& in, bool hasTrayIcon = false);
// Carries out a Voice-menu command, reading the controller at the moment of the click (the
// dictation item inserts a waiting result instead of starting a new session). File commands
// belong to the application and are not handled here; returns whether it handled `command`.
bool performVoiceCommand(AppCommand command, VoiceAppControlling& model);
}  // namespace AppMenus

}  // namespace kiv

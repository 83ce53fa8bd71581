#pragma once
// GNOME's custom keyboard shortcuts (Settings › Keyboard › Custom Shortcuts), read where GNOME
// keeps them: the list `custom-keybindings` of org.gnome.settings-daemon.plugins.media-keys, each
// entry a relocatable org.gnome.settings-daemon.plugins.media-keys.custom-keybinding with its
// name, command and binding. The program only reads them, to name the key a binding of its key
// sender has; it writes nothing there. Changes are told as they happen, on GLib's default main
// context (Qt's event loop in the application).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _GSettings;
struct _GSettingsBackend;

namespace kiv {

// GNOME's notation of a key ("<Control><Alt>k", "<Super>d") as GNOME's Settings shows it
// ("Ctrl+Alt+K", "Super+D"); empty for an empty or disabled binding.
std::string gnomeAcceleratorLabel(std::string_view accelerator);

class GnomeCustomShortcuts {
 public:
  // A shortcut counts when its command runs one of `programs`, by file name (the key sender of
  // any install, and the program itself, which takes the same key options, all hand the key to
  // this user's running program).
  // `backend`: where the settings are read, GSettings' default (dconf on a desktop) when none.
  explicit GnomeCustomShortcuts(std::vector<std::filesystem::path> programs, _GSettingsBackend* backend = nullptr);
  ~GnomeCustomShortcuts();
  GnomeCustomShortcuts(const GnomeCustomShortcuts&) = delete;
  GnomeCustomShortcuts& operator=(const GnomeCustomShortcuts&) = delete;

  // False where GNOME's schemas are not installed: nothing can be read.
  bool available() const { return list_ != nullptr; }
  // The key of the first custom shortcut whose command sends `option` ("--dictation"), as GNOME
  // shows it; none when no such shortcut has a key.
  std::optional<std::string> bindingFor(std::string_view option) const;
  // Called after any change of the list or of one of its entries.
  void onChanged(std::function<void()> handler) { onChanged_ = std::move(handler); }

 private:
  void readEntries();
  static void changed(_GSettings*, const char* key, void* self);

  std::vector<std::filesystem::path> programs_;
  _GSettingsBackend* backend_ = nullptr;
  _GSettings* list_ = nullptr;
  std::vector<_GSettings*> entries_;
  std::function<void()> onChanged_;
};

}  // namespace kiv

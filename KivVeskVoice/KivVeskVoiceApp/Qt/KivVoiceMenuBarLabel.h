#pragma once
// The application's status item. On a desktop with a tray host it is a tray icon showing the
// session controller's status symbol, with the tooltip "KivVoice"; activating it opens the
// menu-bar panel. Without a tray host nothing is shown, but the label still exists: it follows
// the symbol and, when made, hands the application delegate a way to open a main window.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "common/Signal.h"

#include <functional>
#include <memory>
#include <string>

class QSystemTrayIcon;

namespace kiv {

class KivVoiceMenuBarLabel {
 public:
  struct Context {
    VoiceAppControlling& model;
    std::function<void(std::string_view)> openWindow;
    std::function<void(std::function<void()>)> connectAppDelegate;
    // Whether to show a tray icon; false where no tray host exists.
    bool showsTrayIcon = false;
  };

  explicit KivVoiceMenuBarLabel(Context context);
  ~KivVoiceMenuBarLabel();
  KivVoiceMenuBarLabel(const KivVoiceMenuBarLabel&) = delete;
  KivVoiceMenuBarLabel& operator=(const KivVoiceMenuBarLabel&) = delete;

  const std::string& systemImage() const { return systemImage_; }
  // Null without a tray host.
  QSystemTrayIcon* trayIcon() const { return tray_.get(); }

 private:
  void render();

  Context context_;
  std::string systemImage_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  Connection modelChanged_;
};

}  // namespace kiv

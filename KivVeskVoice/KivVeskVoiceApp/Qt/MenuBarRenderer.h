#pragma once
// Renders the application's menus into one window's menu bar and renders them again after
// every change the session controller publishes. It holds no rule: titles, enabled states and
// shortcuts come from AppMenus.
#include "KivVeskVoice/KivVeskVoiceApp/VoiceCommandMenu.h"
#include "common/Signal.h"

#include <functional>
#include <vector>

class QAction;
class QMenuBar;

namespace kiv {

class MenuBarRenderer {
 public:
  using CommandHandler = std::function<void(AppCommand)>;

  // `model` and `menuBar` must outlive the renderer.
  MenuBarRenderer(QMenuBar& menuBar, VoiceAppControlling& model, CommandHandler handler, bool hasTrayIcon = false);
  MenuBarRenderer(const MenuBarRenderer&) = delete;
  MenuBarRenderer& operator=(const MenuBarRenderer&) = delete;

  // The action of a command, for tests; null when it has none.
  QAction* action(AppCommand command) const;
  void render();

 private:
  struct Entry {
    AppCommand command;
    QAction* action;
  };
  QMenuBar& menuBar_;
  VoiceAppControlling& model_;
  CommandHandler handler_;
  bool hasTrayIcon_ = false;
  std::vector<Entry> entries_;
  Connection modelChanged_;
};

}  // namespace kiv

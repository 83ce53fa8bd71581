#include "KivVeskVoice/KivVeskVoiceApp/Qt/MenuBarRenderer.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace kiv {

MenuBarRenderer::MenuBarRenderer(QMenuBar& menuBar, VoiceAppControlling& model, CommandHandler handler,
                                 bool hasTrayIcon)
    : menuBar_(menuBar), model_(model), handler_(std::move(handler)), hasTrayIcon_(hasTrayIcon) {
  for (const auto& menu : AppMenus::build(VoiceCommandInputs::of(model_), hasTrayIcon_)) {
    QMenu* qmenu = menuBar_.addMenu(QString::fromStdString(menu.title));
    for (const auto& item : menu.items) {
      if (!item.command) {
        qmenu->addSeparator();
        continue;
      }
      QAction* action = qmenu->addAction(QString());
      if (!item.shortcut.empty()) {
        action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut), QKeySequence::PortableText));
        action->setShortcutContext(Qt::WindowShortcut);
      }
      AppCommand command = *item.command;
      QObject::connect(action, &QAction::triggered, [this, command] { handler_(command); });
      entries_.push_back({command, action});
    }
  }
  // Shortcuts of a menu bar's actions are live only when the window holds them as well.
  if (auto* window = menuBar_.parentWidget()) {
    for (const auto& e : entries_) window->addAction(e.action);
  }
  render();
  modelChanged_ = model_.changed.connect([this] { render(); });
}

QAction* MenuBarRenderer::action(AppCommand command) const {
  for (const auto& e : entries_) {
    if (e.command == command) return e.action;
  }
  return nullptr;
}

void MenuBarRenderer::render() {
  for (const auto& menu : AppMenus::build(VoiceCommandInputs::of(model_), hasTrayIcon_)) {
    for (const auto& item : menu.items) {
      if (!item.command) continue;
      if (QAction* a = action(*item.command)) {
        a->setText(QString::fromStdString(item.title));
        a->setEnabled(item.enabled);
      }
    }
  }
}

}  // namespace kiv

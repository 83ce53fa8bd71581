#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVoiceMenuBarLabel.h"

#include "KivVeskVoice/ControllerSurface/AppScenes.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/StatusSymbolIcons.h"
#include "textcore/VoiceL10n.h"

#include <QSystemTrayIcon>

namespace kiv {

KivVoiceMenuBarLabel::KivVoiceMenuBarLabel(Context context) : context_(std::move(context)) {
  if (context_.showsTrayIcon) {
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip(QString::fromStdString(VoiceL10n::format("KivVoice")));
    auto openWindow = context_.openWindow;
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [openWindow](QSystemTrayIcon::ActivationReason why) {
      if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick ||
          why == QSystemTrayIcon::Context) {
        openWindow(AppScenes::menuBarPanel);
      }
    });
  }
  render();
  if (tray_) tray_->show();
  modelChanged_ = context_.model.changed.connect([this] { render(); });
  // The hand-over happens when the label is made, with or without a tray host, so the
  // delegate can open a main window even before any exists.
  auto openWindow = context_.openWindow;
  context_.connectAppDelegate([openWindow] { openWindow(AppScenes::main); });
}

KivVoiceMenuBarLabel::~KivVoiceMenuBarLabel() = default;

void KivVoiceMenuBarLabel::render() {
  auto symbol = context_.model.sessionDisplaySystemImage();
  if (symbol == systemImage_ && (!tray_ || !tray_->icon().isNull())) return;
  systemImage_ = std::move(symbol);
  if (tray_) tray_->setIcon(StatusSymbolIcons::icon(systemImage_));
}

}  // namespace kiv

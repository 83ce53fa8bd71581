#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVoiceMainWindow.h"

#include "KivVeskVoice/ConductorViews/Qt/ConductorStatusCard.h"
#include "KivVeskVoice/ControllerSurface/AppScenes.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingAutoPresenterView.h"
#include "KivVeskVoice/Settings/Qt/VoiceLocalAISettings.h"
#include "KivVeskVoice/Settings/Qt/VoiceSettingsView.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/Shell/Qt/VoiceContentView.h"

#include "textcore/VoiceL10n.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QShowEvent>

namespace kiv {

KivVoiceMainWindow::KivVoiceMainWindow(Context context)
    : context_(std::move(context)) {
  // Stamped before the window is first laid out, so anything that looks for main windows
  // recognises it from the start.
  setObjectName(QString::fromUtf8(AppScenes::mainWindowIdentifier.data(),
                                  static_cast<int>(AppScenes::mainWindowIdentifier.size())));
  VoiceOnboardingModel* onboarding = context_.onboarding;
  std::function<void()> restartOnboarding;
  if (onboarding) restartOnboarding = [onboarding] { onboarding->restart(); };
  auto& model = context_.model;
  content_ = new VoiceContentView(
      VoiceContentView::Context{context_.model, context_.defaults, context_.openWindow,
                                context_.openWindowWithoutActivating, std::move(restartOnboarding),
                                [this](QWidget* parent) -> QWidget* {
                                  return new VoiceSettingsView(context_.model, context_.defaults,
                                                               VoiceSettingsPresentation::inlined, parent);
                                },
                                [this](QWidget* parent) -> QWidget* {
                                  VoiceLocalAIServices* services = context_.model.localAIServices();
                                  return services ? new VoiceLocalAISettings(*services, false, parent) : nullptr;
                                },
                                [&model](QWidget* parent, std::function<void()> openReviewWindow) -> QWidget* {
                                  return new ConductorStatusCard(model, std::move(openReviewWindow), parent);
                                }},
      this);
  setCentralWidget(content_);
  if (onboarding) {
    auto openWindow = context_.openWindow;
    new VoiceOnboardingAutoPresenterView(context_.executor, *onboarding, context_.defaults,
                                         [openWindow] { openWindow(AppScenes::onboarding); }, this);
  }
  menus_ = std::make_unique<MenuBarRenderer>(*menuBar(), context_.model, [this](AppCommand c) { perform(c); },
                                              context_.hasTrayIcon);

  activeObserver_ = context_.didBecomeActive.connect([&model] { model.refreshPermissionsAndRoute(); });
  terminateObserver_ = context_.willTerminate.connect([&model] { model.shutdown(); });
}

KivVoiceMainWindow::~KivVoiceMainWindow() { startupTask_.cancel(); }

const std::string& KivVoiceMainWindow::selectedSection() const { return content_->selectedSectionRaw(); }

void KivVoiceMainWindow::setSelectedSection(std::string section) { content_->setSelectedSectionRaw(std::move(section)); }

void KivVoiceMainWindow::perform(AppCommand command) {
  if (!AppMenus::performVoiceCommand(command, context_.model)) context_.performApplicationCommand(command);
}

void KivVoiceMainWindow::handOver() {
  // The closures capture the application's window actions, never this window, so they stay
  // usable after the window has gone.
  auto openWindow = context_.openWindow;
  auto dismissWindow = context_.dismissWindow;
  context_.connectAppDelegate([openWindow] { openWindow(AppScenes::main); });
  context_.model.setOpenActionReviewWindow([openWindow] { openWindow(AppScenes::conductorReview); });
  context_.model.setDismissActionReviewWindow([dismissWindow] { dismissWindow(AppScenes::conductorReview); });
}

void KivVoiceMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  handOver();
  if (startupPosted_) return;
  startupPosted_ = true;
  auto& model = context_.model;
  startupTask_ = context_.executor.postAfter(Executor::Duration::zero(), [&model] { model.startup(); });
}

void KivVoiceMainWindow::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (!event->isAccepted()) return;
  // Without a tray icon a closed window leaves nothing on screen while KivVoice keeps running:
  // say once, when the user closes it, where it went and how to get it back.
  if (event->spontaneous() && !context_.hasTrayIcon && !context_.defaults.boolValue(noTrayNoticeKey)) {
    context_.defaults.set(noTrayNoticeKey, true);
    auto* notice = new QMessageBox(
        QMessageBox::Information, QStringLiteral("KivVoice"),
        QString::fromStdString(VoiceL10n::format("KivVoice keeps running without a window")),
        QMessageBox::Ok);
    notice->setInformativeText(QString::fromStdString(VoiceL10n::format(
        "Your dictation and Conductor keys still work. This desktop shows no tray icon, so to get the window "
        "back, open KivVoice again from the application launcher; to quit, open it and choose File \u203A Quit KivVoice.")));
    notice->setObjectName(QStringLiteral("voice.mainWindow.noTrayNotice"));
    notice->setAttribute(Qt::WA_DeleteOnClose);
    widenToTitle(notice);
    notice->show();
  }
  // A closed window waits for its deletion; it observes nothing from now on.
  activeObserver_.disconnect();
  terminateObserver_.disconnect();
  startupTask_.cancel();
}

}  // namespace kiv

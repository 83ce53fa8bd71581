#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVoiceMainWindow.h"

#include "KivVeskVoice/KivVeskVoiceApp/AppScenes.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QShowEvent>

namespace kiv {

KivVoiceMainWindow::KivVoiceMainWindow(Context context)
    : context_(std::move(context)), selectedSection_(AppScenes::selectedSectionDefault) {
  // Stamped before the window is first laid out, so anything that looks for main windows
  // recognises it from the start.
  setObjectName(QString::fromUtf8(AppScenes::mainWindowIdentifier.data(),
                                  static_cast<int>(AppScenes::mainWindowIdentifier.size())));
  // The main content comes with the main window's pages; until then the page is empty.
  auto* page = new QWidget(this);
  page->setObjectName("voice.main.content");
  setCentralWidget(page);
  menus_ = std::make_unique<MenuBarRenderer>(*menuBar(), context_.model, [this](AppCommand c) { perform(c); });

  auto& model = context_.model;
  activeObserver_ = context_.didBecomeActive.connect([&model] { model.refreshPermissionsAndRoute(); });
  terminateObserver_ = context_.willTerminate.connect([&model] { model.shutdown(); });
}

KivVoiceMainWindow::~KivVoiceMainWindow() { startupTask_.cancel(); }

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
  // A closed window waits for its deletion; it observes nothing from now on.
  activeObserver_.disconnect();
  terminateObserver_.disconnect();
  startupTask_.cancel();
}

}  // namespace kiv

#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"

#include <QEvent>
#include <QThread>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kiv::testing {

namespace {
std::string privateFolder;

void pointXdgFoldersAtTemporaryOnes() {
  std::string pattern = "/tmp/kiv-app-tests-XXXXXX";
  if (!mkdtemp(pattern.data())) return;
  // Removed when the test program ends.
  privateFolder = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(privateFolder, ignored);
  });
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    setenv(name, pattern.c_str(), 1);
  }
  std::string runtime = pattern + "/runtime";
  if (mkdir(runtime.c_str(), 0700) == 0) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}
// The offscreen platform says so whenever a window is raised or sized; nothing to act on.
QtMessageHandler standardHandler = nullptr;
void quietOffscreenNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith("This plugin does not support")) return;
  if (standardHandler) standardHandler(type, context, message);
}
}  // namespace

QApplication& offscreenApplication() {
  static QApplication* app = [] {
    pointXdgFoldersAtTemporaryOnes();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    standardHandler = qInstallMessageHandler(quietOffscreenNotices);
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

void flushEvents() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace kiv::testing

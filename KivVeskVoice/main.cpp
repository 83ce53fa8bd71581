// KivVoice: push-to-talk dictation. The program runs the application type on Qt's event loop.
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationCommandLine.h"
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationInstanceChannel.h"
#include "KivVeskVoice/KivVeskVoiceApp/InterruptedWriteLeftovers.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVeskVoiceApp.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/QtMainExecutor.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/QtPlatformServices.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/TerminationSignals.h"
#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppModelController.h"
#include "common/Logger.h"
#include "platform/AppPaths.h"
#include "platform/Bundle.h"
#include "platform/linux/JsonFilePreferencesStore.h"
#include "platform/linux/LinuxSystemLocale.h"
#include "textcore/VoiceL10n.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Hot keys and paste speak X11, so Qt uses its X11 platform unless told otherwise (Wayland
// sessions run it through XWayland). False when there is no X display to use.
bool choosePlatform(const char* program) {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr,
                 "KivVoice: no X display (DISPLAY is not set). Start it on a desktop session, or without one "
                 "under a virtual display: xvfb-run -a %s (QT_QPA_PLATFORM=offscreen also works).\n",
                 program);
    return false;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  return true;
}

// The terminal shows errors only, unless KIVVOICE_LOG asks for more (notice, info, debug).
void chooseLogLevel() {
  using namespace kiv;
  const char* asked = std::getenv("KIVVOICE_LOG");
  auto level = asked && *asked ? logLevelNamed(asked) : std::optional<LogLevel>(LogLevel::error);
  if (!level) {
    std::fprintf(stderr, "KivVoice: KIVVOICE_LOG=%s is not one of error, notice, info, debug; using error.\n", asked);
    level = LogLevel::error;
  }
  Logger::setStandardErrorLevel(*level);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kiv;
  const auto commandLine = ApplicationCommandLine::parse(std::vector<std::string_view>(argv + 1, argv + argc));
  if (commandLine.action == ApplicationCommandLine::Action::help) {
    std::fputs(ApplicationCommandLine::usage(argc > 0 ? argv[0] : "KivVoice").c_str(), stdout);
    return 0;
  }
  if (commandLine.action == ApplicationCommandLine::Action::version) {
    const auto bundle = Bundle::main();
    const Json* value = bundle ? bundle->objectForInfoDictionaryKey("CFBundleShortVersionString") : nullptr;
    const auto version = value && value->is_string() ? value->get<std::string>() : std::string();
    std::fputs(ApplicationCommandLine::versionLine(version).c_str(), stdout);
    return 0;
  }
  chooseLogLevel();
  if (!choosePlatform(argv[0])) return 1;
  TerminationSignals terminationSignals;

  const Logger log("Application");
  AppPaths paths;
  std::optional<ApplicationInstanceChannel> instance;
  if (auto runtime = paths.userTemporaryDirectory()) {
    instance.emplace(*runtime / "KivVoice");
    auto role = instance->claim();
    if (role && *role == ApplicationInstanceChannel::Role::secondary) {
      std::fprintf(stderr, "KivVoice is already running; its window was brought forward.\n");
      return 0;
    }
    if (role && *role == ApplicationInstanceChannel::Role::unreachable) {
      std::fprintf(stderr, "KivVoice is already running but did not answer.\n");
      return 1;
    }
    if (!role) {
      log.error("event=instance_channel_unavailable reason=%s", role.error().c_str());
      instance.reset();
    }
  }
  // Only the one instance may sweep: another could be writing those files right now.
  if (instance) {
    if (const std::size_t removed = removeInterruptedWriteLeftovers(paths))
      log.notice("event=interrupted_write_leftovers_removed count=%zu", removed);
  }

  QApplication qapp(argc, argv);
  QApplication::setApplicationName("KivVoice");
  QApplication::setApplicationDisplayName("KivVoice");

  auto bundle = Bundle::main();
  const Json info = bundle ? bundle->infoDictionary() : Json::object();
  const auto resources = bundle ? bundle->bundleURL() / "Contents" / "Resources" : std::filesystem::path();
  VoiceL10n::start(resources, LinuxSystemLocale().currentIdentifier());
  // The application's icon: every window's, and the one the brand mark draws.
  QApplication::setWindowIcon(QIcon(QString::fromStdString((resources / "KivVoice.png").string())));

  JsonFilePreferencesStore defaults(paths.preferencesDirectory());
  QtMainExecutor executor;
  KivVeskVoiceApp app(
      executor, defaults,
      [&]() -> std::unique_ptr<VoiceAppControlling> {
        return std::make_unique<VoiceAppModelController>(executor, defaults, info, resources,
                                                         makeLinuxPlatform(executor, &defaults));
      },
      KivVeskVoiceApp::Options{QSystemTrayIcon::isSystemTrayAvailable()});

  terminationSignals.watch([&](int signal) {
    log.notice("event=signal number=%d", signal);
    app.terminate();
  });
  std::unique_ptr<QSocketNotifier> reopenRequests;
  if (instance) {
    reopenRequests = std::make_unique<QSocketNotifier>(instance->fileDescriptor(), QSocketNotifier::Read);
    QObject::connect(reopenRequests.get(), &QSocketNotifier::activated, [&] {
      if (instance->acceptRequests() > 0) app.reopen();
    });
  }

  app.launch();
  QApplication::exec();
  terminationSignals.stopWatching();
  return 0;
}

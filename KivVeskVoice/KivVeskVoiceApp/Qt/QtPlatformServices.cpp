#include "KivVeskVoice/KivVeskVoiceApp/Qt/QtPlatformServices.h"

#include "KivVeskVoice/LocalModel/Gemma4InferenceService.h"
#include "KivVeskVoice/Whisper/WhisperRuntime.h"
#include "platform/linux/LinuxCapturePermissions.h"
#include "platform/linux/LinuxSpeechRecognizer.h"
#include "platform/linux/LinuxSystemLanguageModel.h"
#include "platform/linux/LinuxSystemLocale.h"
#include "platform/linux/LinuxSystemEvents.h"
#include "platform/linux/XdgOpenWorkspace.h"
#include "platform/linux/PulseAudioEngine.h"
#include "platform/linux/PulseAudioPropertySource.h"
#include "platform/linux/X11EventTap.h"
#include "platform/linux/X11HotKeyCenter.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/sim/SimulatedOverlayPanel.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QSocketNotifier>

namespace kiv {

QtScreenInfo::QtScreenInfo() : connections_(std::make_unique<QObject>()) {
  auto changed = [this] {
    watch();
    screensChanged.emit();
  };
  QObject::connect(qApp, &QGuiApplication::screenAdded, connections_.get(), changed);
  QObject::connect(qApp, &QGuiApplication::screenRemoved, connections_.get(), changed);
  QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, connections_.get(), changed);
  watch();
}

QtScreenInfo::~QtScreenInfo() = default;

void QtScreenInfo::watch() {
  for (QScreen* screen : QGuiApplication::screens()) {
    QObject::disconnect(screen, &QScreen::geometryChanged, connections_.get(), nullptr);
    QObject::connect(screen, &QScreen::geometryChanged, connections_.get(), [this] { screensChanged.emit(); });
  }
}

std::optional<ScreenGeometry> QtScreenInfo::mainScreen() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  QRect g = screen->geometry();
  ScreenGeometry geometry;
  geometry.frame = ScreenRect{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
  return geometry;
}

VoiceAppPlatform makeLinuxPlatform(Executor& main, const PreferencesStore* preferences) {
  VoiceAppPlatform platform;
  platform.locale = std::make_unique<LinuxSystemLocale>();
  platform.speechRecognizers = std::make_unique<LinuxSpeechRecognizerFactory>();
  std::unique_ptr<XkbKeyboardLayout> keyboard = XkbKeyboardLayout::connect();
  if (int fd = keyboard->fileDescriptor(); fd >= 0) {
    // Layout changes arrive on the X connection; they are read on the event loop.
    auto notifier = std::make_shared<QSocketNotifier>(fd, QSocketNotifier::Read);
    XkbKeyboardLayout* layout = keyboard.get();
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [layout] { layout->dispatchPendingEvents(); });
    platform.attachments = notifier;
  }
  platform.keyboardLayout = std::move(keyboard);
  platform.screens = std::make_unique<QtScreenInfo>();
  platform.announcer = std::make_unique<SilentAccessibilityAnnouncer>();
  platform.displaySettings = std::make_unique<DefaultAccessibilityDisplaySettings>();
  platform.makeOverlayPanel = [](const OverlayPanelConfiguration& configuration, VoiceOverlayState&,
                                 std::function<void()>) -> std::unique_ptr<OverlayPanel> {
    return std::make_unique<SimulatedOverlayPanel>(configuration);
  };
  platform.audioEngine = std::make_unique<PulseAudioEngine>();
  platform.capturePermissions = std::make_unique<LinuxCapturePermissions>();
  platform.whisperRuntime = std::make_shared<WhisperInferenceRuntime>(main);
  platform.gemma = &Gemma4InferenceService::shared();
  platform.systemLanguageModel = std::make_unique<LinuxSystemLanguageModel>();

  // The global keys on one X connection, read on its own thread and handed to the event loop.
  auto connection = std::make_shared<X11InputConnection>(main);
  const std::string functionKey =
      preferences ? functionKeySubstituteName(*preferences) : std::string(defaultFunctionKeySubstitute);
  platform.hotKeys = std::make_unique<X11HotKeyCenter>(*connection);
  platform.eventTaps = std::make_unique<X11EventTapFactory>(*connection, functionKey);
  platform.inputMonitoring = std::make_unique<X11InputMonitoringAccess>();
  platform.inputConnection = std::move(connection);
  platform.functionKeyDisplayName = [functionKey] { return functionKey; };
  platform.workspace = std::make_unique<XdgOpenWorkspace>(&main);
  platform.audioRoute = std::make_unique<PulseAudioPropertySource>();
  platform.systemEvents = std::make_unique<LinuxSystemEvents>(*platform.keyboardLayout, *platform.screens);
  return platform;
}

}  // namespace kiv

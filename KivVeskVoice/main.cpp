// KivVoice: push-to-talk dictation. The program runs the application type on Qt's event loop.
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationCommandLine.h"
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationInstanceChannel.h"
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyCommand.h"
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyIntake.h"
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeySender.h"
#include "KivVeskVoice/KivVeskVoiceApp/InterruptedWriteLeftovers.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/KivVeskVoiceApp.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/QtMainExecutor.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/QtPlatformServices.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/TerminationSignals.h"
#include "KivVeskVoice/KivVeskVoiceApp/SettingsDamage.h"
#include "KivVeskVoice/KivVeskVoiceApp/SettingsSaveFailure.h"
#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppModelController.h"
#include "KivVeskVoice/SessionState/DesktopKeyFacts.h"
#include "common/Logger.h"
#include "common/StandardErrorLevel.h"
#include "platform/AppPaths.h"
#include "platform/Bundle.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "platform/linux/CurrentDesktop.h"
#include "platform/linux/DesktopKeyRepeat.h"
#include "platform/linux/InstalledLauncher.h"
#include "platform/linux/DesktopNotification.h"
#include "platform/linux/GlobalShortcutsPortal.h"
#include "platform/linux/GnomeCustomShortcuts.h"
#include "platform/linux/JsonFilePreferencesStore.h"
#include "platform/linux/LinuxSystemLocale.h"
#include "speechruntime/InferenceBackends.h"
#include "textcore/VoiceL10n.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Blocks of this size and more are mapped on their own (glibc's first threshold is 128 KiB).
constexpr int kMappedBlockBytes = 256 * 1024;

// Whether Qt has the platform plugin `name` ("wayland") where it looks for plugins.
bool qtPlatformPluginPresent(const QString& name) {
  QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
  for (const QString& folder : folders) {
    if (!QDir(folder + QStringLiteral("/platforms"))
             .entryList({QStringLiteral("libq%1*.so").arg(name)}, QDir::Files)
             .isEmpty())
      return true;
  }
  return false;
}

// Said on standard error and, for a start from the desktop's menu that has no terminal, as a
// desktop notification.
void cannotStart(const std::string& reason) {
  std::fprintf(stderr, "KivVoice: %s\n", reason.c_str());
  kiv::showDesktopNotification("KivVoice", "KivVoice could not start", reason, std::chrono::seconds(2));
}

// A Wayland session gets Qt's Wayland platform (X11 through Xwayland when its plugin is
// missing); an X11 session its X11 platform. False when there is no display to use.
bool choosePlatform(const char* program) {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (qtPlatformPluginPresent(QStringLiteral("wayland"))) {
      qputenv("QT_QPA_PLATFORM", x11 ? "wayland;xcb" : "wayland");
      return true;
    }
    if (!x11) {
      cannotStart(
          "this Wayland session needs Qt's Wayland platform (the package qt6-wayland), which is not installed, and "
          "there is no X display (DISPLAY) to use instead. Install qt6-wayland.");
      return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    cannotStart("no display (neither WAYLAND_DISPLAY nor DISPLAY is set). Start it on a desktop session, or without "
                "one under a virtual display: xvfb-run -a " +
                std::string(program) + " (QT_QPA_PLATFORM=offscreen also works).");
    return false;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kiv;
  // Stamped with the moment the desktop started this launch: a key's press and release may
  // reach the running instance out of order, and a loaded machine may start the launch's code
  // long after the key.
  const std::uint64_t startedAt = ApplicationKeyCommand::processStartedAt();
  const auto commandLine =
      ApplicationCommandLine::parse(std::vector<std::string_view>(argv + 1, argv + argc), startedAt);
  if (commandLine.action == ApplicationCommandLine::Action::invalid) {
    std::fprintf(stderr, "KivVoice: %s (see --help).\n", commandLine.error.c_str());
    return 2;
  }
  if (commandLine.action == ApplicationCommandLine::Action::sendKey) return sendKeyToRunningInstance(*commandLine.key);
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
  // Each dictation's audio buffers are megabytes, made and freed once a dictation. glibc raises
  // its threshold for mapping a block of its own to the size of the last one freed, and after
  // that such buffers come from the heap, which gives memory back only from its top: the resident
  // memory then kept a freed buffer or two, more or less at random. A fixed threshold keeps them
  // mapped, and freeing one gives it back.
  mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
  // The terminal shows errors only, unless KIVVOICE_LOG asks for more.
  useStandardErrorLevelAsked("KivVoice");
  if (!choosePlatform(argv[0])) return 1;
  TerminationSignals terminationSignals;

  const Logger log("Application");
  // The texts first: a second launch's line is the first thing a user may read.
  auto bundle = Bundle::main();
  const Json info = bundle ? bundle->infoDictionary() : Json::object();
  const auto resources = bundle ? bundle->bundleURL() / "Contents" / "Resources" : std::filesystem::path();
  const LinuxSystemLocale systemLocale;
  VoiceL10n::start(resources, systemLocale.currentIdentifier(), systemLocale.preferredLanguages());
  AppPaths paths;
  std::optional<ApplicationInstanceChannel> instance;
  auto runtime = paths.userTemporaryDirectory();
  if (!runtime) {
    // Without its runtime folder the program runs without the one-instance channel: a second
    // launch runs as a second instance, and the desktop's key bindings cannot reach this one.
    // Said here, where the cause is known, and shown once the texts are loaded.
    log.error("event=runtime_folder_refused reason=%s", runtime.error().description().c_str());
  }
  if (runtime) {
    instance.emplace(*runtime / "KivVoice");
    auto role = instance->claim();
    if (role && *role == ApplicationInstanceChannel::Role::secondary) {
      // Whether the window came forward is the desktop's decision (a window manager may refuse
      // the activation, a Wayland compositor does without a token), so only the request is told.
      std::fprintf(stderr, "%s\n", VoiceL10n::format("KivVoice is already running; it was asked to show its window.").c_str());
      return 0;
    }
    if (role && *role == ApplicationInstanceChannel::Role::unreachable) {
      std::fprintf(stderr, "%s\n", VoiceL10n::format("KivVoice is already running but did not answer.").c_str());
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

  // Before any model: the one line that names the CPU code this processor runs is in every log.
  loadInferenceBackends();

  // Qt 6.4 asks whether the desktop's accessibility is on once, as it starts, and never again: a
  // user who turns it on from this program (Allow Accessibility) would find none of its windows
  // until it restarted, and neither QAccessible::setActive nor any other call of Qt's connects the
  // running program to the accessibility bus. So the program is on that bus from the start, as
  // GTK programs are; a screen reader started later finds it.
  if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  QApplication qapp(argc, argv);
  const bool wayland = QGuiApplication::platformName() == "wayland";
  // A Wayland session whose program runs through Xwayland (Qt's Wayland platform missing): the
  // program's X11 key grab sees only the keys of X11 windows, so the keys are the desktop's to
  // deliver, as on Wayland.
  const bool throughXwayland = !wayland && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                               QGuiApplication::platformName() == "xcb";
  const bool desktopDeliversKeys = wayland || throughXwayland;
  log.notice("event=display_server kind=%s qt_platform=%s", wayland ? "wayland" : throughXwayland ? "xwayland" : "x11",
             QGuiApplication::platformName().toUtf8().constData());
  QApplication::setApplicationName("KivVoice");
  QApplication::setApplicationDisplayName("KivVoice");

  // The application's icon: every window's, and the one the brand mark draws.
  QApplication::setWindowIcon(QIcon(QString::fromStdString((resources / "KivVoice.png").string())));

  // A settings file that cannot be written (a full disk, a failing one) is told once per run of
  // failures as a desktop notification, sent from a thread of its own so that a slow
  // notification service never holds up the change that failed; each waits at most 2 s and is
  // joined before the program ends.
  DesktopNotices notices("KivVoice", std::chrono::seconds(2));
  if (!runtime) {
    const std::string text = VoiceL10n::format("KivVoice runs without its key channel: %@. Set XDG_RUNTIME_DIR to a private folder of yours, or have that folder removed.",
                                               runtimeFolderRefusalText(runtime.error()));
    notices.send("KivVoice", text);
  }
  JsonFilePreferencesStore defaults(paths.preferencesDirectory());
  defaults.onSaveFailure([&, folder = paths.preferencesDirectory()](const FileError& error) {
    const std::string text = settingsSaveFailureText(error, folder);
    log.error("event=settings_not_saved_notice");
    notices.send("KivVoice", text);
  });
  // Changes a full disk kept in memory are written as soon as a signal asks the program to end,
  // before the shut-down waits on anything (a transcription, another program), and once more
  // if the watch has to end the process.
  terminationSignals.beforeEnding(
      [&defaults] { defaults.savePendingChanges(TerminationSignals::defaultWriteGrace); });
  struct EndSavingBeforeTheStoreGoes {
    TerminationSignals& signals;
    ~EndSavingBeforeTheStoreGoes() { signals.beforeEnding(nullptr); }
  } endSaving{terminationSignals};
  QtMainExecutor executor;
  KivVeskVoiceApp app(
      executor, defaults,
      [&]() -> std::unique_ptr<VoiceAppControlling> {
        return std::make_unique<VoiceAppModelController>(executor, defaults, info, resources,
                                                         makeLinuxPlatform(executor, &defaults,
                                                                           wayland ? DisplayServer::wayland
                                                                                   : DisplayServer::x11));
      },
      KivVeskVoiceApp::Options{QSystemTrayIcon::isSystemTrayAvailable()});

  terminationSignals.watch([&](int signal) {
    log.notice("event=signal number=%d", signal);
    app.terminate();
  });
  // A held key whose binding repeats its toggle (GNOME's custom shortcuts) ends its session
  // when the repeats stop: the relay says when to look again.
  ToggleRepeatHold::Timing toggleRepeat;
  if (const auto repeat = readDesktopKeyRepeat()) toggleRepeat = {repeat->delay, repeat->interval};
  ApplicationKeyRelay keyRelay(executor, toggleRepeat);
  QTimer heldToggleCheck;
  heldToggleCheck.setSingleShot(true);
  const auto checkHeldToggleLater = [&] {
    const auto deadline = keyRelay.nextHoldDeadline();
    if (!deadline) return heldToggleCheck.stop();
    const auto now = ApplicationKeyCommand::now();
    heldToggleCheck.start(*deadline > now ? int((*deadline - now + 999'999) / 1'000'000) : 0);
  };
  // Each hold key as the desktop delivers it, for the windows: what its portal bound, GNOME's
  // custom shortcut that runs the key sender, and whether a key of it came (which proves a
  // binding works). Set up below, once the window is there.
  std::unique_ptr<GlobalShortcutsPortal> shortcutsPortal;
  std::unique_ptr<GnomeCustomShortcuts> gnomeShortcuts;
  struct KeySeen {
    std::optional<std::string> portalTrigger, desktopBinding, desktopRecord;
    bool delivered = false;
  };
  std::map<ApplicationKeyCommand::Key, KeySeen> keysSeen;
  const auto showDesktopKeys = [&] {
    if (!desktopDeliversKeys) return;
    for (const auto key : {ApplicationKeyCommand::Key::dictation, ApplicationKeyCommand::Key::conductor}) {
      const std::string id(ApplicationKeyCommand::name(key));
      KeySeen& seen = keysSeen[key];
      DesktopKeyFacts facts;
      if (shortcutsPortal && shortcutsPortal->state() == GlobalShortcutsPortal::State::bound) {
        facts.portalTrigger = shortcutsPortal->triggerOf(id);
        // Named as Plasma names its keys ("Ctrl+Alt+Space"); no key is "".
        if (const auto keys = shortcutsPortal->recordedKeysOf(id)) {
          facts.desktopRecord =
              keys->empty() ? "" : QKeySequence(keys->front()).toString(QKeySequence::NativeText).toStdString();
        }
      }
      if (gnomeShortcuts) facts.desktopBinding = gnomeShortcuts->bindingFor("--" + id);
      // A key the desktop changed has still to prove itself.
      if (facts.portalTrigger != seen.portalTrigger || facts.desktopBinding != seen.desktopBinding ||
          facts.desktopRecord != seen.desktopRecord)
        seen = {facts.portalTrigger, facts.desktopBinding, facts.desktopRecord, false};
      facts.delivered = seen.delivered;
      app.model().setDesktopKey(key == ApplicationKeyCommand::Key::dictation ? VoiceInteractionMode::dictation
                                                                             : VoiceInteractionMode::conductor,
                                desktopKeyFor(facts));
    }
  };
  const auto keyCame = [&](ApplicationKeyCommand::Key key) {
    if (!desktopDeliversKeys || keysSeen[key].delivered) return;
    keysSeen[key].delivered = true;
    showDesktopKeys();
  };
  // The channel is read, checked and answered on a thread of its own; this thread only gets the
  // keys whose senders confirmed them.
  std::unique_ptr<ApplicationKeyIntake> keyIntake;
  if (instance) {
    keyIntake = std::make_unique<ApplicationKeyIntake>(
        *instance, keyRelay, executor, [&](ApplicationKeyIntake::Delivery delivery) {
          if (delivery.reopen > 0) app.reopen();
          for (const auto& key : delivery.keys) {
            keyCame(key.key);
            keyRelay.apply(key, app.model());
          }
          checkHeldToggleLater();
        });
  }
  QObject::connect(&heldToggleCheck, &QTimer::timeout, [&] {
    // Repeats that queued up while this thread was busy still count as the key held.
    if (keyIntake) keyIntake->deliverWaiting();
    keyRelay.endReleasedHolds(app.model());
    checkHeldToggleLater();
  });

  // GNOME lets no program paste into another: terminals and browsers are reached only through
  // the input-method helper, which Getting Started and Settings then offer for them.
  if (wayland && currentDesktopIs("GNOME")) app.model().setInputMethodServesTerminals(true);
  app.launch();
  // A settings file found damaged is told once, in a window of its own beside the main one: what
  // was kept, and where the file as it was lies.
  std::unique_ptr<QMessageBox> damageNotice;
  if (const auto damage = defaults.damage()) {
    log.notice("event=settings_damaged_notice values_kept=%zu", damage->valuesKept);
    damageNotice = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("KivVoice"),
                                                 QString::fromStdString(settingsDamageText(*damage)), QMessageBox::Ok);
    damageNotice->setWindowRole(QStringLiteral("settings-damaged"));
    damageNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    damageNotice->show();
  }
  // On Wayland the desktop may offer global shortcuts through its portal; the user confirms or
  // picks the keys there. Its own key bindings, running the key options, work either way.
  if (desktopDeliversKeys) {
    // Keys Plasma binds at once for a new user (a shortcut asked for without one gets no key),
    // free among Plasma's and KWin's own defaults and the input methods' (fcitx5 and IBus take
    // Ctrl+Space, KRunner Alt+Space).
    shortcutsPortal = std::make_unique<GlobalShortcutsPortal>(
        std::vector<GlobalShortcutsPortal::Shortcut>{
            {"dictation", VoiceL10n::format("Dictation: hold to speak, release to insert"), "CTRL+ALT+space"},
            {"conductor", VoiceL10n::format("Conductor: hold to speak a command"), "CTRL+ALT+SHIFT+space"},
            {"undo", VoiceL10n::format("Undo the last dictation"), "ALT+SHIFT+space"}},
        [&](const std::string& id, bool down) {
          const auto key = ApplicationKeyCommand::keyNamed(id);
          if (!key) return;
          keyCame(*key);
          keyRelay.perform({*key, down ? ApplicationKeyCommand::Phase::press : ApplicationKeyCommand::Phase::release,
                            ApplicationKeyCommand::now()},
                           app.model());
        });
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    const auto keySender = keySenderForExecutable(executable);
    std::string hint;
    // GNOME has no portal for the keys: Settings and Getting Started name the custom shortcut to
    // add, with the command as the desktop must run it (no PATH, no ~), and the key of the one
    // the user added.
    if (currentDesktopIs("GNOME")) {
      hint = gnomeCustomShortcutHint(keySender.string());
      gnomeShortcuts = std::make_unique<GnomeCustomShortcuts>(
          std::vector<std::filesystem::path>{keySender, executable, launcherForExecutable(executable)});
      gnomeShortcuts->onChanged(showDesktopKeys);
    }
    if (throughXwayland) {
      std::string xwayland =
          VoiceL10n::format("KivVoice runs through Xwayland here: keys it watches itself work only in X11 windows.");
      if (!qtPlatformPluginPresent(QStringLiteral("wayland")))
        xwayland += " " + VoiceL10n::format("Install the package qt6-wayland to run it as a Wayland program.");
      hint = xwayland + (hint.empty() ? "" : " " + hint);
    }
    app.model().setDesktopShortcutHint(hint);
    // Where the user changes these keys; the windows record none of them.
    if (currentDesktopIs("KDE")) app.model().setKeyBindingPlace(VoiceKeyBindingPlace::plasmaShortcuts);
    else if (currentDesktopIs("GNOME")) app.model().setKeyBindingPlace(VoiceKeyBindingPlace::gnomeCustomShortcuts);
    else if (currentDesktopIs("sway") || std::getenv("SWAYSOCK"))
      app.model().setKeyBindingPlace(VoiceKeyBindingPlace::swayConfiguration);
    // Plasma's portal names the key it asked for even where another action holds it: the
    // tiles show the key its shortcut service really gave.
    if (currentDesktopIs("KDE")) {
      std::ifstream cgroup("/proc/self/cgroup");
      shortcutsPortal->readKdeShortcutRecord(GlobalShortcutsPortal::kdeComponentName(
          std::string(std::istreambuf_iterator<char>(cgroup), std::istreambuf_iterator<char>())));
    }
    shortcutsPortal->onStateChanged([&](GlobalShortcutsPortal::State) { showDesktopKeys(); });
    shortcutsPortal->onShortcutsChanged(showDesktopKeys);
    showDesktopKeys();
    shortcutsPortal->start();
  }
  QApplication::exec();
  terminationSignals.stopWatching();
  defaults.onSaveFailure(nullptr);
  return 0;
}

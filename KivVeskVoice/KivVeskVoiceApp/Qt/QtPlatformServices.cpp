#include "KivVeskVoice/KivVeskVoiceApp/Qt/QtPlatformServices.h"

#include "KivVeskVoice/HotKeysInsertion/ConductorKeyChoices.h"
#include "KivVeskVoice/LocalModel/Gemma4InferenceService.h"
#include "KivVeskVoice/Overlay/Qt/GioAccessibilityDisplaySettings.h"
#include "KivVeskVoice/Overlay/Qt/GnomeShellOverlayPanel.h"
#include "KivVeskVoice/Overlay/Qt/LayerShellOverlayPanel.h"
#include "KivVeskVoice/Overlay/Qt/QtAccessibilityAnnouncer.h"
#include "KivVeskVoice/Overlay/Qt/QtOverlayPanel.h"
#include "KivVeskVoice/Overlay/Qt/QtScreenInfo.h"
#include "KivVeskVoice/Overlay/Qt/VoiceOverlayView.h"
#include "KivVeskVoice/Whisper/WhisperRuntime.h"
#include "inputbridge/KivVoiceInputMethodClient.h"
#include "inputbridge/KivVoiceInputMethodRequestGate.h"
#include "platform/AppPaths.h"
#include "platform/Bundle.h"
#include "platform/linux/AtspiAccessibilityClient.h"
#include "platform/linux/LibsecretKeychain.h"
#include "platform/linux/LinuxCapturePermissions.h"
#include "platform/linux/IBusInputSourceRegistry.h"
#include "platform/linux/LinuxSpeechRecognizer.h"
#include "platform/linux/LinuxSystemLanguageModel.h"
#include "platform/linux/LinuxSystemLocale.h"
#include "platform/linux/LinuxSystemEvents.h"
#include "platform/linux/XdgOpenWorkspace.h"
#include "platform/linux/PulseAudioEngine.h"
#include "platform/linux/PulseAudioPropertySource.h"
#include "platform/linux/SessionBusNameWatch.h"
#include "platform/linux/X11DesktopConnection.h"
#include "platform/linux/X11EventTap.h"
#include "platform/linux/X11HotKeyCenter.h"
#include "platform/linux/X11KeyEventPoster.h"
#include "platform/linux/X11SecureEventInput.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/CurrentDesktop.h"
#include "platform/linux/DesktopNotification.h"
#include "platform/linux/GnomeShellOverlay.h"
#include "textcore/VoiceL10n.h"
#include "platform/linux/KWinPasteRoute.h"
#include "platform/linux/WaylandDesktop.h"
#include "platform/linux/AtspiFocusTracker.h"
#include "platform/linux/GMainContextThread.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/qt/QtClipboardPasteboard.h"
#include <QGuiApplication>
#include <QObject>
#include <QSocketNotifier>

#include <pwd.h>
#include <unistd.h>

namespace kiv {

namespace {

constexpr std::string_view kShellExtensionHintShownKey = "voice.gnomeShellExtensionHintShown.v1";

// While the Shell extension is not on, the overlay shows only over a window of ours while one is
// active; what it could not show goes here: the first dictation says once (ever) how to turn the
// extension on, and a dictation that was refused, failed or left its text uninserted is told as a
// desktop notification. Whether it was shown goes back to the panel on `main` (no notification
// service may run: the panel then shows the card after all).
GnomeShellOverlayPanel::Unseen gnomeShellOverlayFallback(Executor& main, PreferencesStore* preferences) {
  auto notices = std::make_shared<DesktopNotices>("KivVoice", std::chrono::seconds(2));
  auto hinted = std::make_shared<bool>(preferences && preferences->boolValue(kShellExtensionHintShownKey));
  return [notices, hinted, preferences, &main](const ShellOverlayDisplay& display,
                                                GnomeShellOverlayPanel::Answered answered) {
    if (!*hinted && display.state == "listening") {
      *hinted = true;
      if (preferences) preferences->set(kShellExtensionHintShownKey, true);
      notices->send("KivVoice", VoiceL10n::format("KivVoice shows its state above other windows once its GNOME Shell "
                                                  "extension is on: turn it on in KivVoice Settings, General."));
    }
    if (auto notice = shellOverlayFallbackNotice(display))
      notices->send(notice->summary, notice->body, [&main, answered = std::move(answered)](bool shown) {
        main.post([answered, shown] { answered(shown); });
      });
  };
}

// $HOME when it is an absolute path, else the account's own home folder.
std::filesystem::path userHomeDirectory() {
  if (auto home = AppPathsEnvironment::current().home; home && home->starts_with('/')) return *home;
  const passwd* account = ::getpwuid(::geteuid());
  return account && account->pw_dir ? std::filesystem::path(account->pw_dir) : std::filesystem::path("/");
}

}  // namespace

VoiceAppPlatform makeLinuxPlatform(Executor& main, PreferencesStore* preferences, DisplayServer display) {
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
  auto announcer = std::make_unique<QtAccessibilityAnnouncer>();
  auto displaySettings = std::make_unique<GioAccessibilityDisplaySettings>();
  // GNOME Shell has no layer shell: its own extension draws the overlay above every window, from
  // the state the panel publishes on the session bus.
  std::shared_ptr<GnomeShellOverlay> shellOverlay;
  GnomeShellOverlayPanel::Unseen unseen;
  if (display == DisplayServer::wayland && currentDesktopIs("GNOME")) {
    shellOverlay = std::make_shared<GnomeShellOverlay>(main);
    platform.overlayExtension = shellOverlay;
    unseen = gnomeShellOverlayFallback(main, preferences);
  }
  // Both outlive the panel: the platform is released after the controller that owns it.
  platform.makeOverlayPanel = [announcer = announcer.get(), settings = displaySettings.get(), display, shellOverlay,
                               unseen](const OverlayPanelConfiguration& configuration, VoiceOverlayState& model,
                                       std::function<void()> onClick) -> std::unique_ptr<OverlayPanel> {
    auto panel = std::make_unique<QtOverlayPanel>(configuration, model, std::move(onClick), *settings);
    announcer->setElement(&panel->view());
    if (shellOverlay) return std::make_unique<GnomeShellOverlayPanel>(std::move(panel), model, shellOverlay, unseen);
    // On Wayland a popup shows only beside a window of ours; a layer surface shows above all.
    if (display == DisplayServer::wayland) return std::make_unique<LayerShellOverlayPanel>(std::move(panel));
    return panel;
  };
  platform.countOverlayTextLines = [](const VoiceOverlayState& model) {
    return VoiceOverlayView::textLinesNeeded(model, QGuiApplication::font());
  };
  platform.announcer = std::move(announcer);
  platform.displaySettings = std::move(displaySettings);
  platform.audioEngine = std::make_unique<PulseAudioEngine>();
  platform.capturePermissions = std::make_unique<LinuxCapturePermissions>();
  platform.whisperRuntime = std::make_shared<WhisperInferenceRuntime>(main);
  platform.gemma = &Gemma4InferenceService::shared();
  platform.conductorActionSelector = &Gemma4InferenceService::shared();
  platform.chat = &Gemma4InferenceService::shared();
  platform.keychain = std::make_unique<LibsecretKeychain>();
  platform.systemLanguageModel = std::make_unique<LinuxSystemLanguageModel>();

  // The key that holds Conductor, shared with the key taps on X11, where Settings may change it.
  const auto functionKey = std::make_shared<std::string>(
      preferences ? functionKeySubstituteName(*preferences) : std::string(defaultFunctionKeySubstitute));
  platform.functionKeyDisplayName = [functionKey] { return ConductorKeyChoices::displayName(*functionKey); };
  platform.functionKey = [functionKey] { return *functionKey; };
  std::shared_ptr<Workspace> frontmost;
  // Opened on first use; without an X server (a Wayland session without XWayland) it has none.
  auto desktop = std::make_shared<X11DesktopConnection>();
  // The insertion's questions to other applications run on a thread of their own, over an X
  // connection of its own: libatspi dispatches on that thread's context, and an application
  // that does not answer holds only that thread.
  auto insertion = std::make_unique<VoiceAppPlatform::InsertionThread>();
  insertion->mainCalls = std::make_unique<MainThreadCalls>(main);
  auto thread = std::make_unique<GMainContextThread>("kiv-insertion");
  AtspiAccessibilityClient::dispatchOn(thread->context());
  auto insertionDesktop = std::make_shared<X11DesktopConnection>();
  std::unique_ptr<AtspiAccessibilityClient> accessibility;
  if (display == DisplayServer::wayland) {
    // No global keys or key events exist for programs here: the keys come from the desktop's
    // bindings over the one-instance channel and from its global-shortcuts service. The focus
    // and its application come from the accessibility bus; fields are written as on X11, and
    // nothing is ever typed blindly.
    platform.hotKeys = std::make_unique<WaylandHotKeyCenter>();
    platform.eventTaps = std::make_unique<WaylandEventTapFactory>();
    platform.inputMonitoring = std::make_unique<WaylandInputMonitoringAccess>();
    auto tracker = std::make_shared<std::shared_ptr<AtspiFocusTracker>>();
    accessibility = std::make_unique<AtspiAccessibilityClient>([tracker]() -> std::optional<std::int32_t> {
      return *tracker ? (*tracker)->focusedProcess() : std::nullopt;
    });
    // Its events arrive on the insertion thread; the main thread reads what it learned.
    *tracker = std::make_shared<AtspiFocusTracker>(*accessibility, thread.get());
    // A focus read starts from the element the last focus event named.
    accessibility->setFocusHint([tracker] { return *tracker ? (*tracker)->focusedElementHint() : nullptr; });
    // KWin posts keys for a program its desktop entry names, lets it set the clipboard without
    // the focus, and tells it which window it made active: the guarded paste works there as on
    // X11, with the keystroke of the program in front.
    std::shared_ptr<KWinPasteConnection> kwin;
    CompositorFocusSource compositorFocus;
    if (currentDesktopIs("KDE")) {
      kwin = std::make_shared<KWinPasteConnection>();
      compositorFocus = [kwin]() -> std::optional<std::optional<CompositorFocus>> {
        if (!kwin->windowManagementGranted()) return std::nullopt;
        auto active = kwin->activeWindow();
        if (!active) return std::optional<CompositorFocus>();
        std::optional<std::string> windowClass;
        if (!active->applicationId.empty()) {
          windowClass = active->applicationId;
        } else if (!active->resourceName.empty()) {
          windowClass = active->resourceName;
        }
        return std::optional<CompositorFocus>(CompositorFocus{active->processIdentifier, windowClass, active->window});
      };
    }
    // Running processes through /proc (their identifiers from XWayland windows, where any).
    frontmost = std::make_shared<WaylandWorkspace>(
        *tracker, std::make_shared<X11Workspace>(desktop, &KivVoiceInputMethodRequestGate::isValidBundleIdentifier),
        compositorFocus);
    insertion->workspace = std::make_shared<WaylandWorkspace>(
        *tracker,
        std::make_shared<X11Workspace>(insertionDesktop, &KivVoiceInputMethodRequestGate::isValidBundleIdentifier),
        compositorFocus);
    platform.secureEventInput = std::make_unique<WaylandSecureEventInput>(*tracker, compositorFocus);
    if (kwin) {
      platform.eventPosting = std::make_unique<KWinFakeInputEventPostingAccess>(kwin);
      platform.keyEvents = std::make_unique<KWinFakeInputKeyEventPoster>(kwin);
      platform.pasteboard = std::make_unique<KWinClipboardPasteboard>(kwin, std::make_unique<QtClipboardPasteboard>());
    } else {
      platform.eventPosting = std::make_unique<WaylandEventPostingAccess>();
      platform.keyEvents = std::make_unique<X11KeyEventPoster>(insertionDesktop);
    }
  } else {
    // The global keys on one X connection, read on its own thread and handed to the event loop.
    auto connection = std::make_shared<X11InputConnection>(main);
    platform.hotKeys = std::make_unique<X11HotKeyCenter>(*connection);
    auto taps = std::make_unique<X11EventTapFactory>(*connection, *functionKey);
    platform.setFunctionKey = [functionKey, taps = taps.get(), preferences](const std::string& keysym) {
      *functionKey = keysym;
      taps->setFunctionKeySubstitute(keysym);
      if (preferences) preferences->set(functionKeySubstitutePreferenceKey, keysym);
    };
    platform.eventTaps = std::move(taps);
    platform.inputMonitoring = std::make_unique<X11InputMonitoringAccess>();
    platform.inputConnection = std::move(connection);
    frontmost = std::make_shared<X11Workspace>(desktop, &KivVoiceInputMethodRequestGate::isValidBundleIdentifier);
    // Text insertion on the X desktop, from the insertion thread: one lazily opened connection
    // for the frontmost application, the grab probe and XTest; fields through AT-SPI, searched
    // first in the application whose window is active.
    auto x11 = std::make_shared<X11Workspace>(insertionDesktop, &KivVoiceInputMethodRequestGate::isValidBundleIdentifier);
    // Asked on every focus read, so only the process is read, never the class or /proc.
    accessibility = std::make_unique<AtspiAccessibilityClient>(
        [x11]() -> std::optional<std::int32_t> { return x11->frontmostProcessIdentifier(); });
    insertion->workspace = x11;
    platform.secureEventInput = std::make_unique<X11SecureEventInput>(insertionDesktop);
    platform.eventPosting = std::make_unique<X11EventPostingAccess>(insertionDesktop);
    platform.keyEvents = std::make_unique<X11KeyEventPoster>(insertionDesktop);
    // The paste keeps its waits on X11. KDE programs such as Kate fetch a new clipboard at once,
    // and wait for it while our next accessibility question waits for them: the settle serves
    // that fetch first. GNOME Terminal takes no Ctrl+Shift+V whose keys come all at once.
  }
  // The main thread's own questions (the permission, a spoken command's selected text) go to
  // the same client on that thread and come back as completions (VoiceAppModelController).
  insertion->accessibility = std::move(accessibility);
  insertion->executor = std::move(thread);
  platform.insertionThread = std::move(insertion);
  // The CLIPBOARD through Qt's event loop; on X11 also PRIMARY, which xterm-like terminals paste.
  if (!platform.pasteboard) platform.pasteboard = std::make_unique<QtClipboardPasteboard>();
  if (display != DisplayServer::wayland && QtClipboardPasteboard::primarySelectionIsSupported()) {
    platform.selection = std::make_unique<QtClipboardPasteboard>(QtClipboardPasteboard::Selection::primary);
  }
  // A paste's save waits there on the clipboard's owner, never on the insertion thread.
  platform.clipboardReads = std::make_unique<GMainContextThread>("kiv-clipboard");
  // The helper is the user's IBus daemon's engine, run from this program's own install: offered
  // while it is enabled (its login entry is there and the daemon lists its engine). Without a
  // client (this program cannot vouch for its own code, or its install can be changed by
  // others) the bridge is never tried, so neither is the helper set up: its settings row then
  // says it is not available rather than offering a set-up that cannot work.
  platform.codeIdentities = std::make_unique<LinuxSecurityIdentityResolver>();
  const auto bundle = Bundle::main();
  if (bundle && KivVoiceInputMethodClient::applicationCanUseHelper(bundle->infoDictionary(), *platform.codeIdentities)) {
    auto inputSources = std::make_unique<IBusInputSourceRegistry>(
        std::string(InputMethodCompatibilityService::helperBundleIdentifier));
    // A helper the user enabled that is not running (it died, or was stopped) is started again
    // from this install; this dictation goes the other way meanwhile.
    platform.inputMethod.helperIsEnabled = [registry = inputSources.get(),
                                            helper = KivVoiceInputMethodClient::shippedCompanionURL(bundle->bundleURL())] {
      if (InputMethodCompatibilityService::helperIsEnabled(*registry)) return true;
      registry->startIfEnabledButNotListed(helper);
      return false;
    };
    platform.inputMethod.helperAnswers = &TextInsertionService::InputMethodBridge::helperAnswersMainBundle;
    // Settings offers to enable it, so a field only it could reach says so.
    platform.inputMethod.helperCanBeSetUp = [] { return true; };
    // The helper owns its connection name on the session bus while the daemon lists its engine.
    const Bundle helper = Bundle::atPath(KivVoiceInputMethodClient::shippedCompanionURL(bundle->bundleURL()));
    if (const Json* name = helper.objectForInfoDictionaryKey("InputMethodConnectionName");
        name && name->is_string() && !name->get_ref<const std::string&>().empty()) {
      platform.watchInputMethodHelper = [&main, busName = name->get<std::string>()](std::function<void()> changed) {
        return std::static_pointer_cast<void>(std::make_shared<SessionBusNameWatch>(
            main, busName, [changed = std::move(changed)](bool) { changed(); }));
      };
    }
    platform.inputSources = std::move(inputSources);
  }
  if (bundle) platform.bundleURL = bundle->bundleURL();
  platform.homeDirectory = userHomeDirectory();
  platform.inputMethod.makeClient = &TextInsertionService::InputMethodBridge::clientForMainBundle;
  platform.workspace = std::make_unique<XdgOpenWorkspace>(&main, frontmost);
  platform.audioRoute = std::make_unique<PulseAudioPropertySource>();
  platform.systemEvents = std::make_unique<LinuxSystemEvents>(*platform.keyboardLayout, *platform.screens, &main);
  return platform;
}

}  // namespace kiv

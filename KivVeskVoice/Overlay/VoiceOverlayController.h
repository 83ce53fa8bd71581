#pragma once
// Owns the overlay panel: shows each session state the session controller asks for, the idle
// click-to-dictate launcher, or nothing; sizes and places the panel for the current screen,
// publishes the notch geometry for the view, slides the panel in, announces each change of
// state to assistive technologies, and turns a click on the panel into a dictation toggle or
// an action review. Main thread only.
#include "KivVeskVoice/Overlay/VoiceOverlayMetrics.h"
#include "KivVeskVoice/Overlay/VoiceOverlayState.h"
#include "platform/AccessibilityAnnouncer.h"
#include "platform/AccessibilityDisplaySettings.h"
#include "platform/OverlayPanel.h"
#include "platform/ScreenInfo.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv {

class VoiceOverlayController {
 public:
  using Clock = std::chrono::steady_clock;
  using MonotonicNow = std::function<Clock::time_point()>;
  // Makes the panel, with the view of `model` inside; the view's click runs `onClick`.
  using PanelFactory = std::function<std::unique_ptr<OverlayPanel>(
      const OverlayPanelConfiguration& configuration, VoiceOverlayState& model, std::function<void()> onClick)>;
  // How many lines the card's title and detail need at the card's width in the view's fonts;
  // without one, every card keeps its two lines.
  using TextLineCounter = std::function<int(const VoiceOverlayState& model)>;

  struct Services {
    ScreenInfo& screens;
    AccessibilityAnnouncer& announcer;
    AccessibilityDisplaySettings& displaySettings;
    PanelFactory makePanel;
    MonotonicNow monotonicNow = [] { return Clock::now(); };
    TextLineCounter countTextLines = nullptr;
  };

  explicit VoiceOverlayController(Services services);
  VoiceOverlayController(const VoiceOverlayController&) = delete;
  VoiceOverlayController& operator=(const VoiceOverlayController&) = delete;

  VoiceOverlayState& state() { return state_; }
  const VoiceOverlayState& state() const { return state_; }
  // Absent until the first show, launcher or layout needs it; then kept.
  OverlayPanel* panel() const { return panel_.get(); }

  // Run by a click that starts or stops a dictation, and by one on a review or receipt.
  std::function<void()> onPrimaryAction;
  std::function<void()> onActionReview;

  // Shows a session state. Texts come already bounded to 240 scalars. `listeningIntent` is
  // given for a listening state; when absent the current one stays, as do the detected
  // language and the shortcut name.
  void show(VoiceSessionState sessionState, std::string transcript, VoiceOverlayPresentation presentation,
            std::optional<VoiceOverlayActivity> activity, std::optional<std::string> noticeTitle,
            VoiceOverlayCaptureControl captureControl,
            std::optional<VoiceOverlayListeningIntent> listeningIntent = std::nullopt);
  // The idle click-to-dictate launcher; shown only on a screen with a notch.
  void showLauncher();
  // Orders the panel out and resets the content; the shortcut name and notch fields stay.
  void hide();
  // Lays a visible panel or the launcher out again for the current screens.
  void refreshPlacement();
  // The panel's click. False when there is no primary action or the click is ignored (the
  // second click of a double click on the launcher).
  bool performPrimaryAction();

  // How soon after a launcher click a stop click counts.
  static constexpr Clock::duration launcherClickGuard = std::chrono::milliseconds(350);
  static constexpr double entranceSeconds = 0.14;

 private:
  OverlayPanel& panelMakingIfNeeded();
  void layoutAndPosition(OverlayPanel& panel, const VoiceOverlayMetrics& metrics, bool animateEntrance);
  void announceStateChange(const VoiceSessionState& previous, VoiceOverlayPresentation previousPresentation,
                           const VoiceSessionState& now, VoiceOverlayPresentation presentation);
  void resetContent(bool launcher);
  VoiceOverlayMetrics currentMetrics() const;

  Services services_;
  VoiceOverlayState state_;
  std::optional<Clock::time_point> launcherActivationTime_;
  // Declared last: the panel's view refers to the state and to this controller, so it goes
  // first.
  std::unique_ptr<OverlayPanel> panel_;
};

}  // namespace kiv

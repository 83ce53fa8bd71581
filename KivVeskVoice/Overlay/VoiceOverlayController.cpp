#include "KivVeskVoice/Overlay/VoiceOverlayController.h"

#include "KivVeskVoice/Overlay/VoiceOverlayPlacement.h"
#include "textcore/VoiceL10n.h"

#include <algorithm>

namespace kiv {

using Case = VoiceSessionState::Case;

VoiceOverlayController::VoiceOverlayController(Services services) : services_(std::move(services)) {}

VoiceOverlayMetrics VoiceOverlayController::currentMetrics() const {
  return VoiceOverlayMetrics::of(state_);
}

void VoiceOverlayController::show(VoiceSessionState sessionState, std::string transcript,
                                  VoiceOverlayPresentation presentation, std::optional<VoiceOverlayActivity> activity,
                                  std::optional<std::string> noticeTitle, VoiceOverlayCaptureControl captureControl,
                                  std::optional<VoiceOverlayListeningIntent> listeningIntent) {
  const VoiceSessionState previous = state_.state();
  const VoiceOverlayPresentation previousPresentation = state_.presentation();
  state_.setIsPersistentLauncher(false);
  state_.setState(std::move(sessionState));
  state_.setTranscript(std::move(transcript));
  state_.setPresentation(presentation);
  state_.setActivity(std::move(activity));
  state_.setNoticeTitle(std::move(noticeTitle));
  state_.setCaptureControl(captureControl);
  if (listeningIntent) state_.setListeningIntent(*listeningIntent);
  // Measured last: the card's width and texts follow from everything set above. The card grows
  // by as many lines as its texts take, as long as it stays on the screen.
  int lines = services_.countTextLines ? services_.countTextLines(state_) : 1;
  if (const auto screen = services_.screens.mainScreen())
    lines = std::min(lines, VoiceOverlayLayout::mostTextLines(state_, screen->visibleFrame.height));
  state_.setTextLines(lines);

  OverlayPanel& panel = panelMakingIfNeeded();
  layoutAndPosition(panel, currentMetrics(), !panel.isVisible());
  announceStateChange(previous, previousPresentation, state_.state(), state_.presentation());
}

void VoiceOverlayController::resetContent(bool launcher) {
  state_.setIsPersistentLauncher(launcher);
  state_.setState(VoiceSessionState::Idle{});
  state_.setTranscript({});
  state_.setListeningIntent(VoiceOverlayListeningIntent::releaseToInsert);
  state_.setCaptureControl(launcher ? VoiceOverlayCaptureControl::clickToStop
                                    : VoiceOverlayCaptureControl::releaseShortcut);
  state_.setPresentation(VoiceOverlayPresentation::standard);
  state_.setActivity(std::nullopt);
  state_.setNoticeTitle(std::nullopt);
  state_.setTextLines(1);
}

void VoiceOverlayController::showLauncher() {
  state_.setDetectedLanguageName(std::nullopt);
  const VoiceSessionState previous = state_.state();
  const VoiceOverlayPresentation previousPresentation = state_.presentation();
  resetContent(true);

  OverlayPanel& panel = panelMakingIfNeeded();
  layoutAndPosition(panel, currentMetrics(), !panel.isVisible());
  // Idle is never announced; kept so that every display goes the same way.
  announceStateChange(previous, previousPresentation, state_.state(), state_.presentation());
}

void VoiceOverlayController::hide() {
  state_.setDetectedLanguageName(std::nullopt);
  if (panel_) {
    panel_->orderOut();
    panel_->setAlpha(1);  // an entrance cut short must not leave it transparent
    panel_->setIgnoresMouseEvents(true);
  }
  resetContent(false);
  launcherActivationTime_.reset();
}

void VoiceOverlayController::refreshPlacement() {
  if (!panel_) return;
  if (panel_->isVisible() || state_.isPersistentLauncher()) layoutAndPosition(*panel_, currentMetrics(), false);
}

OverlayPanel& VoiceOverlayController::panelMakingIfNeeded() {
  if (panel_) return *panel_;
  const VoiceOverlayMetrics metrics = currentMetrics();
  OverlayPanelConfiguration configuration;
  configuration.contentSize = {metrics.width, metrics.height};
  configuration.hasShadow = metrics.hasShadow;
  configuration.ignoresMouseEvents = !state_.primaryAction().has_value();
  // The panel lives inside this controller, so its click never outlives it.
  panel_ = services_.makePanel(configuration, state_, [this] { performPrimaryAction(); });
  return *panel_;
}

void VoiceOverlayController::layoutAndPosition(OverlayPanel& panel, const VoiceOverlayMetrics& metrics,
                                               bool animateEntrance) {
  const auto placement =
      VoiceOverlayPlacement::compute(services_.screens.mainScreen(), metrics, state_.isPersistentLauncher());
  if (!placement) return;  // no screen: the panel keeps its frame and visibility

  state_.setIsNotchAttached(placement->isNotchAttached);
  state_.setNotchTopExtensionHeight(placement->topExtensionHeight);
  state_.setNotchSurfaceWidth(placement->size.width);
  state_.setNotchBridgeWidth(placement->bridgeWidth);

  if (placement->ordersOut) {
    panel.setIgnoresMouseEvents(true);
    panel.orderOut();
    return;
  }
  panel.setIgnoresMouseEvents(!state_.primaryAction().has_value());
  if (panel.contentSize() != placement->size) panel.setContentSize(placement->size);
  if (panel.hasShadow() != metrics.hasShadow) {
    panel.setHasShadow(metrics.hasShadow);
    panel.invalidateShadow();
  }

  const OverlayPoint target = placement->origin;
  if (animateEntrance && !services_.displaySettings.reduceMotion()) {
    const double lift = placement->isNotchAttached ? std::min(10.0, panel.contentSize().height) : 8.0;
    panel.setAlpha(0);
    panel.setOrigin({target.x, target.y + lift});
    panel.orderFront();
    panel.animateEntrance(target, 1, entranceSeconds);
  } else {
    panel.setOrigin(target);
    if (!panel.isVisible()) panel.orderFront();
  }
}

void VoiceOverlayController::announceStateChange(const VoiceSessionState& previous,
                                                 VoiceOverlayPresentation previousPresentation,
                                                 const VoiceSessionState& now, VoiceOverlayPresentation presentation) {
  if (now == previous && presentation == previousPresentation) return;

  using P = AnnouncementPriority;
  const auto activityMessage = [&](const char* fallback) {
    const auto& activity = state_.activity();
    return activity ? activity->title + ". " + activity->detail : VoiceL10n::format(fallback);
  };
  std::string message;
  P priority = P::medium;
  if (presentation == VoiceOverlayPresentation::actionReceipt) {
    message = activityMessage("Action receipt ready");
  } else if (presentation == VoiceOverlayPresentation::actionReview) {
    message = activityMessage("Action ready \u2014 review required");
    priority = P::high;
  } else {
    switch (now.kindCase()) {
      case Case::idle:
        return;
      case Case::listening: {
        const char* hint = "Release to insert";
        if (state_.listeningIntent() == VoiceOverlayListeningIntent::releaseForResult) hint = "Release for result";
        if (state_.listeningIntent() == VoiceOverlayListeningIntent::releaseToReview) hint = "Release to continue";
        message = VoiceL10n::format("Listening\u2026") + " " + VoiceL10n::format(hint);
        break;
      }
      case Case::processing:
        message = VoiceL10n::format("Processing\u2026");
        priority = P::low;
        break;
      case Case::ready:
        message = VoiceL10n::format("Ready");
        break;
      case Case::inserted:
        message = VoiceL10n::format("Inserted");
        break;
      case Case::submittedUnconfirmed:
        message = VoiceL10n::format("Insertion submitted \u2014 verify the field");
        priority = P::high;
        break;
      case Case::failed:
        message = VoiceL10n::format("Error");
        priority = P::high;
        break;
    }
  }
  services_.announcer.announce(message, priority);
}

bool VoiceOverlayController::performPrimaryAction() {
  const auto action = state_.primaryAction();
  if (!action) return false;
  if (*action == VoiceOverlayPrimaryAction::review) {
    if (onActionReview) onActionReview();
    return true;
  }
  const Clock::time_point now = services_.monotonicNow();
  // The second click of a double click on the launcher must not stop the capture the first
  // one started.
  if (state_.state().is(Case::listening) && launcherActivationTime_ &&
      now - *launcherActivationTime_ < launcherClickGuard)
    return false;

  const bool fromLauncher = state_.isPersistentLauncher();
  if (fromLauncher) launcherActivationTime_.reset();
  if (onPrimaryAction) onPrimaryAction();
  if (!fromLauncher) return true;
  if (state_.state().is(Case::listening) && state_.primaryAction()) launcherActivationTime_ = services_.monotonicNow();
  return true;
}

}  // namespace kiv

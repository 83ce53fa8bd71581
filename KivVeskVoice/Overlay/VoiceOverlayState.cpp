#include "KivVeskVoice/Overlay/VoiceOverlayState.h"

#include "textcore/VoiceL10n.h"

#include <algorithm>

namespace kiv {

using Case = VoiceSessionState::Case;

void VoiceOverlayState::setState(VoiceSessionState value) { assign(state_, std::move(value), Field::state); }
void VoiceOverlayState::setTranscript(std::string value) {
  assign(transcript_, std::move(value), Field::transcript);
}
void VoiceOverlayState::setListeningIntent(VoiceOverlayListeningIntent value) {
  assign(listeningIntent_, value, Field::listeningIntent);
}
void VoiceOverlayState::setCaptureControl(VoiceOverlayCaptureControl value) {
  assign(captureControl_, value, Field::captureControl);
}
void VoiceOverlayState::setPresentation(VoiceOverlayPresentation value) {
  assign(presentation_, value, Field::presentation);
}
void VoiceOverlayState::setActivity(std::optional<VoiceOverlayActivity> value) {
  assign(activity_, std::move(value), Field::activity);
}
void VoiceOverlayState::setNoticeTitle(std::optional<std::string> value) {
  assign(noticeTitle_, std::move(value), Field::noticeTitle);
}
void VoiceOverlayState::setDetectedLanguageName(std::optional<std::string> value) {
  assign(detectedLanguageName_, std::move(value), Field::detectedLanguageName);
}
void VoiceOverlayState::setShortcutDisplayName(std::string value) {
  assign(shortcutDisplayName_, std::move(value), Field::shortcutDisplayName);
}
void VoiceOverlayState::setIsPersistentLauncher(bool value) {
  assign(isPersistentLauncher_, value, Field::isPersistentLauncher);
}
void VoiceOverlayState::setIsNotchAttached(bool value) { assign(isNotchAttached_, value, Field::isNotchAttached); }
void VoiceOverlayState::setNotchTopExtensionHeight(double value) {
  assign(notchTopExtensionHeight_, value, Field::notchTopExtensionHeight);
}
void VoiceOverlayState::setNotchSurfaceWidth(double value) {
  assign(notchSurfaceWidth_, value, Field::notchSurfaceWidth);
}
void VoiceOverlayState::setNotchBridgeWidth(double value) {
  assign(notchBridgeWidth_, value, Field::notchBridgeWidth);
}

void VoiceOverlayState::setTextLines(int value) { assign(textLines_, std::max(value, 1), Field::textLines); }

bool VoiceOverlayState::showsNotice() const {
  return presentation_ == VoiceOverlayPresentation::standard && state_.is(VoiceSessionState::Case::idle) &&
         !transcript_.empty();
}

std::string VoiceOverlayState::displayTitle() const {
  const bool standard = presentation_ == VoiceOverlayPresentation::standard;
  if (standard && noticeTitle_) return *noticeTitle_;
  if (showsNotice()) return transcript_;
  if (!standard && activity_) return activity_->title;
  if (presentation_ == VoiceOverlayPresentation::actionReview)
    return VoiceL10n::format("Action ready \u2014 review required");
  if (presentation_ == VoiceOverlayPresentation::actionReceipt) return VoiceL10n::format("Action receipt ready");
  // The separator is not localized.
  if (detectedLanguageName_) return state_.title() + " \u00B7 " + *detectedLanguageName_;
  return state_.title();
}

std::string VoiceOverlayState::displayDetail() const {
  if (showsNotice()) return noticeTitle_ ? transcript_ : std::string();
  if (presentation_ != VoiceOverlayPresentation::standard && activity_) return activity_->detail;
  return transcript_;
}

std::optional<VoiceOverlayPrimaryAction> VoiceOverlayState::primaryAction() const {
  if (presentation_ != VoiceOverlayPresentation::standard) {
    if (!isPersistentLauncher_ && state_.is(Case::ready)) return VoiceOverlayPrimaryAction::review;
    return std::nullopt;
  }
  if (isPersistentLauncher_) {
    if (state_.is(Case::idle)) return VoiceOverlayPrimaryAction::dictation;
    return std::nullopt;
  }
  // Only a dictation the user ends by a click can be stopped from the panel, never a spoken
  // command.
  if (state_.is(Case::listening) && captureControl_ == VoiceOverlayCaptureControl::clickToStop &&
      listeningIntent_ != VoiceOverlayListeningIntent::releaseToReview)
    return VoiceOverlayPrimaryAction::dictation;
  return std::nullopt;
}

std::string VoiceOverlayState::primaryActionAccessibilityLabel() const {
  const auto action = primaryAction();
  if (action == VoiceOverlayPrimaryAction::review)
    return VoiceL10n::format(presentation_ == VoiceOverlayPresentation::actionReceipt ? "View Receipt"
                                                                                      : "Review Action");
  if (!action) return displayTitle();
  if (state_.is(Case::listening)) return VoiceL10n::format("Stop Dictation");
  return VoiceL10n::format("Start Dictation");
}

}  // namespace kiv

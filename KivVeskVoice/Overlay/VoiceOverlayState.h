#pragma once
// The overlay indicator's model: what the floating panel shows. The overlay controller writes
// it for every display and during layout (the notch fields); the session controller writes the
// hold key's display name and the detected language; the view reads it and redraws on
// `changed`. Main thread only.
#include "KivVeskVoice/SessionState/VoiceSessionState.h"
#include "common/Signal.h"

#include <optional>
#include <string>

namespace kiv {

// What releasing the hold key will do.
enum class VoiceOverlayListeningIntent { releaseToInsert, releaseForResult, releaseToReview };
// How the current capture ends: by a click on the panel, or when the held key is released.
enum class VoiceOverlayCaptureControl { clickToStop, releaseShortcut };
enum class VoiceOverlayPresentation { standard, actionReview, actionReceipt };
// What a click on the panel does; no value means the panel takes no clicks.
enum class VoiceOverlayPrimaryAction { dictation, review };

// The action awaiting review, or the receipt of an executed one.
struct VoiceOverlayActivity {
  std::string title;
  std::string detail;
  std::string systemImage;  // a symbol name, such as "checklist"
  friend bool operator==(const VoiceOverlayActivity&, const VoiceOverlayActivity&) = default;
};

class VoiceOverlayState {
 public:
  // Names a field in notifications, in declaration order.
  enum class Field {
    state,
    transcript,
    listeningIntent,
    captureControl,
    presentation,
    activity,
    noticeTitle,
    detectedLanguageName,
    shortcutDisplayName,
    isPersistentLauncher,
    isNotchAttached,
    notchTopExtensionHeight,
    notchSurfaceWidth,
    notchBridgeWidth,
    textLines
  };

  VoiceOverlayState() = default;
  VoiceOverlayState(const VoiceOverlayState&) = delete;
  VoiceOverlayState& operator=(const VoiceOverlayState&) = delete;

  const VoiceSessionState& state() const { return state_; }
  const std::string& transcript() const { return transcript_; }
  VoiceOverlayListeningIntent listeningIntent() const { return listeningIntent_; }
  VoiceOverlayCaptureControl captureControl() const { return captureControl_; }
  VoiceOverlayPresentation presentation() const { return presentation_; }
  const std::optional<VoiceOverlayActivity>& activity() const { return activity_; }
  const std::optional<std::string>& noticeTitle() const { return noticeTitle_; }
  const std::optional<std::string>& detectedLanguageName() const { return detectedLanguageName_; }
  const std::string& shortcutDisplayName() const { return shortcutDisplayName_; }
  bool isPersistentLauncher() const { return isPersistentLauncher_; }
  bool isNotchAttached() const { return isNotchAttached_; }
  double notchTopExtensionHeight() const { return notchTopExtensionHeight_; }
  double notchSurfaceWidth() const { return notchSurfaceWidth_; }
  double notchBridgeWidth() const { return notchBridgeWidth_; }
  // How many lines the card's title and detail take together at the card's width (at least 1):
  // the controller measures it through the view's fonts, and the layout table makes the card
  // that tall.
  int textLines() const { return textLines_; }

  // Each assignment stores the value and then emits `changed`, also when the value is the
  // one already held. Texts are stored as given: writers bound them first.
  void setState(VoiceSessionState value);
  void setTranscript(std::string value);
  void setListeningIntent(VoiceOverlayListeningIntent value);
  void setCaptureControl(VoiceOverlayCaptureControl value);
  void setPresentation(VoiceOverlayPresentation value);
  void setActivity(std::optional<VoiceOverlayActivity> value);
  void setNoticeTitle(std::optional<std::string> value);
  void setDetectedLanguageName(std::optional<std::string> value);
  void setShortcutDisplayName(std::string value);
  void setIsPersistentLauncher(bool value);
  void setIsNotchAttached(bool value);
  void setNotchTopExtensionHeight(double value);
  void setNotchSurfaceWidth(double value);
  void setNotchBridgeWidth(double value);
  void setTextLines(int value);

  // Derived on every read from the fields as they are now.
  // A notice at rest: the session is idle and the overlay carries a message (a start that was
  // refused). It shows as the card whose title is the message.
  bool showsNotice() const;
  std::string displayTitle() const;
  std::string displayDetail() const;
  std::optional<VoiceOverlayPrimaryAction> primaryAction() const;
  std::string primaryActionAccessibilityLabel() const;

  Signal<Field> changed;

 private:
  template <class T>
  void assign(T& field, T value, Field name) {
    field = std::move(value);
    changed.emit(name);
  }

  VoiceSessionState state_;
  std::string transcript_;
  VoiceOverlayListeningIntent listeningIntent_ = VoiceOverlayListeningIntent::releaseToInsert;
  VoiceOverlayCaptureControl captureControl_ = VoiceOverlayCaptureControl::releaseShortcut;
  VoiceOverlayPresentation presentation_ = VoiceOverlayPresentation::standard;
  std::optional<VoiceOverlayActivity> activity_;
  std::optional<std::string> noticeTitle_;
  std::optional<std::string> detectedLanguageName_;
  std::string shortcutDisplayName_ = "Right Command";
  bool isPersistentLauncher_ = false;
  bool isNotchAttached_ = false;
  double notchTopExtensionHeight_ = 0;
  double notchSurfaceWidth_ = 0;
  double notchBridgeWidth_ = 0;
  int textLines_ = 1;
};

}  // namespace kiv

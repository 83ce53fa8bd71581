#pragma once
// The overlay on GNOME Shell: the same panel and view as everywhere (QtOverlayPanel keeps the
// state, the entrance animation and the accessible view), but what shows above every window is
// drawn by the KivVoice Shell extension from the state this panel publishes (GnomeShellOverlay).
// While the extension is not on, GNOME lets no window of ours stay above another program's: the
// panel shows as QtOverlayPanel's popup only while a window of ours is active, above that window
// and whole, and every other display goes to `unseen` (a notification) alone, never both. Where
// the notification cannot be shown (no notification service runs), that display shows as the
// popup of a window of ours after all, so the user always sees it one way.
#include "KivVeskVoice/Overlay/Qt/WrappedOverlayPanel.h"
#include "platform/linux/GnomeShellOverlay.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kiv {

class GnomeShellOverlayPanel final : public WrappedOverlayPanel {
 public:
  // Called on the main thread with whether the display was told another way (a notification
  // was shown); when it was not, the popup shows it instead, unless the display has changed.
  using Answered = std::function<void(bool told)>;
  // `answered` may stay uncalled where nothing is told for the display.
  using Unseen = std::function<void(const ShellOverlayDisplay&, Answered answered)>;
  // Whether a window of ours is the active one; by default Qt's focus window, which is followed.
  using OurWindowIsActive = std::function<bool()>;
  GnomeShellOverlayPanel(std::unique_ptr<QtOverlayPanel> panel, VoiceOverlayState& model,
                         std::shared_ptr<GnomeShellOverlay> shell, Unseen unseen,
                         OurWindowIsActive ourWindowIsActive = {});
  ~GnomeShellOverlayPanel() override;

  // What the extension shows for `model` (texts as the view shows them, already localized).
  static ShellOverlayDisplay displayOf(const VoiceOverlayState& model, bool visible);

  void orderFront() override;
  void orderOut() override;
  bool isVisible() const override { return visible_; }
  void setAlpha(double alpha) override { panel_->setAlpha(alpha); }
  void setIgnoresMouseEvents(bool ignores) override { panel_->setIgnoresMouseEvents(ignores); }
  void setContentSize(OverlaySize size) override;
  void setOrigin(OverlayPoint origin) override;
  void animateEntrance(OverlayPoint origin, double alpha, double seconds) override;

  // A window of ours became active, or none is any more.
  void activeWindowChanged() { placePopup(); }

 private:
  bool extensionShows() const { return shell_->state() == ShellOverlayExtension::State::on; }
  bool ourWindowIsActive() const { return ourWindowIsActive_(); }
  // Sends what the model shows now; the popup stands in while the extension is not on.
  void publish();
  // Shows or hides the popup for the display now up, where the extension does not show it.
  void placePopup();
  void extensionChanged();
  Answered answerFor(std::uint64_t serial);

  VoiceOverlayState& model_;
  std::shared_ptr<GnomeShellOverlay> shell_;
  Unseen unseen_;
  OurWindowIsActive ourWindowIsActive_;
  bool visible_ = false;
  // The display now up shows as the popup (a window of ours was active when it came), not as a
  // notification.
  bool inPopup_ = false;
  // The display now up could not be told as a notification: the popup shows it, beside any
  // window of ours, until the display changes.
  bool popupInstead_ = false;
  // Counts the displays, so that an answer about one that is gone is dropped.
  std::uint64_t displaySerial_ = 0;
  // Answers hold it weakly: one that comes after the panel is gone does nothing.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  Connection extension_;
};

}  // namespace kiv

#include "KivVeskVoice/Overlay/Qt/GnomeShellOverlayPanel.h"

#include "KivVeskVoice/Overlay/VoiceOverlayViewModel.h"

#include <QGuiApplication>

namespace kiv {

namespace {

const char* stateName(VoiceSessionState::Case state) {
  using Case = VoiceSessionState::Case;
  switch (state) {
    case Case::failed:
      return "failed";
    case Case::idle:
      return "idle";
    case Case::listening:
      return "listening";
    case Case::processing:
      return "processing";
    case Case::ready:
      return "ready";
    case Case::inserted:
      return "inserted";
    case Case::submittedUnconfirmed:
      return "submittedUnconfirmed";
  }
  return "idle";
}

}  // namespace

GnomeShellOverlayPanel::GnomeShellOverlayPanel(std::unique_ptr<QtOverlayPanel> panel, VoiceOverlayState& model,
                                               std::shared_ptr<GnomeShellOverlay> shell, Unseen unseen,
                                               OurWindowIsActive ourWindowIsActive)
    : WrappedOverlayPanel(std::move(panel)),
      model_(model),
      shell_(std::move(shell)),
      unseen_(std::move(unseen)),
      ourWindowIsActive_(std::move(ourWindowIsActive)) {
  extension_ = shell_->changed.connect([this] { extensionChanged(); });
  if (!ourWindowIsActive_) {
    ourWindowIsActive_ = [popup = panel_.get()] {
      // The popup itself never counts: it is above nothing but the window it belongs to.
      const QWindow* active = QGuiApplication::focusWindow();
      return active && active != popup->windowHandle();
    };
    // Another program's window that comes in front would cover the popup, or part of it.
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, panel_.get(), [this] { activeWindowChanged(); });
  }
}

GnomeShellOverlayPanel::~GnomeShellOverlayPanel() {
  if (visible_) shell_->publish(displayOf(model_, false));
}

ShellOverlayDisplay GnomeShellOverlayPanel::displayOf(const VoiceOverlayState& model, bool visible) {
  ShellOverlayDisplay display;
  display.visible = visible;
  if (!visible) return display;
  display.state = stateName(model.state().kindCase());
  display.title = model.displayTitle();
  display.detail = VoiceOverlayViewModel::cardDetail(model);
  return display;
}

void GnomeShellOverlayPanel::publish() {
  const ShellOverlayDisplay display = displayOf(model_, visible_);
  const bool changed = !(display == shell_->published());
  shell_->publish(display);
  if (changed) {
    ++displaySerial_;
    popupInstead_ = false;
    inPopup_ = visible_ && !extensionShows() && ourWindowIsActive();
  }
  placePopup();
  if (changed && visible_ && !extensionShows() && !inPopup_ && unseen_) unseen_(display, answerFor(displaySerial_));
}

GnomeShellOverlayPanel::Answered GnomeShellOverlayPanel::answerFor(std::uint64_t serial) {
  return [this, alive = std::weak_ptr<char>(alive_), serial](bool told) {
    if (told || !alive.lock() || serial != displaySerial_ || popupInstead_) return;
    popupInstead_ = true;
    placePopup();
  };
}

void GnomeShellOverlayPanel::placePopup() {
  const bool shows = visible_ && !extensionShows() && ((inPopup_ && ourWindowIsActive()) || popupInstead_);
  // Beside the window of ours that is active now: another one of ours could cover it too. The
  // popup that stands in for an untold notification stays where it came.
  if (shows && !popupInstead_ && panel_->isVisible() && panel_->popupParent() &&
      panel_->popupParent() != QGuiApplication::focusWindow())
    panel_->orderOut();
  if (shows && !panel_->isVisible()) panel_->orderFront();
  if (!shows && panel_->isVisible()) panel_->orderOut();
}

void GnomeShellOverlayPanel::extensionChanged() { placePopup(); }

void GnomeShellOverlayPanel::orderFront() {
  visible_ = true;
  publish();
}

void GnomeShellOverlayPanel::orderOut() {
  visible_ = false;
  publish();
}

void GnomeShellOverlayPanel::setContentSize(OverlaySize size) {
  panel_->setContentSize(size);
  if (visible_) publish();
}

void GnomeShellOverlayPanel::setOrigin(OverlayPoint origin) {
  panel_->setOrigin(origin);
  if (visible_) publish();
}

void GnomeShellOverlayPanel::animateEntrance(OverlayPoint origin, double alpha, double seconds) {
  // The controller runs the entrance on a hidden panel: it shows from here on.
  visible_ = true;
  panel_->animateEntrance(origin, alpha, seconds);
  publish();
}

}  // namespace kiv

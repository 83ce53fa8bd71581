#pragma once
// The overlay's window: frameless, always on top, never taking the keyboard focus from the
// application the user dictates into, and shown without activating. On X11 it bypasses the
// window manager, so it shows on every desktop and stays exactly where it is put. On Wayland it
// is a popup of a visible window of ours, placed by the compositor beside it. It hosts the
// one VoiceOverlayView. Positions come in the core's bottom-left coordinates.
#include "KivVeskVoice/Overlay/Qt/VoiceOverlayView.h"
#include "platform/OverlayPanel.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

class QVariantAnimation;

namespace kiv {

class QtOverlayPanel final : public QWidget, public OverlayPanel {
 public:
  QtOverlayPanel(const OverlayPanelConfiguration& configuration, VoiceOverlayState& model,
                 std::function<void()> onClick, const AccessibilityDisplaySettings& displaySettings);
  ~QtOverlayPanel() override;

  void orderFront() override;
  void orderOut() override;
  bool isVisible() const override { return QWidget::isVisible(); }
  double alpha() const override { return alpha_; }
  void setAlpha(double alpha) override;
  bool ignoresMouseEvents() const override { return ignoresMouse_; }
  void setIgnoresMouseEvents(bool ignores) override;
  OverlaySize contentSize() const override { return size_; }
  void setContentSize(OverlaySize size) override;
  bool hasShadow() const override { return shadow_; }
  void setHasShadow(bool hasShadow) override { shadow_ = hasShadow; }
  // X11 without a compositor draws no window shadows; the flag is kept for the controller.
  void invalidateShadow() override {}
  OverlayPoint origin() const override { return origin_; }
  void setOrigin(OverlayPoint origin) override;
  void animateEntrance(OverlayPoint origin, double alpha, double seconds) override;

  VoiceOverlayView& view() { return *view_; }
  // On Wayland, the window of ours the shown popup belongs to; none elsewhere.
  QWindow* popupParent() const { return popupParent_; }
  bool isEntranceRunning() const;
  // Whether an X compositing manager runs on the panel's screen: only then does the window's
  // transparency show what lies below it.
  static bool compositorRuns();

 private:
  static bool onWayland();
  // On Wayland, the window of ours the panel is a popup of while it shows.
  QPointer<QWindow> popupParent_;
  void place();
  // Without a compositor transparent pixels come out black, so the window is cut to the view's
  // outline with an X shape mask; with one, the outline is drawn antialiased and no mask is set.
  void updateShapeMask();

  VoiceOverlayView* view_;
  QVariantAnimation* entrance_;
  // The alpha the running entrance ends at.
  double entranceAlpha_ = 1;
  double alpha_ = 1;
  bool ignoresMouse_ = true;
  OverlaySize size_;
  bool shadow_ = false;
  OverlayPoint origin_;
  Connection modelConnection_;
};

}  // namespace kiv

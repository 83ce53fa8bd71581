#pragma once
// The overlay on a Wayland compositor with the layer shell: the same panel and view as
// everywhere (QtOverlayPanel keeps the state, the entrance animation and the accessible view),
// but what shows is a layer surface above every window, drawn from the view into shared memory,
// so the indicator shows while another program has the focus. Where the compositor has no layer
// shell (GNOME), the panel falls back to QtOverlayPanel's popup of a window of ours.
#include "KivVeskVoice/Overlay/Qt/QtOverlayPanel.h"
#include "platform/linux/WaylandLayerSurface.h"

#include <QObject>
#include <QRect>

#include <memory>

class QTimer;

namespace kiv {

class LayerShellOverlayPanel final : public QObject, public OverlayPanel {
 public:
  explicit LayerShellOverlayPanel(std::unique_ptr<QtOverlayPanel> panel);
  ~LayerShellOverlayPanel() override;

  void orderFront() override;
  void orderOut() override;
  bool isVisible() const override;
  double alpha() const override { return panel_->alpha(); }
  void setAlpha(double alpha) override;
  bool ignoresMouseEvents() const override { return panel_->ignoresMouseEvents(); }
  void setIgnoresMouseEvents(bool ignores) override;
  OverlaySize contentSize() const override { return panel_->contentSize(); }
  void setContentSize(OverlaySize size) override;
  bool hasShadow() const override { return panel_->hasShadow(); }
  void setHasShadow(bool hasShadow) override { panel_->setHasShadow(hasShadow); }
  void invalidateShadow() override {}
  OverlayPoint origin() const override { return panel_->origin(); }
  void setOrigin(OverlayPoint origin) override;
  void animateEntrance(OverlayPoint origin, double alpha, double seconds) override;

  VoiceOverlayView& view() { return panel_->view(); }
  // Whether the layer surface, rather than the popup, shows the panel.
  bool usesLayerSurface() const;

 private:
  void availabilityKnown(WaylandLayerSurface::Availability availability);
  void pointer(const WaylandLayerSurface::PointerEvent& event);
  // Draws the view as it is now and hands the picture to the surface when it changed.
  void render();

  std::unique_ptr<QtOverlayPanel> panel_;
  QTimer* frames_;
  bool visible_ = false;
  bool fallback_ = false;
  // Where the surface was last put, logged when it moves.
  QRect placed_;
  // Declared last: its thread ends first, before anything its callbacks reach.
  std::unique_ptr<WaylandLayerSurface> surface_;
};

}  // namespace kiv

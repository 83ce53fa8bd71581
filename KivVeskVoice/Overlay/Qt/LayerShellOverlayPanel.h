#pragma once
// The overlay on a Wayland compositor with the layer shell: the same panel and view as
// everywhere (QtOverlayPanel keeps the state, the entrance animation and the accessible view),
// but what shows is a layer surface above every window, drawn from the view into shared memory,
// so the indicator shows while another program has the focus. Where the compositor has no layer
// shell (GNOME), the panel falls back to QtOverlayPanel's popup of a window of ours.
#include "KivVeskVoice/Overlay/Qt/WrappedOverlayPanel.h"
#include "platform/linux/WaylandLayerSurface.h"

#include <QObject>
#include <QRect>

#include <memory>

class QTimer;

namespace kiv {

class LayerShellOverlayPanel final : public QObject, public WrappedOverlayPanel {
 public:
  explicit LayerShellOverlayPanel(std::unique_ptr<QtOverlayPanel> panel);
  ~LayerShellOverlayPanel() override;

  void orderFront() override;
  void orderOut() override;
  bool isVisible() const override;
  void setAlpha(double alpha) override;
  void setIgnoresMouseEvents(bool ignores) override;
  void setContentSize(OverlaySize size) override;
  void setOrigin(OverlayPoint origin) override;
  void animateEntrance(OverlayPoint origin, double alpha, double seconds) override;

  // Whether the layer surface, rather than the popup, shows the panel.
  bool usesLayerSurface() const;

 private:
  void availabilityKnown(WaylandLayerSurface::Availability availability);
  void pointer(const WaylandLayerSurface::PointerEvent& event);
  // Draws the view as it is now and hands the picture to the surface when it changed.
  void render();

  QTimer* frames_;
  bool visible_ = false;
  bool fallback_ = false;
  // Where the surface was last put, logged when it moves.
  QRect placed_;
  // Declared last: its thread ends first, before anything its callbacks reach.
  std::unique_ptr<WaylandLayerSurface> surface_;
};

}  // namespace kiv

#pragma once
// A panel that shows the QtOverlayPanel it wraps in some other way (a layer surface, the desktop
// shell's extension): the wrapped panel keeps the state, the entrance animation and the
// accessible view, and what only reads or stores a value goes to it unchanged.
#include "KivVeskVoice/Overlay/Qt/QtOverlayPanel.h"

#include <memory>

namespace kiv {

class WrappedOverlayPanel : public OverlayPanel {
 public:
  explicit WrappedOverlayPanel(std::unique_ptr<QtOverlayPanel> panel) : panel_(std::move(panel)) {}

  double alpha() const override { return panel_->alpha(); }
  bool ignoresMouseEvents() const override { return panel_->ignoresMouseEvents(); }
  OverlaySize contentSize() const override { return panel_->contentSize(); }
  bool hasShadow() const override { return panel_->hasShadow(); }
  void setHasShadow(bool hasShadow) override { panel_->setHasShadow(hasShadow); }
  void invalidateShadow() override {}
  OverlayPoint origin() const override { return panel_->origin(); }

  VoiceOverlayView& view() { return panel_->view(); }

 protected:
  std::unique_ptr<QtOverlayPanel> panel_;
};

}  // namespace kiv

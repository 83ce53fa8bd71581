#pragma once
// The overlay on GNOME Shell: the same panel and view as everywhere (QtOverlayPanel keeps the
// state, the entrance animation and the accessible view), but what shows above every window is
// drawn by the KivVoice Shell extension from the state this panel publishes (GnomeShellOverlay).
// While the extension is not on, the panel shows as QtOverlayPanel's popup of a window of ours,
// and each display the user could not see goes to `unseen`.
#include "KivVeskVoice/Overlay/Qt/WrappedOverlayPanel.h"
#include "platform/linux/GnomeShellOverlay.h"

#include <functional>
#include <memory>

namespace kiv {

class GnomeShellOverlayPanel final : public WrappedOverlayPanel {
 public:
  using Unseen = std::function<void(const ShellOverlayDisplay&)>;
  GnomeShellOverlayPanel(std::unique_ptr<QtOverlayPanel> panel, VoiceOverlayState& model,
                         std::shared_ptr<GnomeShellOverlay> shell, Unseen unseen);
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

 private:
  bool extensionShows() const { return shell_->state() == ShellOverlayExtension::State::on; }
  // Sends what the model shows now; the popup stands in while the extension is not on.
  void publish();
  void extensionChanged();

  VoiceOverlayState& model_;
  std::shared_ptr<GnomeShellOverlay> shell_;
  Unseen unseen_;
  bool visible_ = false;
  Connection extension_;
};

}  // namespace kiv

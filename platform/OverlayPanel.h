#pragma once
// The floating indicator window: borderless, above other windows, never taking keyboard focus
// from the application the user dictates into. Positions are points in the screen coordinates
// of ScreenInfo (bottom-left origin, y up); the origin is the panel's bottom-left corner.
namespace kiv {

struct OverlayPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const OverlayPoint&, const OverlayPoint&) = default;
};

struct OverlaySize {
  double width = 0;
  double height = 0;
  friend bool operator==(const OverlaySize&, const OverlaySize&) = default;
};

// How a new panel starts out; it starts ordered out.
struct OverlayPanelConfiguration {
  OverlaySize contentSize;
  bool hasShadow = false;
  bool ignoresMouseEvents = true;
};

class OverlayPanel {
 public:
  virtual ~OverlayPanel() = default;

  // Brings the panel to the front regardless of which application is active.
  virtual void orderFront() = 0;
  virtual void orderOut() = 0;
  virtual bool isVisible() const = 0;

  virtual double alpha() const = 0;
  virtual void setAlpha(double alpha) = 0;

  // A panel that ignores mouse events lets clicks and hovering through to what lies below.
  virtual bool ignoresMouseEvents() const = 0;
  virtual void setIgnoresMouseEvents(bool ignores) = 0;

  virtual OverlaySize contentSize() const = 0;
  virtual void setContentSize(OverlaySize size) = 0;

  virtual bool hasShadow() const = 0;
  virtual void setHasShadow(bool hasShadow) = 0;
  // Recomputes the shadow for the current content.
  virtual void invalidateShadow() = 0;

  virtual OverlayPoint origin() const = 0;
  virtual void setOrigin(OverlayPoint origin) = 0;

  // One ease-out animation of `seconds` that moves the panel to `origin` and its alpha to
  // `alpha`.
  virtual void animateEntrance(OverlayPoint origin, double alpha, double seconds) = 0;
};

}  // namespace kiv

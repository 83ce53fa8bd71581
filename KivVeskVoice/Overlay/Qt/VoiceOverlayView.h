#pragma once
// The overlay panel's one view: paints the launcher, the listening and processing pills and
// the result, review and receipt cards from the overlay state, and turns a click inside the
// outline into the panel's primary action. It holds no rule of its own: texts, badges, sizes
// and the animated pieces come from VoiceOverlayViewModel and the layout table.
#include "KivVeskVoice/Overlay/VoiceOverlayState.h"
#include "common/Signal.h"
#include "platform/AccessibilityDisplaySettings.h"

#include <QPainterPath>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>

class QTimer;
class QVariantAnimation;

namespace kiv {

class VoiceOverlayView final : public QWidget {
 public:
  VoiceOverlayView(VoiceOverlayState& model, std::function<void()> onPrimaryAction,
                   const AccessibilityDisplaySettings& displaySettings, QWidget* parent = nullptr);
  ~VoiceOverlayView() override;

  const VoiceOverlayState& model() const { return model_; }
  bool isHovering() const { return hovering_; }
  // Whether the frame timer runs (listening or processing, Reduce Motion off).
  bool isAnimating() const;
  // The outline for the current state, in this widget's coordinates: it clips the drawing and
  // decides which clicks land.
  QPainterPath outline() const;
  // The expanded card's texts as they fit its text column: the title shrinks from 11 to 9
  // pixels to stay on one line, and otherwise wraps at 11 pixels onto two, or onto more when the
  // model's `textLines` has room for them beside one line of detail; the detail wraps onto
  // the lines the model's `textLines` leaves it and is cut at the end of the last only when even
  // those are not enough; an empty detail leaves the title alone, centred. A notice's message
  // alone (`wraps`) is instead laid out on as many lines as the card's height holds, shrinking
  // the same way, and cut only when even that is not enough. `elided` tells whether either lost
  // text (the accessible description then has both in full).
  struct CardTexts {
    QString title;  // its lines joined by "\n" when it wraps
    double titlePixelSize = 11;
    QStringList detail;  // one entry per line
    bool elided = false;
    bool wraps = false;
  };
  CardTexts cardTexts(double columnWidth) const;
  // The height of the expanded card's text column.
  double cardTextHeight() const;
  // The width of the expanded card's text column for the current state.
  double cardTextWidth() const;
  // The lines the card's title and detail take together, wrapped at its text column in the
  // fonts made from `font` (the view's font), within the layout table's bound.
  static int textLinesNeeded(const VoiceOverlayState& model, const QFont& font);
  // Runs the primary action when the panel has one; the accessibility press does the same.
  bool activate();
  // Draws one frame at time `t` (seconds since 2001-01-01 UTC) into `painter`, in this
  // widget's size.
  void paintFrame(QPainter& painter, double t);
  // The wall clock in Unix seconds that animated frames are drawn at; tests pin it.
  void setClock(std::function<double()> unixNow) { unixNow_ = std::move(unixNow); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void modelChanged();
  void setHovering(bool hovering);
  const QPixmap& mesh(const QSizeF& size);

  VoiceOverlayState& model_;
  std::function<void()> onPrimaryAction_;
  const AccessibilityDisplaySettings& displaySettings_;
  std::function<double()> unixNow_;
  bool hovering_ = false;
  bool pressedInside_ = false;
  std::string symbol_;
  QTimer* frameTimer_;
  QVariantAnimation* transition_;
  double transitionProgress_ = 1;
  QPixmap mesh_;
  std::string meshKey_;
  Connection modelConnection_;
};

}  // namespace kiv

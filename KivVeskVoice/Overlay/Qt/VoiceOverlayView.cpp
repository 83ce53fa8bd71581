#include "KivVeskVoice/Overlay/Qt/VoiceOverlayView.h"

#include "KivVeskVoice/Overlay/Qt/VoiceOverlayAccessible.h"
#include "KivVeskVoice/Overlay/VoiceOverlayChromeShape.h"
#include "KivVeskVoice/Overlay/VoiceOverlayMetrics.h"
#include "KivVeskVoice/Overlay/VoiceOverlayViewModel.h"
#include "textcore/VoiceL10n.h"

#include <QDateTime>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <map>

namespace kiv {

namespace {

namespace VM = VoiceOverlayViewModel;
using Case = VoiceSessionState::Case;

// At most 24 frames a second.
constexpr int frameIntervalMs = 42;
constexpr int transitionMs = 140;

QColor colour(const VoiceOverlayColor& c, double opacity = 1) {
  return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(opacity));
}

QPainterPath toPath(const std::vector<ChromePathCommand>& commands) {
  QPainterPath path;
  const auto point = [](const ChromePoint& p) { return QPointF(p.x, p.y); };
  for (const auto& command : commands) {
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, ChromeMoveTo>) path.moveTo(point(c.to));
          else if constexpr (std::is_same_v<T, ChromeLineTo>) path.lineTo(point(c.to));
          else if constexpr (std::is_same_v<T, ChromeQuadTo>) path.quadTo(point(c.control), point(c.to));
          else if constexpr (std::is_same_v<T, ChromeCubicTo>)
            path.cubicTo(point(c.control1), point(c.control2), point(c.to));
          else if constexpr (std::is_same_v<T, ChromeRoundedRect>)
            path.addRoundedRect(QRectF(c.rect.x, c.rect.y, c.rect.width, c.rect.height), c.radius, c.radius);
          else path.closeSubpath();
        },
        command);
  }
  return path;
}

// Symbol names have no system images here; each is drawn as a character of the bundled font.
QString glyph(const std::string& symbol) {
  static const std::map<std::string, QString> glyphs = {
      {"mic.circle", QString::fromUtf8("\u25CF")},
      {"waveform.circle.fill", QString::fromUtf8("\u2248")},
      {"sparkles", QString::fromUtf8("\u2726")},
      {"text.cursor", QString::fromUtf8("I")},
      {"checkmark.circle.fill", QString::fromUtf8("\u2714")},
      {"checkmark", QString::fromUtf8("\u2713")},
      {"questionmark.diamond.fill", QString::fromUtf8("?")},
      {"questionmark", QString::fromUtf8("?")},
      {"exclamationmark.triangle.fill", QString::fromUtf8("!")},
      {"exclamationmark", QString::fromUtf8("!")},
      {"arrow.turn.down.left", QString::fromUtf8("\u21B5")},
      {"checklist", QString::fromUtf8("\u2630")},
  };
  auto found = glyphs.find(symbol);
  return found != glyphs.end() ? found->second : QString::fromUtf8("\u2022");
}

void fillCapsule(QPainter& p, const QRectF& r, const QBrush& brush) {
  QPainterPath path;
  const double radius = std::min(r.width(), r.height()) / 2;
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, brush);
}

void drawSymbol(QPainter& p, const QRectF& box, const std::string& symbol, const QColor& c, double size) {
  QFont font = p.font();
  font.setPixelSize(std::max(1, int(std::lround(size))));
  font.setWeight(QFont::DemiBold);
  p.setFont(font);
  p.setPen(c);
  p.drawText(box, Qt::AlignCenter, glyph(symbol));
}

void drawNeuralCore(QPainter& p, const QPointF& centre, double d, const VoiceSessionState& state, bool reduceMotion,
                    double t) {
  namespace P = VoiceOverlayPalette;
  const auto frame = VM::neuralCore(state, reduceMotion, t);
  const QRectF disc(centre.x() - d / 2, centre.y() - d / 2, d, d);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgbF(0, 0, 0, 0.72f));
  p.drawEllipse(disc);
  QRadialGradient glow(centre, 0.55 * d * frame.pulse);
  glow.setColorAt(0, colour(P::cyan, 0.44));
  glow.setColorAt(0.5, colour(P::blue, 0.16));
  glow.setColorAt(1, Qt::transparent);
  p.setBrush(glow);
  p.drawEllipse(centre, d / 2 * frame.pulse, d / 2 * frame.pulse);
  QConicalGradient ring(centre, -frame.rotationDegrees);
  ring.setColorAt(0, colour(P::cyan));
  ring.setColorAt(0.3, colour(P::blue));
  ring.setColorAt(0.6, colour(P::violet));
  ring.setColorAt(0.85, Qt::transparent);
  ring.setColorAt(1, colour(P::cyan));
  QPen pen(QBrush(ring), 1);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The outline from 0.1 to 0.88 of its length, turned with the ring.
  const int start = int(std::lround((-frame.rotationDegrees - 0.1 * 360) * 16));
  p.drawArc(disc.adjusted(0.5, 0.5, -0.5, -0.5), start, -int(0.78 * 360 * 16));
  p.setPen(Qt::NoPen);
  p.setBrush(colour(P::cyan, 0.35));
  p.drawEllipse(centre, 2.6, 2.6);
  p.setBrush(QColor::fromRgbF(1, 1, 1, 0.94f));
  p.drawEllipse(centre, 1.6, 1.6);
}

void drawWaveform(QPainter& p, const QRectF& box, int bars, bool reduceMotion, double t) {
  namespace P = VoiceOverlayPalette;
  constexpr double barWidth = 1.55;
  constexpr double spacing = 1.45;
  const double rowWidth = bars * barWidth + std::max(bars - 1, 0) * spacing;
  double x = box.center().x() - rowWidth / 2;
  for (int k = 0; k < bars; ++k, x += barWidth + spacing) {
    const double h = VM::waveformBarHeight(k, bars, t, true, reduceMotion);
    const QRectF bar(x, box.center().y() - h / 2, barWidth, h);
    QLinearGradient g(bar.bottomLeft(), bar.topLeft());
    g.setColorAt(0, colour(P::cyan));
    g.setColorAt(0.5, colour(P::blue));
    g.setColorAt(1, colour(P::violet));
    p.setOpacity(0.7 + 0.08 * (k % 4));
    fillCapsule(p, bar, g);
  }
  p.setOpacity(1);
}

void drawStopGlyph(QPainter& p, const QPointF& centre, bool highlighted) {
  const double scale = highlighted ? 1.04 : 1;
  const double r = 7.5 * scale;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgbF(1, 0.2f, 0.32f, highlighted ? 0.48f / 2 : 0.3f / 2));
  p.drawEllipse(centre, r + 1.4, r + 1.4);
  QLinearGradient fill(centre - QPointF(r, r), centre + QPointF(r, r));
  fill.setColorAt(0, QColor::fromRgbF(1, 0.29f, 0.37f));
  fill.setColorAt(1, QColor::fromRgbF(0.93f, 0.15f, 0.28f));
  p.setBrush(fill);
  p.drawEllipse(centre, r, r);
  p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.3f), 0.7));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, r - 0.35, r - 0.35);
  p.setPen(Qt::NoPen);
  QPainterPath square;
  const double s = 2.5 * scale;
  square.addRoundedRect(QRectF(centre.x() - s, centre.y() - s, 2 * s, 2 * s), 1.2, 1.2);
  p.fillPath(square, QColor::fromRgbF(1, 1, 1, 0.96f));
}

void drawOrb(QPainter& p, const QPointF& centre, double d, double iconSize, const VoiceSessionState& state) {
  const auto colours = VM::orbColors(state);
  const QRectF disc(centre.x() - d / 2, centre.y() - d / 2, d, d);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgbF(1, 1, 1, 0.08f));
  p.drawEllipse(disc);
  QLinearGradient tint(disc.topLeft(), disc.bottomRight());
  tint.setColorAt(0, colour(colours.first, 0.19));
  tint.setColorAt(1, colour(colours.second, 0.19));
  p.setBrush(tint);
  p.drawEllipse(disc);
  QLinearGradient edge(disc.topLeft(), disc.bottomRight());
  edge.setColorAt(0, colour(colours.first));
  edge.setColorAt(1, colour(colours.second));
  const double line = d < 20 ? 0.65 : 0.8;
  p.setPen(QPen(QBrush(edge), line));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(disc.adjusted(line / 2, line / 2, -line / 2, -line / 2));
  drawSymbol(p, disc, overlaySymbolName(state), colour(colours.first), iconSize);
}

void drawRail(QPainter& p, const QRectF& box, bool attached, bool active, bool reduceMotion, double t) {
  namespace P = VoiceOverlayPalette;
  const auto rail = VM::signalRail(box.width(), attached, active, reduceMotion, t);
  const double left = box.center().x() - rail.length / 2;
  const QRectF line(left, box.center().y() - rail.lineHeight / 2, rail.length, rail.lineHeight);
  QLinearGradient g(line.topLeft(), line.topRight());
  g.setColorAt(0, Qt::transparent);
  g.setColorAt(0.33, colour(P::cyan, rail.cyanOpacity));
  g.setColorAt(0.66, colour(P::violet, rail.violetOpacity));
  g.setColorAt(1, Qt::transparent);
  fillCapsule(p, line, g);
  if (rail.highlightOffset) {
    fillCapsule(p, QRectF(left + *rail.highlightOffset, box.center().y() - 0.55, 14, 1.1),
                QColor::fromRgbF(1, 1, 1, 0.9f));
  }
}

}  // namespace

VoiceOverlayView::VoiceOverlayView(VoiceOverlayState& model, std::function<void()> onPrimaryAction,
                                   const AccessibilityDisplaySettings& displaySettings, QWidget* parent)
    : QWidget(parent),
      model_(model),
      onPrimaryAction_(std::move(onPrimaryAction)),
      displaySettings_(displaySettings),
      unixNow_([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }),
      frameTimer_(new QTimer(this)),
      transition_(new QVariantAnimation(this)) {
  installVoiceOverlayAccessibility();
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  frameTimer_->setInterval(frameIntervalMs);
  QObject::connect(frameTimer_, &QTimer::timeout, this, [this] { update(); });
  transition_->setDuration(transitionMs);
  transition_->setStartValue(0.0);
  transition_->setEndValue(1.0);
  transition_->setEasingCurve(QEasingCurve::InOutQuad);
  QObject::connect(transition_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    transitionProgress_ = value.toDouble();
    update();
  });
  symbol_ = overlaySymbolName(model_.state());
  modelConnection_ = model_.changed.connect([this](VoiceOverlayState::Field) { modelChanged(); });
  modelChanged();
}

VoiceOverlayView::~VoiceOverlayView() = default;

bool VoiceOverlayView::isAnimating() const { return frameTimer_->isActive(); }

void VoiceOverlayView::modelChanged() {
  const bool reduceMotion = displaySettings_.reduceMotion();
  if (VM::timelineRuns(model_.state(), reduceMotion)) {
    if (!frameTimer_->isActive()) frameTimer_->start();
  } else {
    frameTimer_->stop();
  }
  // Only a change of the state's symbol animates: a new failure message does not.
  std::string symbol = overlaySymbolName(model_.state());
  if (symbol != symbol_) {
    symbol_ = std::move(symbol);
    if (!reduceMotion) {
      transition_->stop();
      transition_->start();
    }
  }
  // Without a primary action the panel takes no clicks and no hover.
  setAttribute(Qt::WA_TransparentForMouseEvents, !model_.primaryAction().has_value());
  const bool stoppable = model_.state().is(Case::listening) && model_.primaryAction().has_value();
  setToolTip(stoppable ? QString::fromStdString(VoiceL10n::format("Stop Dictation")) : QString());
  update();
}

QPainterPath VoiceOverlayView::outline() const {
  const auto layout = VoiceOverlayLayout::of(model_);
  const bool attached = model_.isNotchAttached();
  const double w = attached ? std::max(layout.metrics.width, model_.notchSurfaceWidth()) : layout.metrics.width;
  const double h = layout.metrics.height + (attached ? model_.notchTopExtensionHeight() : 0);
  const ChromeRect frame{(width() - w) / 2, height() - h, w, h};
  const VoiceOverlayChromeShape shape{layout.cornerRadius, attached, model_.notchBridgeWidth(),
                                      model_.notchTopExtensionHeight(), 0};
  return toPath(shape.path(frame));
}

bool VoiceOverlayView::activate() {
  if (!model_.primaryAction()) return false;
  if (onPrimaryAction_) onPrimaryAction_();
  return true;
}

void VoiceOverlayView::setHovering(bool hovering) {
  // Hover changes without a primary action are ignored; the flag keeps its last value.
  if (!model_.primaryAction() || hovering == hovering_) return;
  hovering_ = hovering;
  update();
}

void VoiceOverlayView::mousePressEvent(QMouseEvent* event) {
  pressedInside_ = model_.primaryAction() && outline().contains(event->position());
  event->setAccepted(pressedInside_);
}

void VoiceOverlayView::mouseReleaseEvent(QMouseEvent* event) {
  const bool inside = outline().contains(event->position());
  if (pressedInside_ && inside) activate();
  pressedInside_ = false;
  event->accept();
}

void VoiceOverlayView::enterEvent(QEnterEvent* event) {
  setHovering(outline().contains(event->position()));
  QWidget::enterEvent(event);
}

void VoiceOverlayView::leaveEvent(QEvent* event) {
  setHovering(false);
  QWidget::leaveEvent(event);
}

const QPixmap& VoiceOverlayView::mesh(const QSizeF& size) {
  namespace P = VoiceOverlayPalette;
  const double k = VM::meshIntensity(model_.state());
  const bool attached = model_.isNotchAttached();
  // Drawn once per state, size and form, then reused by every frame.
  std::string key = std::to_string(int(model_.state().kindCase())) + ":" + std::to_string(size.width()) + "x" +
                    std::to_string(size.height()) + (attached ? ":a" : ":f");
  if (key == meshKey_ && !mesh_.isNull()) return mesh_;
  const double ratio = devicePixelRatioF();
  QPixmap pixmap(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double w = size.width(), h = size.height();
  const auto cloud = [&](double ew, double eh, double dx, double dy, double radius, const QColor& a, const QColor& b) {
    const QPointF centre(w / 2 + dx, h / 2 + dy);
    // The blur of the clouds is folded into their gradients' soft fall-off.
    QRadialGradient g(centre, radius);
    g.setColorAt(0, a);
    g.setColorAt(0.5, b);
    g.setColorAt(1, Qt::transparent);
    p.setBrush(g);
    p.drawEllipse(centre, ew / 2, eh / 2);
  };
  cloud(0.82 * w, 1.65 * h, -0.24 * w, 0.2 * h, 0.38 * w + (attached ? 5.5 : 7), colour(P::cyan, 0.2 * k),
        colour(P::blue, 0.08 * k));
  cloud(0.78 * w, 1.58 * h, 0.25 * w, 0.08 * h, 0.36 * w + (attached ? 5.5 : 7), colour(P::violet, 0.18 * k),
        colour(P::magenta, 0.055 * k));
  p.end();
  mesh_ = pixmap;
  meshKey_ = std::move(key);
  return mesh_;
}

namespace {

double cardColumnWidth(const VoiceOverlayState& model) {
  const auto layout = VoiceOverlayLayout::of(model);
  // Inside the card's 9-point padding: the 27-point orb and a 7-point gap before the text, and
  // the 21-point badge with a 5-point gap after it.
  double width = layout.metrics.width - 2 * 9 - 27 - 7;
  if (VM::stateAccessory(model)) width -= 21 + 5;
  return std::max(width, 0.0);
}

QFont detailFont(QFont font) {
  font.setPixelSize(10);
  return font;
}

// Where each line of `text` starts when it is broken into lines no wider than `width`, at word
// boundaries where it has them (Japanese has none, and breaks between characters).
std::vector<qsizetype> lineStarts(const QString& text, const QFont& font, double width) {
  std::vector<qsizetype> starts;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    starts.push_back(line.textStart());
  }
  layout.endLayout();
  return starts;
}

constexpr int largestTitle = 11;
constexpr int smallestTitle = 9;
// A title wraps onto two lines in the card's own two-line room; one that needs more takes the
// lines the card grew by, and the detail keeps at least one.
constexpr int leastTitleLines = 2;

// `text` on lines no wider than `width` from `starts`, at most `room` of them: what does not fit
// is cut at the end of the last line, and `elided` tells so.
QStringList linesOf(const QString& text, const std::vector<qsizetype>& starts, std::size_t room, const QFont& font,
                    double width, bool& elided) {
  QStringList lines;
  for (std::size_t k = 0; k < starts.size() && k < room; ++k) {
    const qsizetype end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    lines.push_back(text.mid(starts[k], end - starts[k]).trimmed());
  }
  if (room > 0 && starts.size() > room) {
    lines.back() = QFontMetricsF(font).elidedText(text.mid(starts[room - 1]), Qt::ElideRight, width);
    elided = true;
  }
  return lines;
}

// A card's title: one line at the largest of 11 to 9 pixels that holds it, else at most `room`
// lines at 11.
QStringList titleLines(const QString& text, QFont& font, double width, std::size_t room, bool& elided) {
  font.setWeight(QFont::DemiBold);
  for (int size = largestTitle; size >= smallestTitle; --size) {
    font.setPixelSize(size);
    if (QFontMetricsF(font).horizontalAdvance(text) <= width) return {text};
  }
  font.setPixelSize(largestTitle);
  return linesOf(text, lineStarts(text, font, width), room, font, width, elided);
}

}  // namespace

int VoiceOverlayView::textLinesNeeded(const VoiceOverlayState& model, const QFont& font) {
  const auto layout = VoiceOverlayLayout::of(model);
  if (layout.kind != VoiceOverlayLayoutKind::expanded) return 2;
  const double width = cardColumnWidth(model);
  // A notice's message alone: its lines at the largest title size, which the card grows to hold.
  if (model.showsNotice() && !model.noticeTitle()) {
    QFont title = font;
    title.setWeight(QFont::DemiBold);
    title.setPixelSize(largestTitle);
    return int(lineStarts(QString::fromStdString(model.displayTitle()), title, width).size());
  }
  QFont title = font;
  bool elided = false;
  const QString fullTitle = QString::fromStdString(model.displayTitle());
  const auto titles = titleLines(fullTitle, title, width, std::size_t(fullTitle.size()) + 1, elided).size();
  const QString detail = QString::fromStdString(VM::cardDetail(model));
  const auto details = detail.isEmpty() ? 0 : lineStarts(detail, detailFont(font), width).size();
  return int(std::max<std::size_t>(titles + details, 2));
}

double VoiceOverlayView::cardTextWidth() const { return cardColumnWidth(model_); }

double VoiceOverlayView::cardTextHeight() const {
  // Inside the card's 3-point top and bottom padding.
  return std::max(VoiceOverlayLayout::of(model_).metrics.height - 2 * 3, 0.0);
}

VoiceOverlayView::CardTexts VoiceOverlayView::cardTexts(double columnWidth) const {
  CardTexts out;
  const QString fullTitle = QString::fromStdString(model_.displayTitle());
  const QString fullDetail = QString::fromStdString(VM::cardDetail(model_));
  QFont title = font();
  title.setWeight(QFont::DemiBold);
  if (model_.showsNotice() && fullDetail.isEmpty()) {
    out.wraps = true;
    const QRectF column(0, 0, columnWidth, cardTextHeight());
    auto fits = [&](const QString& text) {
      const QRectF needed = QFontMetricsF(title).boundingRect(column, Qt::TextWordWrap, text);
      return needed.height() <= column.height() && needed.width() <= column.width();
    };
    for (int size = largestTitle; size >= smallestTitle; --size) {
      title.setPixelSize(size);
      out.titlePixelSize = size;
      if (fits(fullTitle)) break;
    }
    out.title = fullTitle;
    // Still too long at the smallest size: words are taken off the end until the rest and "…" fit.
    QString kept = fullTitle;
    while (!fits(out.title)) {
      const qsizetype space = kept.lastIndexOf(QLatin1Char(' '));
      if (space <= 0) {
        out.title = QFontMetricsF(title).elidedText(fullTitle, Qt::ElideRight, columnWidth);
        break;
      }
      kept = kept.left(space);
      out.title = kept + QChar(0x2026);
    }
    out.elided = out.title != fullTitle;
    return out;
  }
  const int total = std::max(model_.textLines(), 2);
  const int titleRoom = std::max(fullDetail.isEmpty() ? total : total - 1, leastTitleLines);
  const QStringList titles = titleLines(fullTitle, title, columnWidth, std::size_t(titleRoom), out.elided);
  out.title = titles.join(QLatin1Char('\n'));
  out.titlePixelSize = title.pixelSize();
  if (fullDetail.isEmpty()) return out;
  const QFont detail = detailFont(font());
  // The detail has the lines the title leaves, and always one.
  const std::size_t room = std::max<qsizetype>(total - titles.size(), 1);
  out.detail = linesOf(fullDetail, lineStarts(fullDetail, detail, columnWidth), room, detail, columnWidth, out.elided);
  return out;
}

void VoiceOverlayView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintFrame(painter, VM::referenceTime(unixNow_()));
}

void VoiceOverlayView::paintFrame(QPainter& p, double t) {
  namespace P = VoiceOverlayPalette;
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const auto& state = model_.state();
  const auto layout = VoiceOverlayLayout::of(model_);
  const double W = layout.metrics.width, H = layout.metrics.height, R = layout.cornerRadius;
  const bool attached = model_.isNotchAttached();
  const bool launcher = layout.kind == VoiceOverlayLayoutKind::launcher;
  const bool reduceMotion = displaySettings_.reduceMotion();
  const bool reduceTransparency = displaySettings_.reduceTransparency();
  const bool contrast = displaySettings_.increaseContrast();
  const bool dark = palette().color(QPalette::Window).lightness() < 128 || attached;
  const QColor label = attached ? QColor(Qt::white) : palette().color(QPalette::WindowText);

  const double frameW = attached ? std::max(W, model_.notchSurfaceWidth()) : W;
  const double frameH = H + (attached ? model_.notchTopExtensionHeight() : 0);
  const QRectF frame((width() - frameW) / 2, height() - frameH, frameW, frameH);
  const QRectF content((width() - W) / 2, height() - H, W, H);
  const QPainterPath clip = outline();

  p.save();
  p.setClipPath(clip);
  if (!launcher) {
    // The base: black under the notch, the opaque window colour under Reduce Transparency,
    // otherwise a translucent material.
    QColor base = attached ? QColor(Qt::black) : palette().color(QPalette::Window);
    if (!attached && !reduceTransparency) base.setAlphaF(0.82f);
    p.fillPath(clip, base);
    const double tintWidth = attached ? std::min(model_.notchSurfaceWidth(), 154.0) : frame.width();
    const QRectF tintBox(frame.center().x() - tintWidth / 2, frame.bottom() - H, tintWidth, H);
    if (!reduceTransparency) p.drawPixmap(tintBox.topLeft(), mesh(tintBox.size()));
    const double a = attached ? 0.075 : (dark ? 0.045 : 0.025);
    const double b = attached ? 0.065 : (dark ? 0.04 : 0.02);
    QLinearGradient tint(tintBox.topLeft(), tintBox.bottomRight());
    tint.setColorAt(0, colour(P::cyan, a));
    tint.setColorAt(0.5, Qt::transparent);
    tint.setColorAt(1, colour(P::violet, b));
    p.fillRect(tintBox, tint);
  }

  // State changes fade the content in.
  p.setOpacity(transitionProgress_);
  switch (layout.kind) {
    case VoiceOverlayLayoutKind::launcher: {
      const QSizeF bar = hovering_ ? QSizeF(34, 4) : QSizeF(28, 3);
      const QRectF barRect(content.center().x() - bar.width() / 2, content.top(), bar.width(), bar.height());
      fillCapsule(p, barRect, QColor::fromRgbF(0, 0, 0, 0.98f));
      const double lineWidth = hovering_ ? 24 : 18;
      const QRectF line(barRect.center().x() - lineWidth / 2, barRect.center().y() - 0.55, lineWidth, 1.1);
      QLinearGradient g(line.topLeft(), line.topRight());
      g.setColorAt(0, colour(P::cyan, hovering_ ? 1 : 0.62));
      g.setColorAt(1, colour(P::violet, hovering_ ? 0.96 : 0.56));
      fillCapsule(p, line, g);
      break;
    }
    case VoiceOverlayLayoutKind::micro: {
      const bool listening = state.is(Case::listening);
      const double d = listening ? 17 : 15;
      double x = content.left() + 7;
      drawNeuralCore(p, QPointF(x + d / 2 + 1, content.center().y()), d, state, reduceMotion, t);
      x += d + 2 + 5;
      if (state.is(Case::processing)) {
        // The spinner: a short arc turning with the frames.
        const QRectF box(x + 2, content.center().y() - 5.5, 11, 11);
        p.setPen(QPen(colour(P::cyan), 1.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const int angle = reduceMotion ? 90 * 16 : int(std::fmod(t * 360, 360.0) * 16);
        p.drawArc(box, -angle, 270 * 16);
      } else if (listening) {
        drawWaveform(p, QRectF(x, content.center().y() - 6, 50, 12), 9, reduceMotion, t);
        x += 50 + 5;
        if (model_.primaryAction()) drawStopGlyph(p, QPointF(x + 7.5, content.center().y()), hovering_);
      }
      break;
    }
    case VoiceOverlayLayoutKind::expanded: {
      const QRectF inner = content.adjusted(9, 3, -9, -3);
      drawOrb(p, QPointF(inner.left() + 13.5, inner.center().y()), 25, 10, state);
      if (auto accessory = VM::stateAccessory(model_)) {
        const QRectF badge(inner.right() - 21, inner.center().y() - 10.5, 21, 21);
        p.setPen(Qt::NoPen);
        p.setBrush(colour(accessory->color, 0.08));
        p.drawEllipse(badge);
        drawSymbol(p, badge, accessory->systemImage, colour(accessory->color), 11);
      }
      const double textLeft = inner.left() + 27 + 7;
      const QRectF texts(textLeft, inner.top(), cardTextWidth(), inner.height());
      const CardTexts shown = cardTexts(texts.width());
      QFont title = font();
      title.setPixelSize(int(shown.titlePixelSize));
      title.setWeight(QFont::DemiBold);
      if (shown.wraps) {
        p.setFont(title);
        p.setPen(label);
        p.drawText(texts, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, shown.title);
        break;
      }
      const QFont detail = detailFont(font());
      const QFontMetricsF tm(title), dm(detail);
      // Lines keep the table's pitch, which also holds a line that falls back to a CJK font.
      const double pitch = std::max(dm.height(), VoiceOverlayLayout::linePitch);
      const QStringList titles = shown.title.split(QLatin1Char('\n'));
      const auto lines = shown.detail.size();
      const double titleBlock = tm.height() + (titles.size() - 1) * std::max(tm.height(), pitch);
      // One detail line keeps the two-line card's spacing; more take the table's pitch each.
      const double detailBlock = lines == 0 ? 0 : 1 + (lines == 1 ? dm.height() : lines * pitch);
      const double block = titleBlock + detailBlock;
      const double top = texts.center().y() - block / 2;
      p.setFont(title);
      p.setPen(label);
      for (qsizetype k = 0; k < titles.size(); ++k) {
        p.drawText(QRectF(texts.left(), top + k * std::max(tm.height(), pitch), texts.width(), tm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, titles[k]);
      }
      QColor detailColour = label;
      detailColour.setAlphaF(float(VM::detailOpacity(attached, model_.transcript().empty())));
      p.setFont(detail);
      p.setPen(detailColour);
      for (qsizetype k = 0; k < lines; ++k) {
        p.drawText(QRectF(texts.left(), top + titleBlock + 1 + k * pitch, texts.width(), dm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, shown.detail[k]);
      }
      break;
    }
  }
  p.setOpacity(1);
  if (!launcher) {
    const double bottomPadding = attached ? 0.8 : 1.2;
    drawRail(p, QRectF(content.left(), content.bottom() - bottomPadding - 2, W, 2), attached, VM::isActive(state),
             reduceMotion, t);
  }
  p.restore();

  if (!launcher) {
    const double lineWidth = contrast ? 1.5 : 1;
    const VoiceOverlayChromeShape shape{R, attached, model_.notchBridgeWidth(), model_.notchTopExtensionHeight(), 0};
    const QPainterPath border = toPath(shape.inset(lineWidth / 2).path({frame.x(), frame.y(), frame.width(), frame.height()}));
    QLinearGradient g = attached ? QLinearGradient(frame.topLeft(), frame.bottomLeft())
                                 : QLinearGradient(frame.topLeft(), frame.bottomRight());
    if (attached) {
      g.setColorAt(0, Qt::transparent);
      g.setColorAt(0.33, QColor::fromRgbF(1, 1, 1, 0.035f));
      g.setColorAt(0.66, colour(P::cyan, contrast ? 0.48 : 0.22));
      g.setColorAt(1, colour(P::violet, contrast ? 0.44 : 0.2));
    } else {
      g.setColorAt(0, QColor::fromRgbF(1, 1, 1, dark ? 0.1f : 0.36f));
      g.setColorAt(0.33, colour(P::cyan, contrast ? 0.42 : 0.14));
      g.setColorAt(0.66, colour(P::violet, contrast ? 0.38 : 0.12));
      QColor last = palette().color(QPalette::WindowText);
      last.setAlphaF(contrast ? 0.24f : 0.08f);
      g.setColorAt(1, last);
    }
    QPen pen(QBrush(g), lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.strokePath(border, pen);
  }
}

}  // namespace kiv

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <map>
#include <string>

namespace kiv {

namespace {

// Relative to the body size, as the desktop text styles relate to each other.
struct StyleRow {
  double scale;
  QFont::Weight weight;
};
StyleRow styleRow(VoiceTextStyle style) {
  switch (style) {
    case VoiceTextStyle::title2:
      return {17.0 / 13.0, QFont::Normal};
    case VoiceTextStyle::title3:
      return {15.0 / 13.0, QFont::Normal};
    case VoiceTextStyle::headline:
      return {1.0, QFont::DemiBold};
    case VoiceTextStyle::body:
      return {1.0, QFont::Normal};
    case VoiceTextStyle::callout:
      return {12.0 / 13.0, QFont::Normal};
    case VoiceTextStyle::subheadline:
      return {11.0 / 13.0, QFont::Normal};
    case VoiceTextStyle::caption:
      return {10.0 / 13.0, QFont::Normal};
    case VoiceTextStyle::caption2:
      return {9.0 / 13.0, QFont::Normal};
  }
  return {1.0, QFont::Normal};
}

constexpr const char* hiddenProperty = "kivAccessibilityHidden";
constexpr const char* headingProperty = "kivAccessibilityHeading";
constexpr const char* combinedProperty = "kivAccessibilityCombined";

// An element assistive technologies skip.
class HiddenAccessible final : public QAccessibleWidget {
 public:
  explicit HiddenAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::NoRole) {}
  QAccessible::State state() const override {
    auto s = QAccessibleWidget::state();
    s.invisible = true;
    return s;
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QString text(QAccessible::Text) const override { return {}; }
};

// A label read as a heading.
class HeadingAccessible final : public QAccessibleWidget {
 public:
  explicit HeadingAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Heading) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      if (auto* label = qobject_cast<QLabel*>(widget())) return label->text();
    }
    return QAccessibleWidget::text(t);
  }
};

// A group read as one element with its own name.
class CombinedAccessible final : public QAccessibleWidget {
 public:
  explicit CombinedAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return widget()->property(combinedProperty).toString();
    return QAccessibleWidget::text(t);
  }
};

void installAccessibilityFactory() {
  static const bool installed = [] {
    QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
      auto* widget = qobject_cast<QWidget*>(object);
      if (!widget) return nullptr;
      if (widget->property(hiddenProperty).toBool()) return new HiddenAccessible(widget);
      if (widget->property(headingProperty).toBool()) return new HeadingAccessible(widget);
      if (widget->property(combinedProperty).isValid()) return new CombinedAccessible(widget);
      return nullptr;
    });
    return true;
  }();
  (void)installed;
}

// Sets a mark and drops any element Qt already made for the widget (a label makes one as soon
// as it gets its text), so the next reading goes through the factory.
void mark(QWidget* widget, const char* property, const QVariant& value) {
  installAccessibilityFactory();
  const bool wasMarked = widget->property(property).isValid();
  widget->setProperty(property, value);
  if (wasMarked) return;
  if (auto* element = QAccessible::queryAccessibleInterface(widget)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
  }
}

}  // namespace

QFont voiceFont(VoiceTextStyle style) { return voiceFont(style, styleRow(style).weight); }

QFont voiceFont(VoiceTextStyle style, QFont::Weight weight) {
  QFont font = QApplication::font();
  const auto row = styleRow(style);
  if (font.pixelSize() > 0) {
    font.setPixelSize(std::max(1, int(font.pixelSize() * row.scale + 0.5)));
  } else {
    font.setPointSizeF(font.pointSizeF() * row.scale);
  }
  font.setWeight(weight);
  return font;
}

QColor voiceColor(VoiceColor color, double opacity) {
  const QPalette palette = QApplication::palette();
  QColor c;
  switch (color) {
    case VoiceColor::primary:
      c = palette.color(QPalette::WindowText);
      break;
    case VoiceColor::secondary:
      c = palette.color(QPalette::WindowText);
      c.setAlphaF(0.6);
      break;
    case VoiceColor::accent:
      c = palette.color(QPalette::Highlight);
      break;
    case VoiceColor::green:
      c = QColor(40, 167, 69);
      break;
    case VoiceColor::orange:
      c = QColor(230, 126, 0);
      break;
    case VoiceColor::red:
      c = QColor(224, 49, 49);
      break;
    case VoiceColor::cyan:
      c = QColor(24, 162, 212);
      break;
    case VoiceColor::purple:
      c = QColor(160, 82, 214);
      break;
    case VoiceColor::blue:
      c = QColor(10, 122, 255);
      break;
    case VoiceColor::pink:
      c = QColor(235, 68, 140);
      break;
    case VoiceColor::indigo:
      c = QColor(88, 86, 214);
      break;
  }
  c.setAlphaF(c.alphaF() * opacity);
  return c;
}

// Each character must have a glyph in the fonts the package depends on or recommends (DejaVu,
// Noto CJK), or it shows as a box: the lock, for one, is no key sign (U+26BF) and the waiting
// badge no hourglass (U+231B), which only an emoji font draws.
const std::map<std::string, QString, std::less<>>& voiceSymbolGlyphs() {
  static const std::map<std::string, QString, std::less<>> glyphs = {
      {"waveform.badge.mic", "\u223F"},
      {"waveform", "\u223F"},
      {"mic.fill", "\u25CF"},
      {"mic.circle", "\u25C9"},
      {"wand.and.stars", "\u2727"},
      {"sparkles", "\u2726"},
      {"bubble.left.and.bubble.right", "\u275E"},
      {"text.book.closed", "\u25A4"},
      {"lock.shield.fill", "\u25C8"},
      {"lock.shield", "\u25C7"},
      {"gearshape", "\u2699"},
      {"checkmark.circle.fill", "\u2714"},
      {"checkmark.shield", "\u2713"},
      {"checkmark.shield.fill", "\u2714"},
      {"circle.dashed", "\u25CC"},
      {"arrow.down.circle", "\u2193"},
      {"arrow.triangle.2.circlepath", "\u21BB"},
      {"cpu", "\u25A3"},
      {"cpu.fill", "\u25A3"},
      {"bolt.shield.fill", "\u26A1"},
      {"chevron.right", "\u203A"},
      {"chevron.down", "\u2304"},
      {"arrow.down.doc.fill", "\u2913"},
      {"exclamationmark.triangle.fill", "\u26A0"},
      {"stop.fill", "\u25A0"},
      {"text.badge.checkmark", "\u2611"},
      {"text.badge.star", "\u2605"},
      {"arrow.turn.down.left", "\u21B5"},
      {"keyboard", "\u2328"},
      {"chart.line.uptrend.xyaxis", "\u2197"},
      {"text.word.spacing", "\u00B6"},
      {"clock.arrow.circlepath", "\u21BA"},
      {"lightbulb", "\u2139"},
      {"hand.raised.fill", "\u261D"},
      {"airpodspro", "\u266B"},
      {"slider.horizontal.3", "\u2261"},
      {"text.quote", "\u201C"},
      {"waveform.circle.fill", "\u2248"},
      {"text.cursor", "I"},
      {"questionmark.diamond.fill", "?"},
      {"xmark.circle.fill", "\u2716"},
      {"arrow.up.forward.circle.fill", "\u2197"},
      {"clock.badge.exclamationmark.fill", "\u25F4"},
      {"hand.raised.circle.fill", "\u261D"},
      {"minus.circle.fill", "\u2296"},
      {"checklist", "\u2630"},
      {"app.badge.checkmark", "\u2611"},
      {"arrow.triangle.branch", "\u21AA"},
      {"quote.bubble", "\u275D"},
      {"list.bullet.rectangle", "\u2630"},
      {"text.badge.plus", "\u271A"},
      {"arrow.left.arrow.right", "\u21C4"},
      {"text.alignleft", "\u2261"},
      {"pencil", "\u270E"},
      {"exclamationmark.triangle", "\u26A0"},
      {"hammer.fill", "\u2692"},
      {"shield.slash", "\u2298"},
      {"externaldrive.badge.xmark", "\u2716"},
      {"speaker.slash", "\u2298"},
      {"hand.raised.square", "\u261D"},
      {"arrow.uturn.backward.circle", "\u21B6"},
      {"eye.circle.fill", "\u25C9"},
      {"lock.fill", "\u25C8"},
      {"app", "\u25A2"},
      {"safari", "\u25CE"},
      {"square.on.square", "\u25A3"},
      {"selection.pin.in.out", "\u25E9"},
      {"speaker.wave.2", "\u266A"},
      {"calendar.badge.plus", "\u2637"},
      {"doc.text.magnifyingglass", "\u2315"},
      {"cloud.sun", "\u2601"},
      {"waveform.badge.magnifyingglass", "\u223F"},
      {"globe", "\u2641"},
      {"plus.circle.fill", "\u2295"},
      {"plus", "+"},
      {"arrow.right", "\u2192"},
      {"tray", "\u25AD"},
      {"trash", "\u2672"},
      {"chevron.left.forwardslash.chevron.right", "\u2039/\u203A"},
      {"app.dashed", "\u2B1A"},
      {"shazam.logo", "\u223F"},
      {"globe.badge.chevron.backward", "\u2641"},
      {"circle.fill", "\u25CF"},
      {"exclamationmark.circle.fill", "\u26A0"},
      {"exclamationmark.shield.fill", "\u26A0"},
      {"arrow.up.circle.fill", "\u2191"},
      {"network", "\u2641"},
      {"doc.on.clipboard", "\u25A3"},
      {"ellipsis.circle.fill", "\u2026"},
      {"quote.bubble.fill", "\u275D"},
      {"keyboard.badge.ellipsis", "\u2328"},
      {"menubar.rectangle", "\u25AD"},
      {"scope", "\u2299"},
      {"arrow.up.forward.app", "\u2197"},
      {"textformat", "A"},
      {"calendar.badge.clock", "\u2637"},
      {"clock", "\u25F7"},
      {"clock.badge.exclamationmark", "\u25F4"},
      {"hourglass", "\u25D4"},
      {"lock.doc", "\u25A4"},
      {"memorychip", "\u25A6"},
      {"cloud.sun.fill", "\u2601"},
  };
  return glyphs;
}

QString voiceSymbolGlyph(std::string_view symbol) {
  const auto& glyphs = voiceSymbolGlyphs();
  auto found = glyphs.find(symbol);
  return found != glyphs.end() ? found->second : QString::fromUtf8("\u2022");
}

QString voiceLabelText(std::string_view symbol, const QString& text) {
  return voiceSymbolGlyph(symbol) + QStringLiteral("  ") + text;
}

QColor voiceQuaternaryFill(double opacity) { return voiceColor(VoiceColor::primary, 0.1 * opacity); }

void setTextColor(QWidget* widget, VoiceColor color, double opacity) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, voiceColor(color, opacity));
  palette.setColor(QPalette::ButtonText, voiceColor(color, opacity));
  widget->setPalette(palette);
}

void paintRoundedBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& stroke) {
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  painter.fillPath(path, fill);
  // The 1-pixel stroke lies inside the edge.
  QPainterPath inner;
  inner.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
  painter.setPen(QPen(stroke, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(inner);
}

void hideFromAccessibility(QWidget* widget) { mark(widget, hiddenProperty, true); }

void markAsHeading(QWidget* widget) { mark(widget, headingProperty, true); }

void combineForAccessibility(QWidget* widget, const QString& label) {
  mark(widget, combinedProperty, label);
  widget->setAccessibleName(label);
}

QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QString buttonText(const QString& text) {
  QString escaped = text;
  return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void widenToTitle(QMessageBox* box) {
  auto* grid = qobject_cast<QGridLayout*>(box->layout());
  if (!grid) return;
  QFont titleFont = box->font();
  titleFont.setBold(true);
  // The title as the window frame draws it, with room for the frame's buttons; never wider
  // than a comfortable reading column.
  constexpr int frameButtons = 160;
  constexpr int narrowest = 420;
  constexpr int widest = 640;
  const int title = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + frameButtons;
  const int width = std::clamp(title, narrowest, widest);
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

}  // namespace kiv

#include "KivVeskVoice/Shell/Qt/VoiceImpactCard.h"

#include "KivVeskVoice/Shell/Qt/AdaptiveRow.h"
#include "KivVeskVoice/Shell/Qt/VoiceCardView.h"
#include "KivVeskVoice/Shell/Qt/VoiceStyle.h"
#include "KivVeskVoice/Shell/VoiceImpactCardModel.h"
#include "textcore/VoiceL10n.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kiv {

namespace {

// One line that shrinks to 75 % of its font before it is cut short.
class ShrinkingLabel final : public QLabel {
 public:
  explicit ShrinkingLabel(const QFont& font, QWidget* parent) : QLabel(parent), base_(font) {
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(40);
  }
  void setFullText(const QString& text) {
    full_ = text;
    fit();
  }
  QSize sizeHint() const override {
    return {QFontMetrics(base_).horizontalAdvance(full_) + 2, QFontMetrics(base_).height()};
  }
  QSize minimumSizeHint() const override { return {minimumWidth(), QFontMetrics(base_).height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit();
  }

 private:
  void fit() {
    QFont font = base_;
    const double full = base_.pointSizeF() > 0 ? base_.pointSizeF() : base_.pixelSize();
    const auto setSize = [&](double size) {
      if (base_.pointSizeF() > 0) {
        font.setPointSizeF(size);
      } else {
        font.setPixelSize(std::max(1, int(size)));
      }
    };
    for (double scale = 1.0; scale >= 0.75; scale -= 0.05) {
      setSize(full * scale);
      if (QFontMetrics(font).horizontalAdvance(full_) <= width()) break;
    }
    setFont(font);
    QLabel::setText(QFontMetrics(font).elidedText(full_, Qt::ElideRight, width()));
  }

  QFont base_;
  QString full_;
};

class MetricTile final : public QWidget {
 public:
  MetricTile(const VoiceImpactMetric& metric, QWidget* parent) : QWidget(parent), accent_(metric.accent) {
    setMinimumHeight(64);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    icon_ = new QLabel(voiceSymbolGlyph(metric.systemImage), this);
    QFont iconFont = font();
    iconFont.setPixelSize(17);
    iconFont.setWeight(QFont::DemiBold);
    icon_->setFont(iconFont);
    icon_->setFixedSize(42, 42);
    icon_->setAlignment(Qt::AlignCenter);
    setTextColor(icon_, accent_);
    row->addWidget(icon_);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    QFont valueFont = font();
    valueFont.setPixelSize(22);
    valueFont.setBold(true);
    valueFont.setStyleHint(QFont::SansSerif);
    value_ = new ShrinkingLabel(valueFont, this);
    value_->setObjectName("voice.impact.value");
    title_ = new QLabel(this);
    title_->setObjectName("voice.impact.title");
    title_->setFont(voiceFont(VoiceTextStyle::caption));
    setTextColor(title_, VoiceColor::secondary);
    column->addWidget(value_);
    column->addWidget(title_);
    row->addLayout(column, 1);
    for (QWidget* child : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(value_), static_cast<QWidget*>(title_)}) {
      hideFromAccessibility(child);
    }
    combineForAccessibility(this, toQString(metric.accessibilityLabel()));
    display(metric);
  }

  void display(const VoiceImpactMetric& metric) {
    value_->setFullText(toQString(metric.value));
    title_->setText(toQString(metric.title));
    combineForAccessibility(this, toQString(metric.accessibilityLabel()));
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintRoundedBox(p, QRectF(rect()), 12, voiceColor(VoiceColor::primary, 0.05 * 0.34 * 2), Qt::transparent);
    paintRoundedBox(p, QRectF(icon_->geometry()), 11, voiceColor(accent_, 0.12), Qt::transparent);
  }

 private:
  VoiceColor accent_;
  QLabel* icon_;
  ShrinkingLabel* value_;
  QLabel* title_;
};

}  // namespace

VoiceImpactCard::VoiceImpactCard(VoiceUsageMetricsStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  setObjectName("voice.impact");
  const auto model = VoiceImpactCardModel::make(store_.snapshot(), VoiceL10n::localeIdentifier());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new VoiceCardView(model.title, model.systemImage, this);
  outer->addWidget(card);
  tiles_ = new AdaptiveRow(12, 10, Qt::AlignVCenter, card);
  for (std::size_t i = 0; i < model.tiles.size(); ++i) {
    auto* tile = new MetricTile(model.tiles[i], tiles_);
    tile->setObjectName(i == 0 ? "voice.impact.words" : "voice.impact.savedTime");
    tiles_->addWidget(tile);
    tileViews_[i] = tile;
  }
  card->contentLayout()->addWidget(tiles_);
  auto* estimate = new QLabel(toQString(model.estimateNote), card);
  estimate->setWordWrap(true);
  estimate->setFont(voiceFont(VoiceTextStyle::caption));
  setTextColor(estimate, VoiceColor::secondary);
  card->contentLayout()->addWidget(estimate);
  auto* storage = new QLabel(voiceLabelText(model.storageSymbol, toQString(model.storageNote)), card);
  storage->setWordWrap(true);
  storage->setFont(voiceFont(VoiceTextStyle::caption));
  setTextColor(storage, VoiceColor::secondary);
  card->contentLayout()->addWidget(storage);
  storeConnection_ = store_.changed.connect([this] { render(); });
}

std::array<QWidget*, 2> VoiceImpactCard::tiles() const { return tileViews_; }

void VoiceImpactCard::render() {
  const auto model = VoiceImpactCardModel::make(store_.snapshot(), VoiceL10n::localeIdentifier());
  for (std::size_t i = 0; i < model.tiles.size(); ++i) static_cast<MetricTile*>(tileViews_[i])->display(model.tiles[i]);
}

}  // namespace kiv

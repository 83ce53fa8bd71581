#include "KivVeskVoice/Shell/Qt/VoiceImpactCard.h"

#include "KivVeskVoice/SharedViews/Qt/AdaptiveRow.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceCardView.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/Shell/Qt/ShrinkingLabel.h"
#include "KivVeskVoice/Shell/VoiceImpactCardModel.h"
#include "textcore/VoiceL10n.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kiv {

namespace {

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
    paintRoundedBox(p, QRectF(rect()), 12, voiceQuaternaryFill(0.34), Qt::transparent);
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

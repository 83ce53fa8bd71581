#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingCardViews.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace kiv {

namespace {

QLabel* wrappedLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* symbolLabel(std::string_view symbol, const QFont& font, VoiceColor color, QWidget* parent) {
  auto* label = new QLabel(voiceSymbolGlyph(symbol), parent);
  label->setFont(font);
  setTextColor(label, color);
  hideFromAccessibility(label);
  return label;
}

// The key cap: the desktop's fixed-width font at body size, bold, on a rounded fill.
class OnboardingKeyCap final : public QLabel {
 public:
  explicit OnboardingKeyCap(QWidget* parent) : QLabel(parent) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont body = voiceFont(VoiceTextStyle::body);
    if (body.pixelSize() > 0) {
      font.setPixelSize(body.pixelSize());
    } else {
      font.setPointSizeF(body.pointSizeF());
    }
    font.setWeight(QFont::Bold);
    setFont(font);
    setTextFormat(Qt::PlainText);
    setContentsMargins(9, 5, 9, 5);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    paintRoundedBox(p, QRectF(rect()), 7, voiceQuaternaryFill(1.0), Qt::transparent);
    p.end();
    QLabel::paintEvent(event);
  }
};

// The stage's number on an accent-coloured circle.
class NumberBadge final : public QLabel {
 public:
  NumberBadge(int number, QWidget* parent) : QLabel(QString::number(number), parent) {
    QFont font = voiceFont(VoiceTextStyle::caption2, QFont::Bold);
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    setAlignment(Qt::AlignCenter);
    setFixedSize(20, 20);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(voiceColor(VoiceColor::accent));
    p.drawEllipse(QRectF(rect()));
    p.end();
    QLabel::paintEvent(event);
  }
};

}  // namespace

QFrame* voiceOnboardingDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette pal = line->palette();
  pal.setColor(QPalette::WindowText, voiceColor(VoiceColor::primary, 0.12));
  line->setPalette(pal);
  return line;
}

VoiceOnboardingBox::VoiceOnboardingBox(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

void VoiceOnboardingBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor fill = fill_;
  if (!fill.isValid()) {
    fill = palette().color(QPalette::Base);
    fill.setAlphaF(0.72);
  }
  paintRoundedBox(p, QRectF(rect()), radius_, fill, Qt::transparent);
}

VoiceOnboardingFlowStageView::VoiceOnboardingFlowStageView(const VoiceOnboardingFlowStage& stage, QWidget* parent)
    : VoiceOnboardingBox(14, parent) {
  setMinimumHeight(92);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(8);
  column->addStretch(1);
  auto* line = new QHBoxLayout;
  line->setSpacing(7);
  line->addStretch(1);
  auto* badge = new NumberBadge(stage.number, this);
  hideFromAccessibility(badge);
  line->addWidget(badge);
  line->addWidget(symbolLabel(stage.systemImage, voiceFont(VoiceTextStyle::title3, QFont::DemiBold),
                              VoiceColor::accent, this));
  line->addStretch(1);
  column->addLayout(line);
  title_ = wrappedLabel(toQString(stage.title), voiceFont(VoiceTextStyle::callout, QFont::Medium), this);
  title_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  column->addWidget(title_);
  column->addStretch(1);
  combineForAccessibility(this, toQString(stage.accessibilityLabel()));
}

int VoiceOnboardingFlowStageView::idealWidth() const {
  return QFontMetrics(title_->font()).horizontalAdvance(title_->text()) + 28 + 2;
}

VoiceOnboardingGestureFlowView::VoiceOnboardingGestureFlowView(const std::string& shortcut, QWidget* parent)
    : QWidget(parent) {
  setObjectName("voice.onboarding.gestureFlow");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(10);
  const auto stages = VoiceOnboardingGestureFlow::stages(shortcut);
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (i > 0) {
      auto* chevron = symbolLabel(VoiceOnboardingGestureFlow::rowChevron, voiceFont(VoiceTextStyle::caption, QFont::Bold),
                                  VoiceColor::secondary, this);
      QPalette pal = chevron->palette();
      QColor tertiary = pal.color(QPalette::WindowText);
      tertiary.setAlphaF(0.3);
      pal.setColor(QPalette::WindowText, tertiary);
      chevron->setPalette(pal);
      chevron->setAlignment(Qt::AlignCenter);
      chevrons_.push_back(chevron);
      layout_->addWidget(chevron, 0, Qt::AlignCenter);
    }
    auto* stage = new VoiceOnboardingFlowStageView(stages[i], this);
    stages_.push_back(stage);
    layout_->addWidget(stage, 1);
  }
}

QSize VoiceOnboardingGestureFlowView::minimumSizeHint() const {
  // In a column the flow needs only its widest stage.
  int width = 0;
  for (auto* stage : stages_) width = std::max(width, stage->minimumSizeHint().width());
  return {width, layout_->minimumSize().height()};
}

void VoiceOnboardingGestureFlowView::arrange(bool row) {
  if (row == isRow_) return;
  isRow_ = row;
  layout_->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  layout_->setSpacing(row ? 10 : 8);
  for (auto* chevron : chevrons_) {
    chevron->setText(voiceSymbolGlyph(row ? VoiceOnboardingGestureFlow::rowChevron
                                          : VoiceOnboardingGestureFlow::columnChevron));
  }
  updateGeometry();
}

void VoiceOnboardingGestureFlowView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The row when every stage fits its title on one line beside the chevrons.
  int rowWidth = 0;
  for (auto* stage : stages_) rowWidth += stage->idealWidth();
  for (auto* chevron : chevrons_) rowWidth += chevron->sizeHint().width();
  rowWidth += 10 * static_cast<int>(stages_.size() + chevrons_.size() - 1);
  arrange(event->size().width() >= rowWidth);
}

VoiceOnboardingModeCardView::VoiceOnboardingModeCardView(const VoiceOnboardingModeCard& card, QWidget* parent)
    : VoiceOnboardingBox(16, parent) {
  setMinimumHeight(118);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  symbol_ = symbolLabel(card.systemImage, voiceFont(VoiceTextStyle::title3, QFont::DemiBold), VoiceColor::accent, this);
  line->addWidget(symbol_);
  title_ = new QLabel(this);
  title_->setFont(voiceFont(VoiceTextStyle::headline));
  title_->setTextFormat(Qt::PlainText);
  line->addWidget(title_);
  line->addSpacing(8);
  line->addStretch(1);
  keyCap_ = new OnboardingKeyCap(this);
  keyCap_->setObjectName("voice.onboarding.keycap");
  line->addWidget(keyCap_);
  column->addLayout(line);
  detail_ = wrappedLabel({}, voiceFont(VoiceTextStyle::callout), this);
  setTextColor(detail_, VoiceColor::secondary);
  column->addWidget(detail_);
  column->addStretch(1);
  display(card);
}

void VoiceOnboardingModeCardView::display(const VoiceOnboardingModeCard& card) {
  symbol_->setText(voiceSymbolGlyph(card.systemImage));
  title_->setText(toQString(card.title));
  keyCap_->setText(toQString(card.shortcut));
  detail_->setText(toQString(card.detail));
  combineForAccessibility(this, toQString(card.title + ", " + card.shortcut + ", " + card.detail));
}

VoiceOnboardingTrustCalloutView::VoiceOnboardingTrustCalloutView(const std::string& text, QWidget* parent)
    : VoiceOnboardingBox(12, parent) {
  setFill(voiceColor(VoiceColor::green, 0.08));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(8);
  row->addWidget(symbolLabel(VoiceOnboardingTrustCallout::systemImage, voiceFont(VoiceTextStyle::callout),
                             VoiceColor::secondary, this),
                 0, Qt::AlignTop);
  label_ = wrappedLabel({}, voiceFont(VoiceTextStyle::callout), this);
  label_->setObjectName("voice.onboarding.trust");
  setTextColor(label_, VoiceColor::secondary);
  row->addWidget(label_, 1);
  setText(text);
}

void VoiceOnboardingTrustCalloutView::setText(const std::string& text) { label_->setText(toQString(text)); }

}  // namespace kiv

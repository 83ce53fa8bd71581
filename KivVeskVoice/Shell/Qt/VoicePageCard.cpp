#include "KivVeskVoice/Shell/Qt/VoicePageCard.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceCardView.h"
#include "textcore/VoiceL10n.h"

#include <QAccessible>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

VoicePageCard::VoicePageCard(VoiceCardKind kind, int spacing, QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  const auto header = VoiceContentRules::cardHeader(kind);
  card_ = new VoiceCardView(header ? std::optional(VoiceL10n::format(header->first)) : std::nullopt,
                            header ? std::optional(std::string(header->second)) : std::nullopt, this);
  outer->addWidget(card_);
  column()->setSpacing(spacing);
}

QVBoxLayout* VoicePageCard::column() const { return card_->contentLayout(); }

QLabel* addCardLabel(QBoxLayout* layout, QWidget* parent, const char* name, const QFont& font, VoiceColor color) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFont(font);
  label->setWordWrap(true);
  // Texts that come from outside (device names, messages, transcripts) are shown as written,
  // never as markup.
  label->setTextFormat(Qt::PlainText);
  setTextColor(label, color);
  layout->addWidget(label);
  return label;
}

QString labelText(const VoiceLabelModel& model) { return voiceLabelText(model.systemImage, toQString(model.text)); }

void showLabel(QLabel* label, const VoiceLabelModel& model) {
  label->setText(labelText(model));
  setTextColor(label, model.color);
}

QPushButton* addCardButton(QBoxLayout* layout, QWidget* parent, const char* name, const QString& title,
                           std::function<void()> action) {
  auto* button = new QPushButton(buttonText(title), parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setFont(voiceFont(VoiceTextStyle::callout));
  QObject::connect(button, &QPushButton::clicked, parent, [action = std::move(action)] {
    if (action) action();
  });
  layout->addWidget(button);
  return button;
}

QFrame* addDivider(QBoxLayout* layout, QWidget* parent, int leadingIndent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  QPalette palette = line->palette();
  palette.setColor(QPalette::WindowText, voiceColor(VoiceColor::primary, 0.12));
  line->setPalette(palette);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(leadingIndent, 0, 0, 0);
  row->addWidget(line);
  layout->addLayout(row);
  return line;
}

VoiceMetricTile::VoiceMetricTile(const VoiceMetricTileModel& model, QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  symbol_ = new QLabel(this);
  symbol_->setFont(voiceFont(VoiceTextStyle::title3));
  setTextColor(symbol_, VoiceColor::accent);
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  value_ = addCardLabel(texts, this, "voice.metric.value", voiceFont(VoiceTextStyle::title3, QFont::DemiBold),
                        VoiceColor::primary);
  value_->setWordWrap(false);
  title_ = addCardLabel(texts, this, "voice.metric.title", voiceFont(VoiceTextStyle::caption), VoiceColor::secondary);
  row->addLayout(texts);
  row->addStretch(1);
  for (QWidget* child :
       {static_cast<QWidget*>(symbol_), static_cast<QWidget*>(value_), static_cast<QWidget*>(title_)}) {
    hideFromAccessibility(child);
  }
  display(model);
}

void VoiceMetricTile::display(const VoiceMetricTileModel& model) {
  symbol_->setText(voiceSymbolGlyph(model.systemImage));
  value_->setText(toQString(model.value));
  title_->setText(toQString(model.title));
  // Read as one element: "Built-in actions, 24".
  combineForAccessibility(this, toQString(model.title) + QStringLiteral(", ") + toQString(model.value));
  QAccessibleEvent event(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

void VoiceMetricTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintRoundedBox(p, QRectF(rect()), 12, voiceQuaternaryFill(0.32), Qt::transparent);
}

}  // namespace kiv

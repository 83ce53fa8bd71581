#include "KivVeskVoice/Shell/Qt/VoiceTranscriptCard.h"

#include "KivVeskVoice/Shell/Qt/ShrinkingLabel.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

// The text box: selectable with the mouse, at least 84 high, on a faint rounded fill.
class TranscriptBox final : public QLabel {
 public:
  explicit TranscriptBox(QWidget* parent) : QLabel(parent) {
    setObjectName("voice.transcript.text");
    setFont(voiceFont(VoiceTextStyle::body));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlignment(Qt::AlignTop | Qt::AlignLeading);
    setMinimumHeight(84);
    setContentsMargins(12, 12, 12, 12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter p(this);
      paintRoundedBox(p, QRectF(rect()), 10, voiceQuaternaryFill(0.45), Qt::transparent);
    }
    QLabel::paintEvent(event);
  }
};

// The decision's title on a capsule of its colour.
class DecisionBadge final : public QWidget {
 public:
  explicit DecisionBadge(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(7, 3, 7, 3);
    label = new ShrinkingLabel(voiceFont(VoiceTextStyle::caption2, QFont::DemiBold), this);
    label->setObjectName("voice.meaningLock.decision");
    label->setMinimumWidth(24);
    // Its natural width while there is room; narrower only when the row is.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(label);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  }
  void display(const VoiceMeaningLockDecisionPresentation& decision) {
    color_ = decision.color;
    label->setFullText(toQString(decision.title));
    setTextColor(label, decision.color);
    updateGeometry();
    update();
  }

  ShrinkingLabel* label;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintRoundedBox(p, QRectF(rect()), height() / 2.0, voiceColor(color_, 0.1), Qt::transparent);
  }

 private:
  VoiceColor color_ = VoiceColor::accent;
};

}  // namespace

VoiceMeaningLockPanel::VoiceMeaningLockPanel(const VoiceMeaningLockPanelModel& model, QWidget* parent)
    : QWidget(parent) {
  setObjectName("voice.meaningLock");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(11, 9, 11, 9);
  column->setSpacing(6);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  heading_ = new QLabel(this);
  heading_->setObjectName("voice.meaningLock.heading");
  heading_->setFont(voiceFont(VoiceTextStyle::caption, QFont::DemiBold));
  top->addWidget(heading_);
  top->addStretch(1);
  auto* badge = new DecisionBadge(this);
  badge_ = badge->label;
  top->addWidget(badge);
  column->addLayout(top);
  evidence_ = new QLabel(this);
  evidence_->setObjectName("voice.meaningLock.evidence");
  evidence_->setFont(voiceFont(VoiceTextStyle::caption));
  evidence_->setWordWrap(true);
  // At most three lines; the panel grows to them.
  evidence_->setMaximumHeight(3 * QFontMetrics(evidence_->font()).lineSpacing());
  setTextColor(evidence_, VoiceColor::secondary);
  column->addWidget(evidence_);
  for (QWidget* child : {static_cast<QWidget*>(heading_), static_cast<QWidget*>(badge), static_cast<QWidget*>(badge_),
                         static_cast<QWidget*>(evidence_)}) {
    hideFromAccessibility(child);
  }
  render(model);
}

void VoiceMeaningLockPanel::render(const VoiceMeaningLockPanelModel& model) {
  color_ = model.decision.color;
  showLabel(heading_, model.heading);
  static_cast<DecisionBadge*>(badge_->parentWidget())->display(model.decision);
  evidence_->setText(toQString(model.evidence));
  combineForAccessibility(this, toQString(model.accessibilityLabel));
  QAccessibleEvent event(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
  update();
}

void VoiceMeaningLockPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintRoundedBox(p, QRectF(rect()), 9, voiceQuaternaryFill(0.32), voiceColor(color_, 0.14));
}

VoiceTranscriptCard::VoiceTranscriptCard(const VoiceTranscriptCardModel& model, Actions actions, QWidget* parent)
    : VoicePageCard(VoiceCardKind::transcript, 12, parent) {
  auto* content = card();
  transcript_ = new TranscriptBox(content);
  column()->addWidget(transcript_);
  meaningLock_ = new VoiceMeaningLockPanel(model.meaningLock.value_or(VoiceMeaningLockPanelModel::make({})), content);
  column()->addWidget(meaningLock_);
  detail_ = addCardLabel(column(), content, "voice.transcript.detail", voiceFont(VoiceTextStyle::caption),
                         VoiceColor::secondary);
  insertHint_ = addCardLabel(column(), content, "voice.transcript.insertHint",
                             voiceFont(VoiceTextStyle::callout, QFont::Medium), VoiceColor::accent);
  undoHint_ = addCardLabel(column(), content, "voice.transcript.undoHint",
                           voiceFont(VoiceTextStyle::callout, QFont::Medium), VoiceColor::accent);
  auto* row = new QHBoxLayout;
  copy_ = addCardButton(row, content, "voice.transcript.copy", toQString(model.copyTitle), std::move(actions.copy));
  row->addStretch(1);
  clear_ = addCardButton(row, content, "voice.transcript.clear", toQString(model.clearTitle), std::move(actions.clear));
  // The destructive role.
  setTextColor(clear_, VoiceColor::red);
  column()->addLayout(row);
  render(model);
}

void VoiceTranscriptCard::render(const VoiceTranscriptCardModel& model) {
  transcript_->setText(toQString(model.transcript));
  meaningLock_->setVisible(model.meaningLock.has_value());
  if (model.meaningLock) meaningLock_->render(*model.meaningLock);
  detail_->setVisible(model.detailMessage.has_value());
  detail_->setText(model.detailMessage ? toQString(*model.detailMessage) : QString());
  insertHint_->setVisible(model.insertHint.has_value());
  if (model.insertHint) showLabel(insertHint_, *model.insertHint);
  undoHint_->setVisible(model.undoHint.has_value());
  if (model.undoHint) showLabel(undoHint_, *model.undoHint);
  copy_->setEnabled(model.copyIsEnabled);
  clear_->setEnabled(model.clearIsEnabled);
}

VoicePrivacyCard::VoicePrivacyCard(const VoicePrivacyCardModel& model, QWidget* parent)
    : VoicePageCard(VoiceCardKind::privacy, 7, parent) {
  auto* content = card();
  const QFont callout = voiceFont(VoiceTextStyle::callout);
  showLabel(addCardLabel(column(), content, "voice.privacy.history", callout, VoiceColor::secondary), model.history);
  auto* chat = new QVBoxLayout;
  chat->setSpacing(4);
  auto* heading = addCardLabel(chat, content, "voice.privacy.chatHeading",
                               voiceFont(VoiceTextStyle::callout, QFont::DemiBold), VoiceColor::secondary);
  heading->setText(toQString(model.chatHeading));
  markAsHeading(heading);
  addCardLabel(chat, content, "voice.privacy.chat", callout, VoiceColor::secondary)->setText(toQString(model.chatText));
  column()->addLayout(chat);
  for (const auto& statement : model.statements) {
    showLabel(addCardLabel(column(), content, "voice.privacy.statement", callout, VoiceColor::secondary), statement);
  }
}

}  // namespace kiv

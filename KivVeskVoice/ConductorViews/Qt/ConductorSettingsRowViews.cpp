#include "KivVeskVoice/ConductorViews/Qt/ConductorSettingsRowViews.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

// A symbol in a fixed square, coloured and hidden from accessibility: it only decorates.
QLabel* symbolLabel(QWidget* parent, std::string_view symbol, VoiceColor color, int size) {
  auto* label = new QLabel(voiceSymbolGlyph(symbol), parent);
  label->setAlignment(Qt::AlignCenter);
  label->setFixedSize(size, size);
  setTextColor(label, color);
  hideFromAccessibility(label);
  return label;
}

QPushButton* makeRemoveButton(QWidget* parent, bool isDisabled, const std::string& help, const std::string& label,
                          std::function<void()> onRemove) {
  auto* button = new QPushButton(voiceSymbolGlyph("trash"), parent);
  button->setObjectName("conductor.routine.remove");
  button->setFlat(true);
  button->setAutoDefault(false);
  button->setEnabled(!isDisabled);
  button->setToolTip(toQString(help));
  button->setAccessibleName(toQString(label));
  setTextColor(button, VoiceColor::red);
  QObject::connect(button, &QPushButton::clicked, parent, [onRemove = std::move(onRemove)] {
    if (onRemove) onRemove();
  });
  return button;
}

// At most `lines` lines of the label's font.
void limitLines(QLabel* label, int lines) {
  label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * lines + 2);
}

}  // namespace

QLabel* makePlainLabel(QWidget* parent, const char* name, const QString& text, const QFont& font, VoiceColor color,
                       bool wraps) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setWordWrap(wraps);
  setTextColor(label, color);
  return label;
}

ConductorTrustPillView::ConductorTrustPillView(const ConductorTrustPill& pill, QWidget* parent) : QWidget(parent) {
  setObjectName("conductor.trustPill");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(9, 6, 9, 6);
  row->addWidget(makePlainLabel(this, "conductor.trustPill.title",
                                voiceLabelText(pill.systemImage, toQString(pill.title)),
                                voiceFont(VoiceTextStyle::caption, QFont::Medium), VoiceColor::primary, false));
}

void ConductorTrustPillView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  paintRoundedBox(painter, r, r.height() / 2, voiceQuaternaryFill(0.6), Qt::transparent);
}

ConductorInstructionStepView::ConductorInstructionStepView(const ConductorInstructionStep& step, QWidget* parent)
    : QWidget(parent) {
  setObjectName("conductor.instructionStep");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  QFont digits = voiceFont(VoiceTextStyle::caption2, QFont::Bold);
  auto* number = makePlainLabel(this, "conductor.instructionStep.number", toQString(step.numberText()), digits,
                                VoiceColor::orange, false);
  number->setAlignment(Qt::AlignCenter);
  number->setFixedSize(20, 20);
  number->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; }")
                            .arg(voiceColor(VoiceColor::orange, 0.1).name(QColor::HexArgb)));
  row->addWidget(number, 0, Qt::AlignVCenter);
  row->addWidget(makePlainLabel(this, "conductor.instructionStep.text", toQString(step.text),
                                voiceFont(VoiceTextStyle::caption), VoiceColor::secondary, true),
                 1, Qt::AlignVCenter);
}

ConductorBuiltInActionRowView::ConductorBuiltInActionRowView(const ConductorBuiltInActionRow& model, QWidget* parent)
    : QWidget(parent) {
  setObjectName("conductor.builtInAction");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(9, 8, 9, 8);
  row->setSpacing(8);
  auto* icon = symbolLabel(this, model.systemImage, model.tint, 20);
  row->addWidget(icon, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = makePlainLabel(this, "conductor.builtInAction.title", toQString(model.localizedTitle),
                          voiceFont(VoiceTextStyle::caption, QFont::Medium), VoiceColor::primary, false);
  kind_ = makePlainLabel(this, "conductor.builtInAction.kind", toQString(model.kindTitle),
                         voiceFont(VoiceTextStyle::caption2), VoiceColor::secondary, true);
  texts->addWidget(title_);
  texts->addWidget(kind_);
  if (model.counterpartLine) {
    texts->addWidget(makePlainLabel(this, "conductor.builtInAction.counterpart", toQString(*model.counterpartLine),
                                    voiceFont(VoiceTextStyle::caption2), VoiceColor::secondary, true));
  }
  if (model.unavailableReason) {
    auto* reason = makePlainLabel(this, "conductor.builtInAction.unavailable", toQString(*model.unavailableReason),
                                  voiceFont(VoiceTextStyle::caption2), VoiceColor::orange, true);
    texts->addWidget(reason);
  }
  row->addLayout(texts, 1);
}

void ConductorBuiltInActionRowView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintRoundedBox(painter, QRectF(rect()), 9, voiceQuaternaryFill(0.4), Qt::transparent);
}

ConductorRoutineRowView::ConductorRoutineRowView(const VoiceConductorSettingsModel::RoutineRow& model,
                                                 std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent) {
  setObjectName("conductor.routine");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(10);
  row->addWidget(symbolLabel(this, "square.on.square", VoiceColor::orange, 22), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  name_ = makePlainLabel(this, "conductor.routine.name", toQString(model.routine.shortcutName),
                         voiceFont(VoiceTextStyle::callout, QFont::Medium), VoiceColor::primary, false);
  phrases_ = makePlainLabel(this, "conductor.routine.phrases", toQString(model.phrasesLine),
                            voiceFont(VoiceTextStyle::caption), VoiceColor::secondary, true);
  limitLines(phrases_, 2);
  texts->addWidget(name_);
  texts->addWidget(phrases_);
  row->addLayout(texts, 1);
  row->addSpacing(8);
  remove_ = makeRemoveButton(this, model.isDisabled, model.removeHelp, model.removeAccessibilityLabel, std::move(onRemove));
  row->addWidget(remove_, 0, Qt::AlignTop);
}

void ConductorRoutineRowView::paintEvent(QPaintEvent*) {
  // The divider along the bottom edge.
  QPainter painter(this);
  painter.setPen(voiceColor(VoiceColor::primary, 0.1));
  painter.drawLine(0, height() - 1, width(), height() - 1);
}

ConductorContextRoutineRowView::ConductorContextRoutineRowView(
    const VoiceConductorSettingsModel::ContextRoutineRow& model, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent) {
  setObjectName("conductor.contextRoutine");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 5, 0, 5);
  row->setSpacing(10);
  row->addWidget(symbolLabel(this, "selection.pin.in.out", VoiceColor::red, 22), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  auto* heading = new QHBoxLayout;
  heading->setSpacing(6);
  name_ = makePlainLabel(this, "conductor.contextRoutine.name", toQString(model.routine.shortcutName),
                         voiceFont(VoiceTextStyle::callout, QFont::Medium), VoiceColor::primary, false);
  badge_ = makePlainLabel(this, "conductor.contextRoutine.badge", toQString(model.badge),
                          voiceFont(VoiceTextStyle::caption2, QFont::DemiBold), VoiceColor::red, false);
  badge_->setContentsMargins(6, 2, 6, 2);
  badge_->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; }")
                            .arg(voiceColor(VoiceColor::red, 0.08).name(QColor::HexArgb)));
  heading->addWidget(name_);
  heading->addWidget(badge_);
  heading->addStretch(1);
  phrase_ = makePlainLabel(this, "conductor.contextRoutine.phrase", toQString(model.routine.spokenPhrase),
                           voiceFont(VoiceTextStyle::caption), VoiceColor::secondary, true);
  limitLines(phrase_, 2);
  texts->addLayout(heading);
  texts->addWidget(phrase_);
  row->addLayout(texts, 1);
  row->addSpacing(8);
  remove_ = makeRemoveButton(this, model.isDisabled, model.removeHelp, model.removeAccessibilityLabel, std::move(onRemove));
  row->addWidget(remove_, 0, Qt::AlignTop);
}

}  // namespace kiv

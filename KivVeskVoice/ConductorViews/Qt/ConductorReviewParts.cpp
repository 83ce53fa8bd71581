#include "KivVeskVoice/ConductorViews/Qt/ConductorReviewParts.h"

#include "KivVeskVoice/ConductorViews/Qt/ConductorSettingsRowViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kiv {

QLabel* makeNoteLabel(QWidget* parent, const VoiceLabelModel& note, VoiceTextStyle style) {
  return makePlainLabel(parent, "conductor.note", voiceLabelText(note.systemImage, toQString(note.text)),
                        voiceFont(style), note.color, true);
}

QWidget* makeLabeledValueRow(QWidget* parent, const ConductorLabeledValue& row) {
  auto* widget = new QWidget(parent);
  widget->setObjectName("conductor.labeledValue");
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(makePlainLabel(widget, "conductor.labeledValue.label", toQString(row.label),
                                   voiceFont(VoiceTextStyle::body), VoiceColor::primary, false),
                    0, Qt::AlignTop);
  // The value takes the rest of the line and wraps only when it does not fit there.
  auto* value = makePlainLabel(widget, "conductor.labeledValue.value", toQString(row.value),
                               voiceFont(VoiceTextStyle::body), VoiceColor::secondary, true);
  value->setAlignment(Qt::AlignRight | Qt::AlignTop);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  layout->addWidget(value, 1, Qt::AlignTop);
  return widget;
}

QLabel* makeSymbolLabel(QWidget* parent, std::string_view symbol, VoiceColor color, const QFont& font) {
  auto* label = new QLabel(voiceSymbolGlyph(symbol), parent);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  setTextColor(label, color);
  hideFromAccessibility(label);
  return label;
}

QWidget* makeReviewFrame(QWidget* parent, const char* name, std::string_view systemImage, int columnSpacing,
                         QVBoxLayout*& column) {
  auto* widget = new QWidget(parent);
  widget->setObjectName(name);
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* symbol = makeSymbolLabel(widget, systemImage, VoiceColor::secondary, voiceFont(VoiceTextStyle::body));
  symbol->setFixedWidth(22);
  symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  layout->addWidget(symbol, 0, Qt::AlignTop);
  column = new QVBoxLayout;
  column->setSpacing(columnSpacing);
  layout->addLayout(column, 1);
  layout->addSpacing(8);
  return widget;
}

QWidget* makeReviewRow(QWidget* parent, const ConductorReviewRow& row) {
  QVBoxLayout* column = nullptr;
  QWidget* widget = makeReviewFrame(parent, "conductor.reviewRow", row.systemImage, 4, column);
  column->addWidget(makePlainLabel(widget, "conductor.reviewRow.title", toQString(row.title),
                                   voiceFont(VoiceTextStyle::caption, QFont::DemiBold), VoiceColor::secondary, true));
  auto* value = makePlainLabel(widget, "conductor.reviewRow.value", toQString(row.value),
                               voiceFont(VoiceTextStyle::body), VoiceColor::primary, true);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(value);
  return widget;
}

}  // namespace kiv

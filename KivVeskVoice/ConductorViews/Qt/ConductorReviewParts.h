#pragma once
// Small widgets the review cards share: a symbol-and-text note, a label with its value on one
// line, and a titled review row with its symbol. Texts are shown as written, never as markup.
#include "KivVeskVoice/ConductorViews/ConductorActionRibbonModel.h"
#include "KivVeskVoice/ConductorViews/ConductorQueryResultModel.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"

class QLabel;
class QVBoxLayout;
class QWidget;

namespace kiv {

// A symbol, then the text, in the label's colour and the given style; wraps.
QLabel* makeNoteLabel(QWidget* parent, const VoiceLabelModel& note, VoiceTextStyle style);

// The label at the leading edge, the value after it in the secondary colour, selectable.
QWidget* makeLabeledValueRow(QWidget* parent, const ConductorLabeledValue& row);

// The frame of every review row: the symbol in a 22-wide column at the top, a column for the
// caller's content (returned in `column`, with the given spacing) and 8 of trailing space.
QWidget* makeReviewFrame(QWidget* parent, const char* name, std::string_view systemImage, int columnSpacing,
                         QVBoxLayout*& column);

// The review frame holding the title (caption, semibold) above the value (body,
// selectable, wrapping).
QWidget* makeReviewRow(QWidget* parent, const ConductorReviewRow& row);

// A symbol alone, coloured and hidden from accessibility: it only decorates.
QLabel* makeSymbolLabel(QWidget* parent, std::string_view symbol, VoiceColor color, const QFont& font);

}  // namespace kiv

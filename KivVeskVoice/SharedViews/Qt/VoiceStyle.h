#pragma once
// The main window's look in one place: the text styles as fonts derived from the application
// font, the named colours from the desktop's palette (the accent is the highlight), symbol
// names drawn as characters of the bundled font, the card's translucent fill, and the
// accessibility marks (hidden, heading, one combined element) that Qt widgets lack.
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"

#include <QColor>
#include <QFont>
#include <QString>

class QMessageBox;

#include <functional>
#include <map>
#include <string>
#include <string_view>

class QLabel;
class QPainter;
class QRectF;
class QWidget;

namespace kiv {

enum class VoiceTextStyle { title2, title3, headline, body, callout, subheadline, caption, caption2 };

// A text style's font: the application font scaled to the style, at its usual weight unless
// `weight` is given.
QFont voiceFont(VoiceTextStyle style);
QFont voiceFont(VoiceTextStyle style, QFont::Weight weight);

QColor voiceColor(VoiceColor color, double opacity = 1.0);

// The character that stands for a symbol name; a dot for a name the table does not know.
QString voiceSymbolGlyph(std::string_view symbol);
// Every symbol name the table knows, with its characters.
const std::map<std::string, QString, std::less<>>& voiceSymbolGlyphs();
// A label of a symbol and a text, as one line.
QString voiceLabelText(std::string_view symbol, const QString& text);

// The faint fill of tiles and boxes inside a card, at the given opacity of its style.
QColor voiceQuaternaryFill(double opacity);

// Sets a label's text colour.
void setTextColor(QWidget* widget, VoiceColor color, double opacity = 1.0);

// Fills and outlines a rounded rectangle the way cards and tiles are drawn.
void paintRoundedBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& stroke);

// Accessibility marks; each must be set before the widget is first asked for its element.
void hideFromAccessibility(QWidget* widget);
void markAsHeading(QWidget* widget);
// The widget is one element named `label`; its children are not read on their own.
void combineForAccessibility(QWidget* widget, const QString& label);

QString toQString(std::string_view text);
// A text for a button or action, whose "&" would otherwise mark a mnemonic.
QString buttonText(const QString& text);

// Widens a message box, once its texts are set, so that its window title is not cut and its
// text does not wrap into a narrow column: a message box sizes itself to its text alone.
void widenToTitle(QMessageBox* box);

}  // namespace kiv

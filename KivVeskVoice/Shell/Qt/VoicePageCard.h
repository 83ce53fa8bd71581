#pragma once
// What the page cards of the main window share: the card container with the header the page
// routing gives the card's kind, its content column, and the few widgets every card builds
// from a model (wrapped labels, labels of a symbol and text in a colour, small buttons, the
// metric tile, dividers).
#include "KivVeskVoice/SharedViews/Qt/VoiceCardView.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "KivVeskVoice/Shell/VoiceContentModel.h"
#include "KivVeskVoice/Shell/VoiceDictationCardModel.h"

#include <QWidget>

#include <functional>

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kiv {

class VoicePageCard : public QWidget {
 public:
  // The content column is leading-aligned with `spacing` between items.
  VoicePageCard(VoiceCardKind kind, int spacing, QWidget* parent);

  VoiceCardView* card() const { return card_; }

 protected:
  QVBoxLayout* column() const;

 private:
  VoiceCardView* card_;
};

// A wrapped plain-text label in a text style and colour, named for tests and the accessibility
// tree.
QLabel* addCardLabel(QBoxLayout* layout, QWidget* parent, const char* name, const QFont& font, VoiceColor color);
// A model's symbol and text as one line.
QString labelText(const VoiceLabelModel& model);
// Shows a model's symbol and text in its colour.
void showLabel(QLabel* label, const VoiceLabelModel& model);
// A small button; a click runs `action`.
QPushButton* addCardButton(QBoxLayout* layout, QWidget* parent, const char* name, const QString& title,
                           std::function<void()> action);
// A horizontal rule across the layout, indented from the leading edge.
QFrame* addDivider(QBoxLayout* layout, QWidget* parent, int leadingIndent = 0);

// A count on a tile: its symbol in the accent colour, the value over its title.
class VoiceMetricTile final : public QWidget {
 public:
  VoiceMetricTile(const VoiceMetricTileModel& model, QWidget* parent);
  void display(const VoiceMetricTileModel& model);
  QLabel* value() const { return value_; }
  QLabel* title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* symbol_;
  QLabel* value_;
  QLabel* title_;
};

}  // namespace kiv

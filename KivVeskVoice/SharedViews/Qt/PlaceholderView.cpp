#include "KivVeskVoice/SharedViews/Qt/PlaceholderView.h"

#include "textcore/VoiceL10n.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kiv {

PlaceholderView::PlaceholderView(std::string_view title, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 32);
  auto* heading = new QLabel(QString::fromStdString(VoiceL10n::format(title)), this);
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 1.6);
  font.setBold(true);
  heading->setFont(font);
  auto* sentence =
      new QLabel(QString::fromStdString(VoiceL10n::format("This part of KivVoice is not available in this version yet.")),
                 this);
  sentence->setWordWrap(true);
  layout->addWidget(heading);
  layout->addWidget(sentence);
  layout->addStretch(1);
}

}  // namespace kiv

#include "KivVeskVoice/Shell/Qt/VoiceSidebarView.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "textcore/VoiceL10n.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

namespace {
// Rows read as list items: leading text, no frame, the selected one filled with the accent.
const QString rowStyle = QStringLiteral(
    "QPushButton { text-align: left; padding: 5px 8px; border: none; border-radius: 6px; background: transparent; }"
    "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); }");
}  // namespace

VoiceSidebarView::VoiceSidebarView(std::function<void(VoiceAppSection)> onSelect, QWidget* parent) : QWidget(parent) {
  setObjectName("voice.sidebar");
  setMinimumWidth(VoiceAppSections::sidebarMinimumWidth);
  setMaximumWidth(VoiceAppSections::sidebarMaximumWidth);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 12, 10, 12);
  column->setSpacing(2);
  for (const auto& g : VoiceAppSections::sidebarGroups()) {
    if (g.header) {
      auto* header = new QLabel(toQString(VoiceL10n::format(*g.header)), this);
      header->setFont(voiceFont(VoiceTextStyle::caption, QFont::DemiBold));
      setTextColor(header, VoiceColor::secondary);
      header->setContentsMargins(6, 10, 0, 2);
      column->addWidget(header);
    } else {
      column->addSpacing(14);
    }
    for (auto section : g.sections) {
      auto* button = new QPushButton(this);
      button->setObjectName(toQString(VoiceAppSections::sidebarIdentifier(section)));
      button->setText(
          buttonText(voiceLabelText(VoiceAppSections::systemImage(section), toQString(VoiceAppSections::title(section)))));
      // A screen reader reads the page's name, not the symbol drawn before it.
      button->setAccessibleName(toQString(VoiceAppSections::title(section)));
      button->setCheckable(true);
      button->setAutoDefault(false);
      button->setStyleSheet(rowStyle);
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      button->setFont(voiceFont(VoiceTextStyle::body));
      group_->addButton(button);
      // A click and assistive technology's Toggle action both check the row; the model's own
      // selection (showSelection) checks it too and must not be taken for the user's.
      connect(button, &QPushButton::toggled, this, [this, onSelect, section](bool checked) {
        if (checked && !showingSelection_) onSelect(section);
      });
      rows_[section] = button;
      column->addWidget(button);
    }
  }
  column->addStretch(1);
}

void VoiceSidebarView::showSelection(VoiceAppSection section) {
  showingSelection_ = true;
  rows_.at(section)->setChecked(true);
  showingSelection_ = false;
}

QSize VoiceSidebarView::sizeHint() const {
  return {VoiceAppSections::sidebarIdealWidth, QWidget::sizeHint().height()};
}

}  // namespace kiv

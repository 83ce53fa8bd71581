#include "KivVeskVoice/Settings/Qt/VoiceShellOverlaySettings.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

VoiceShellOverlaySettings::VoiceShellOverlaySettings(ShellOverlayExtension& extension, QWidget* parent)
    : QWidget(parent), extension_(extension) {
  setObjectName("voice.settings.shellOverlay");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8, 0, 4);
  column->setSpacing(5);
  heading_ = new QLabel(this);
  heading_->setFont(voiceFont(VoiceTextStyle::body, QFont::Medium));
  // The state with its symbol, in the state's colour, as the other status lines of the tab.
  stateTitle_ = new QLabel(this);
  stateTitle_->setObjectName("voice.settings.shellOverlay.state");
  stateTitle_->setFont(voiceFont(VoiceTextStyle::caption, QFont::DemiBold));
  stateTitle_->setWordWrap(true);
  explanation_ = new QLabel(this);
  explanation_->setFont(voiceFont(VoiceTextStyle::caption));
  explanation_->setWordWrap(true);
  setTextColor(explanation_, VoiceColor::secondary);
  action_ = new QPushButton(this);
  action_->setObjectName("voice.settings.shellOverlay.action");
  // Asks the shell and returns at once; the row changes when the shell's answer arrives.
  connect(action_, &QPushButton::clicked, this, [this] { extension_.enable(); });
  column->addWidget(heading_);
  column->addWidget(stateTitle_);
  column->addWidget(explanation_);
  column->addWidget(action_, 0, Qt::AlignLeft);
  render();
}

void VoiceShellOverlaySettings::render() {
  shown_ = VoiceShellOverlaySettingsModel::make(extension_.state());
  heading_->setText(toQString(shown_.heading));
  stateTitle_->setText(voiceLabelText(shown_.systemImage, toQString(shown_.stateTitle)));
  stateTitle_->setAccessibleName(toQString(shown_.stateTitle));
  setTextColor(stateTitle_, shown_.color);
  explanation_->setText(toQString(shown_.explanation));
  action_->setVisible(shown_.actionTitle.has_value());
  if (shown_.actionTitle) action_->setText(buttonText(toQString(*shown_.actionTitle)));
}

}  // namespace kiv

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
  connect(action_, &QPushButton::clicked, this, [this] {
    clickFoundNothing_ = false;
    if (shown_.actionTurnsOn)
      extension_.enable();
    else
      extension_.disable();
    render();
  });
  outcome_ = new QLabel(this);
  outcome_->setObjectName("voice.settings.shellOverlay.outcome");
  outcome_->setFont(voiceFont(VoiceTextStyle::caption));
  outcome_->setWordWrap(true);
  setTextColor(outcome_, VoiceColor::orange);
  notFound_ = extension_.notFound.connect([this] {
    clickFoundNothing_ = true;
    render();
  });
  column->addWidget(heading_);
  column->addWidget(stateTitle_);
  column->addWidget(explanation_);
  column->addWidget(action_, 0, Qt::AlignLeft);
  column->addWidget(outcome_);
  render();
}

void VoiceShellOverlaySettings::render() {
  // Once the shell knows the extension, an earlier answer no longer holds.
  if (extension_.state() != ShellOverlayExtension::State::missing) clickFoundNothing_ = false;
  shown_ = VoiceShellOverlaySettingsModel::make(extension_.state(), clickFoundNothing_);
  heading_->setText(toQString(shown_.heading));
  stateTitle_->setText(voiceLabelText(shown_.systemImage, toQString(shown_.stateTitle)));
  stateTitle_->setAccessibleName(toQString(shown_.stateTitle));
  setTextColor(stateTitle_, shown_.color);
  explanation_->setText(toQString(shown_.explanation));
  action_->setVisible(shown_.actionTitle.has_value());
  if (shown_.actionTitle) action_->setText(buttonText(toQString(*shown_.actionTitle)));
  outcome_->setVisible(shown_.outcome.has_value());
  outcome_->setText(toQString(shown_.outcome.value_or(std::string())));
}

}  // namespace kiv

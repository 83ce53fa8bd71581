#include "KivVeskVoice/Settings/Qt/VoicePermissionsSettingsForm.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

VoicePermissionsSettingsModel::Inputs VoicePermissionsSettingsForm::inputs(const VoiceAppControlling& model) {
  return {{model.microphonePermission(), model.speechPermission(), model.accessibilityPermission(),
           model.inputMonitoringPermission()},
          model.unopenedSettingsURL()};
}

VoicePermissionsSettingsForm::VoicePermissionsSettingsForm(VoiceAppControlling& model, QWidget* parent)
    : QScrollArea(parent), model_(model) {
  setObjectName("voice.settings.privacy");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(12);

  permissions_ = new QGroupBox(content);
  auto* rows = new QFormLayout(permissions_);
  for (size_t i = 0; i < titles_.size(); ++i) {
    titles_[i] = new QLabel(permissions_);
    values_[i] = new QLabel(permissions_);
    values_[i]->setObjectName(QString("voice.settings.privacy.permission.%1").arg(i));
    values_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rows->addRow(titles_[i], values_[i]);
  }
  allow_ = new QPushButton(permissions_);
  allow_->setObjectName("voice.settings.privacy.allowInputMonitoring");
  connect(allow_, &QPushButton::clicked, this, [this] {
    model_.requestInputMonitoringPermission();
    render();
  });
  rows->addRow(allow_);
  refresh_ = new QPushButton(permissions_);
  refresh_->setObjectName("voice.settings.privacy.refresh");
  connect(refresh_, &QPushButton::clicked, this, [this] {
    model_.refreshPermissionsAndRoute();
    render();
  });
  rows->addRow(refresh_);
  guidance_ = new QLabel(permissions_);
  guidance_->setObjectName("voice.settings.privacy.guidance");
  guidance_->setFont(voiceFont(VoiceTextStyle::caption));
  guidance_->setWordWrap(true);
  setTextColor(guidance_, VoiceColor::orange);
  rows->addRow(guidance_);
  column->addWidget(permissions_);

  privacy_ = new QGroupBox(content);
  auto* privacy = new QVBoxLayout(privacy_);
  statement_ = new QLabel(privacy_);
  statement_->setFont(voiceFont(VoiceTextStyle::callout));
  statement_->setWordWrap(true);
  verified_ = new QLabel(privacy_);
  verified_->setFont(voiceFont(VoiceTextStyle::callout, QFont::Medium));
  verifiedNote_ = new QLabel(privacy_);
  verifiedNote_->setObjectName("voice.settings.privacy.verifiedNote");
  verifiedNote_->setFont(voiceFont(VoiceTextStyle::caption));
  verifiedNote_->setWordWrap(true);
  setTextColor(verifiedNote_, VoiceColor::secondary);
  privacy->addWidget(statement_);
  privacy->addWidget(verified_);
  privacy->addWidget(verifiedNote_);
  column->addWidget(privacy_);
  column->addStretch(1);
  setWidget(content);
  render();
}

void VoicePermissionsSettingsForm::render() {
  const auto m = VoicePermissionsSettingsModel::make(inputs(model_));
  permissions_->setTitle(buttonText(toQString(m.permissionsHeader)));
  for (size_t i = 0; i < titles_.size() && i < m.rows.size(); ++i) {
    titles_[i]->setText(toQString(m.rows[i].title));
    values_[i]->setText(toQString(m.rows[i].value));
    values_[i]->setAccessibleName(toQString(m.rows[i].title + ": " + m.rows[i].value));
  }
  allow_->setVisible(m.allowInputMonitoringTitle.has_value());
  allow_->setText(buttonText(toQString(m.allowInputMonitoringTitle.value_or(std::string()))));
  refresh_->setText(buttonText(toQString(m.refreshTitle)));
  guidance_->setVisible(m.guidance.has_value());
  guidance_->setText(toQString(m.guidance.value_or(std::string())));
  privacy_->setTitle(buttonText(toQString(m.privacyHeader)));
  statement_->setText(toQString(m.privacyStatement));
  verified_->setText(voiceLabelText(m.verifiedSystemImage, toQString(m.verifiedTitle)));
  verified_->setAccessibleName(toQString(m.verifiedTitle));
  verifiedNote_->setText(toQString(m.verifiedNote));
}

}  // namespace kiv

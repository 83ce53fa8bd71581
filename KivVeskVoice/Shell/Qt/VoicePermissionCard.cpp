#include "KivVeskVoice/Shell/Qt/VoicePermissionCard.h"

#include "KivVeskVoice/Shell/Qt/PermissionRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

VoicePermissionCard::VoicePermissionCard(const VoicePermissionCardModel& model, std::function<void(Request)> request,
                                         QWidget* parent)
    : VoicePageCard(VoiceCardKind::permission, 0, parent), request_(std::move(request)) {
  render(model);
}

void VoicePermissionCard::render(const VoicePermissionCardModel& model) {
  if (shown_ == model) return;
  shown_ = model;
  build(model);
}

void VoicePermissionCard::build(const VoicePermissionCardModel& model) {
  // The old rows may be the sender of the click that led here: they go once it has returned.
  if (body_) {
    column()->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget(card());
  body_->setObjectName("voice.permissions.rows");
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  note_ = nullptr;
  if (model.localBuildNote) {
    note_ = addCardLabel(layout, body_, "voice.permissions.localBuild", voiceFont(VoiceTextStyle::caption),
                         VoiceColor::orange);
    showLabel(note_, *model.localBuildNote);
    note_->setContentsMargins(0, 0, 0, 12);
    addDivider(layout, body_);
  }
  for (std::size_t i = 0; i < model.rows.size(); ++i) {
    if (i > 0) addDivider(layout, body_, VoicePermissionCardModel::dividerIndent);
    const auto& row = model.rows[i];
    rows_[i] = new PermissionRow({row.title, row.detail, row.state, row.actionTitle,
                                  [this, request = row.request] {
                                    if (request_) request_(request);
                                  }},
                                 body_);
    rows_[i]->setObjectName(QStringLiteral("voice.permissions.row%1").arg(i));
    layout->addWidget(rows_[i]);
  }
  column()->addWidget(body_);
}

PermissionRow* VoicePermissionCard::row(Request request) const { return rows_[static_cast<std::size_t>(request)]; }

VoiceRouteCard::VoiceRouteCard(const VoiceRouteCardModel& model, Actions actions, QWidget* parent)
    : VoicePageCard(VoiceCardKind::route, 10, parent) {
  auto* content = card();
  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(5);
  guard_ = addCardLabel(texts, content, "voice.route.guard", voiceFont(VoiceTextStyle::caption, QFont::DemiBold),
                        VoiceColor::green);
  summary_ = addCardLabel(texts, content, "voice.route.summary", voiceFont(VoiceTextStyle::callout, QFont::Medium),
                          VoiceColor::primary);
  explanation_ = addCardLabel(texts, content, "voice.route.explanation", voiceFont(VoiceTextStyle::caption),
                              VoiceColor::secondary);
  top->addLayout(texts, 1);
  refresh_ =
      addCardButton(top, content, "voice.route.refresh", toQString(model.refreshTitle), std::move(actions.refresh));
  top->setAlignment(refresh_, Qt::AlignTop);
  column()->addLayout(top);
  bluetooth_ = addCardLabel(column(), content, "voice.route.bluetoothWarning", voiceFont(VoiceTextStyle::callout),
                            VoiceColor::orange);
  auto* settingsRow = new QHBoxLayout;
  openSettings_ = addCardButton(settingsRow, content, "voice.route.openSoundSettings",
                                toQString(model.openSoundSettingsTitle), std::move(actions.openSoundInputSettings));
  settingsRow->addStretch(1);
  column()->addLayout(settingsRow);
  inspection_ = addCardLabel(column(), content, "voice.route.inspectionMessage", voiceFont(VoiceTextStyle::caption),
                             VoiceColor::orange);
  render(model);
}

void VoiceRouteCard::render(const VoiceRouteCardModel& model) {
  showLabel(guard_, model.guardStatus);
  summary_->setText(toQString(model.summary));
  explanation_->setText(toQString(model.explanation));
  bluetooth_->setVisible(model.bluetoothWarning.has_value());
  openSettings_->setVisible(model.bluetoothWarning.has_value());
  if (model.bluetoothWarning) showLabel(bluetooth_, *model.bluetoothWarning);
  inspection_->setVisible(model.inspectionMessage.has_value());
  inspection_->setText(model.inspectionMessage ? toQString(*model.inspectionMessage) : QString());
}

}  // namespace kiv

#include "KivVeskVoice/Settings/Qt/VoiceInputCompatibilitySettings.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

using M = VoiceInputCompatibilitySettingsModel;

VoiceInputCompatibilitySettings::VoiceInputCompatibilitySettings(VoiceAppControlling& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName("voice.settings.inputCompatibility");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(12);

  icon_ = new QLabel(this);
  icon_->setFont(voiceFont(VoiceTextStyle::title3));
  icon_->setFixedWidth(26);
  icon_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  hideFromAccessibility(icon_);
  row->addWidget(icon_, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(5);
  heading_ = new QLabel(this);
  heading_->setFont(voiceFont(VoiceTextStyle::body, QFont::Medium));
  stateTitle_ = new QLabel(this);
  stateTitle_->setObjectName("voice.settings.inputCompatibility.state");
  stateTitle_->setFont(voiceFont(VoiceTextStyle::caption, QFont::DemiBold));
  explanation_ = new QLabel(this);
  explanation_->setFont(voiceFont(VoiceTextStyle::caption));
  explanation_->setWordWrap(true);
  setTextColor(explanation_, VoiceColor::secondary);
  detail_ = new QLabel(this);
  detail_->setObjectName("voice.settings.inputCompatibility.detail");
  detail_->setFont(voiceFont(VoiceTextStyle::caption));
  detail_->setWordWrap(true);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  for (QWidget* w : {static_cast<QWidget*>(heading_), static_cast<QWidget*>(stateTitle_),
                     static_cast<QWidget*>(explanation_), static_cast<QWidget*>(detail_)}) {
    column->addWidget(w);
  }
  row->addLayout(column, 1);
  row->addSpacing(12);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(7);
  action_ = new QPushButton(this);
  action_->setObjectName("voice.settings.inputCompatibility.action");
  connect(action_, &QPushButton::clicked, this, [this] { performPrimaryAction(); });
  remove_ = new QPushButton(this);
  remove_->setObjectName("voice.settings.inputCompatibility.remove");
  remove_->setFlat(true);
  remove_->setFont(voiceFont(VoiceTextStyle::caption));
  setTextColor(remove_, VoiceColor::red);
  connect(remove_, &QPushButton::clicked, this, [this] { confirmRemoval(); });
  buttons->addWidget(action_, 0, Qt::AlignRight);
  buttons->addWidget(remove_, 0, Qt::AlignRight);
  buttons->addStretch(1);
  row->addLayout(buttons);
  render();
}

void VoiceInputCompatibilitySettings::render() {
  shown_ = M::make(model_.inputCompatibilityState(), model_.inputCompatibilityDetailMessage(),
                   model_.inputMethodServesTerminals());
  icon_->setText(voiceSymbolGlyph(shown_.systemImage));
  setTextColor(icon_, shown_.color);
  heading_->setText(toQString(shown_.heading));
  stateTitle_->setText(toQString(shown_.stateTitle));
  setTextColor(stateTitle_, shown_.color);
  explanation_->setText(toQString(shown_.explanation));
  detail_->setVisible(shown_.detail.has_value());
  if (shown_.detail) {
    detail_->setText(toQString(shown_.detail->text));
    setTextColor(detail_, shown_.detail->color);
  }
  action_->setVisible(shown_.actionTitle.has_value());
  if (shown_.actionTitle) action_->setText(buttonText(toQString(*shown_.actionTitle)));
  remove_->setVisible(shown_.removeTitle.has_value());
  if (shown_.removeTitle) remove_->setText(buttonText(toQString(*shown_.removeTitle)));
}

void VoiceInputCompatibilitySettings::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each showing reads the installation afresh (and drops an old success sentence).
  model_.refreshInputCompatibility();
  render();
}

bool VoiceInputCompatibilitySettings::event(QEvent* event) {
  // The window's activation reaches every widget in it.
  if (event->type() == QEvent::WindowActivate && isVisible()) model_.refreshInputCompatibility();
  return QWidget::event(event);
}

void VoiceInputCompatibilitySettings::performPrimaryAction() {
  // The state now, not the one the button was drawn for.
  switch (M::primaryOperation(model_.inputCompatibilityState())) {
    case M::Operation::installAndEnable:
      model_.installAndEnableInputCompatibility();
      break;
    case M::Operation::disable:
      model_.disableInputCompatibility();
      break;
    case M::Operation::remove:
      model_.removeInputCompatibility();
      break;
    case M::Operation::none:
      break;
  }
  render();
}

void VoiceInputCompatibilitySettings::confirmRemoval() {
  if (alert_) return;
  const auto texts = M::removalAlert();
  alert_ = new QMessageBox(QMessageBox::Warning, toQString(texts.title), toQString(texts.title), QMessageBox::NoButton,
                           this);
  alert_->setInformativeText(toQString(texts.message));
  alert_->setObjectName("voice.settings.inputCompatibility.alert");
  auto* removeButton = alert_->addButton(buttonText(toQString(texts.removeTitle)), QMessageBox::DestructiveRole);
  alert_->addButton(buttonText(toQString(texts.cancelTitle)), QMessageBox::RejectRole);
  alert_->setAttribute(Qt::WA_DeleteOnClose);
  connect(alert_, &QMessageBox::buttonClicked, this, [this, removeButton](QAbstractButton* clicked) {
    alert_ = nullptr;
    if (clicked == removeButton) {
      model_.removeInputCompatibility();
      render();
    }
  });
  widenToTitle(alert_);
  alert_->open();
}

}  // namespace kiv

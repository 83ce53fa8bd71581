#include "KivVeskVoice/Settings/Qt/VoiceMessageSettingsView.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

namespace {
QLabel* note(QWidget* parent, VoiceTextStyle style) {
  auto* label = new QLabel(parent);
  label->setFont(voiceFont(style));
  label->setWordWrap(true);
  setTextColor(label, VoiceColor::secondary);
  return label;
}
}  // namespace

VoiceMessageSettingsModel::Inputs VoiceMessageSettingsView::inputs(const VoiceAppControlling& model) {
  return {model.messageStyle(), model.messageStyleLineOnly(), model.emojiCommandsEnabled(), model.fidelityMode(),
          model.isBusy()};
}

VoiceMessageSettingsView::VoiceMessageSettingsView(VoiceAppControlling& model, QWidget* parent)
    : QFrame(parent), model_(model) {
  setObjectName("voice.settings.messageStyle");
  setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(14);

  heading_ = new QLabel(this);
  heading_->setFont(voiceFont(VoiceTextStyle::headline));
  markAsHeading(heading_);
  column->addWidget(heading_);

  auto* pickerRow = new QHBoxLayout;
  pickerTitle_ = new QLabel(this);
  picker_ = new QComboBox(this);
  picker_->setObjectName("voice.settings.messageStyle.picker");
  pickerTitle_->setBuddy(picker_);
  pickerRow->addWidget(pickerTitle_);
  pickerRow->addStretch(1);
  pickerRow->addWidget(picker_);
  column->addLayout(pickerRow);
  connect(picker_, &QComboBox::activated, this, [this](int index) {
    if (rendering_ || index < 0 || index >= static_cast<int>(shown_.options.size())) return;
    model_.setMessageStyle(shown_.options[index].style);
  });

  lineOnly_ = new QCheckBox(this);
  lineOnly_->setObjectName("voice.settings.messageStyle.lineOnly");
  connect(lineOnly_, &QCheckBox::toggled, this, [this](bool on) {
    if (!rendering_) model_.setMessageStyleLineOnly(on);
  });
  column->addWidget(lineOnly_);
  styleNote_ = note(this, VoiceTextStyle::callout);
  column->addWidget(styleNote_);

  polished_ = new QPushButton(this);
  polished_->setObjectName("voice.settings.messageStyle.usePolished");
  connect(polished_, &QPushButton::clicked, this,
          [this] { model_.setFidelityMode(VoiceMessageSettingsModel::hintFidelity); });
  column->addWidget(polished_, 0, Qt::AlignLeft);
  polishedNote_ = note(this, VoiceTextStyle::caption);
  column->addWidget(polishedNote_);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  column->addWidget(divider);

  emoji_ = new QCheckBox(this);
  emoji_->setObjectName("voice.settings.messageStyle.emoji");
  connect(emoji_, &QCheckBox::toggled, this, [this](bool on) {
    if (!rendering_) model_.setEmojiCommandsEnabled(on);
  });
  column->addWidget(emoji_);
  emojiNote_ = note(this, VoiceTextStyle::callout);
  column->addWidget(emojiNote_);
  render();
}

void VoiceMessageSettingsView::render() {
  auto next = VoiceMessageSettingsModel::make(inputs(model_));
  rendering_ = true;
  heading_->setText(toQString(next.heading));
  pickerTitle_->setText(toQString(next.pickerTitle));
  if (next.options != shown_.options) {
    picker_->clear();
    for (const auto& option : next.options) picker_->addItem(toQString(option.title));
  }
  for (size_t i = 0; i < next.options.size(); ++i) {
    if (next.options[i].style == next.messageStyle) picker_->setCurrentIndex(static_cast<int>(i));
  }
  lineOnly_->setText(buttonText(toQString(next.lineOnlyTitle)));
  lineOnly_->setChecked(next.messageStyleLineOnly);
  styleNote_->setText(toQString(next.styleNote));
  polished_->setVisible(next.polishedHint.has_value());
  polishedNote_->setVisible(next.polishedHint.has_value());
  if (next.polishedHint) {
    polished_->setText(buttonText(toQString(next.polishedHint->buttonTitle)));
    polishedNote_->setText(toQString(next.polishedHint->note));
  }
  emoji_->setText(buttonText(toQString(next.emojiTitle)));
  emoji_->setChecked(next.emojiCommandsEnabled);
  emojiNote_->setText(toQString(next.emojiNote));
  setEnabled(next.isEnabled);
  shown_ = std::move(next);
  rendering_ = false;
}

}  // namespace kiv

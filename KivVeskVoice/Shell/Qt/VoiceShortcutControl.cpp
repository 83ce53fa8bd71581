#include "KivVeskVoice/Shell/Qt/VoiceShortcutControl.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

namespace {
// The key cap: monospaced, semibold, on a capsule.
class KeyCap final : public QLabel {
 public:
  explicit KeyCap(QWidget* parent) : QLabel(parent) {
    // The desktop's fixed-width font at the callout size.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont callout = voiceFont(VoiceTextStyle::callout);
    if (callout.pixelSize() > 0) {
      font.setPixelSize(callout.pixelSize());
    } else {
      font.setPointSizeF(callout.pointSizeF());
    }
    font.setWeight(QFont::DemiBold);
    setFont(font);
    setContentsMargins(8, 4, 8, 4);
    setAlignment(Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    const double radius = height() / 2.0;
    paintRoundedBox(p, QRectF(rect()), radius, voiceColor(VoiceColor::primary, 0.08 * 0.6 * 2), Qt::transparent);
    p.end();
    QLabel::paintEvent(event);
  }
};
}  // namespace

VoiceShortcutControl::VoiceShortcutControl(VoiceShortcutControlValues values, std::function<void()> action,
                                           QWidget* parent)
    : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  title_ = new QLabel(this);
  title_->setFont(voiceFont(VoiceTextStyle::headline));
  keyCap_ = new KeyCap(this);
  keyCap_->setObjectName("voice.shortcut.keycap");
  header->addWidget(title_);
  header->addSpacing(8);
  header->addStretch(1);
  header->addWidget(keyCap_);
  column->addLayout(header);
  readiness_ = new QLabel(this);
  readiness_->setObjectName("voice.shortcut.readiness");
  readiness_->setFont(voiceFont(VoiceTextStyle::caption, QFont::Medium));
  column->addWidget(readiness_);
  button_ = new QPushButton(this);
  button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button_->setAutoDefault(false);
  connect(button_, &QPushButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  column->addWidget(button_);
  instruction_ = new QLabel(this);
  instruction_->setFont(voiceFont(VoiceTextStyle::caption));
  instruction_->setWordWrap(true);
  setTextColor(instruction_, VoiceColor::secondary);
  column->addWidget(instruction_);
  setValues(values);
}

void VoiceShortcutControl::setValues(const VoiceShortcutControlValues& values) {
  values_ = values;
  const auto look = shortcutControlAppearance(values);
  title_->setText(voiceLabelText(values.systemImage, toQString(values.title)));
  keyCap_->setText(toQString(values.shortcut));
  readiness_->setText(voiceLabelText(look.readinessSymbol, toQString(values.readinessTitle)));
  setTextColor(readiness_, look.readinessColor);
  instruction_->setText(toQString(values.instruction));
  button_->setText(buttonText(toQString(values.actionTitle)));
  button_->setEnabled(!values.isDisabled);
  // The prominent style: filled with the tint, white text.
  QPalette palette = button_->palette();
  palette.setColor(QPalette::Button, voiceColor(look.buttonTint, values.isDisabled ? 0.45 : 1.0));
  palette.setColor(QPalette::ButtonText, Qt::white);
  button_->setPalette(palette);
  update();
}

void VoiceShortcutControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto look = shortcutControlAppearance(values_);
  paintRoundedBox(p, QRectF(rect()), 12, voiceQuaternaryFill(0.32), voiceColor(look.borderColor, look.borderOpacity));
}

}  // namespace kiv

#include "KivVeskVoice/SharedViews/Qt/VoiceTextPreferenceSection.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

namespace kiv {

namespace {

// The editor's rounded box: a faint fill and a border in the accent colour.
class EditorBox final : public QWidget {
 public:
  EditorBox(VoiceColor accent, QWidget* parent) : QWidget(parent), accent_(accent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedBox(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, voiceQuaternaryFill(0.4),
                    voiceColor(accent_, 0.16));
  }

 private:
  VoiceColor accent_;
};

QFont monospacedBody() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(voiceFont(VoiceTextStyle::body).pointSizeF());
  return font;
}

}  // namespace

VoiceTextPreferenceSection::VoiceTextPreferenceSection(VoiceTextPreferenceSectionValues values, VoiceColor accent,
                                                       EditHandler onEdit, QWidget* parent)
    : QFrame(parent), values_(std::move(values)), accent_(accent), onEdit_(std::move(onEdit)) {
  setObjectName("voice.textPreference");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(11);

  auto* heading = new QHBoxLayout;
  heading->setSpacing(10);
  auto* title = new QLabel(voiceLabelText(values_.systemImage, toQString(values_.title)), this);
  title->setObjectName("voice.textPreference.title");
  title->setTextFormat(Qt::PlainText);
  title->setFont(voiceFont(VoiceTextStyle::headline));
  markAsHeading(title);
  heading->addWidget(title);
  heading->addStretch(1);
  auto* badge = new QLabel(this);
  badge->setObjectName("voice.textPreference.badge");
  badge->setTextFormat(Qt::PlainText);
  badge->setText(toQString(values_.badge));
  badge->setFont(voiceFont(VoiceTextStyle::caption2, QFont::DemiBold));
  badge->setContentsMargins(8, 4, 8, 4);
  badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; }")
                           .arg(voiceColor(accent_).name(QColor::HexArgb), voiceColor(accent_, 0.1).name(QColor::HexArgb)));
  heading->addWidget(badge);
  column->addLayout(heading);

  auto* description = new QLabel(toQString(values_.description), this);
  description->setObjectName("voice.textPreference.description");
  description->setTextFormat(Qt::PlainText);
  description->setWordWrap(true);
  description->setFont(voiceFont(VoiceTextStyle::callout));
  setTextColor(description, VoiceColor::secondary);
  column->addWidget(description);

  box_ = new EditorBox(accent_, this);
  box_->setObjectName("voice.textPreference.box");
  box_->setFixedHeight(104);
  auto* boxLayout = new QVBoxLayout(box_);
  boxLayout->setContentsMargins(8, 8, 8, 8);
  editor_ = new QPlainTextEdit(box_);
  editor_->setObjectName("voice.textPreference.editor");
  editor_->setFont(monospacedBody());
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->viewport()->setAutoFillBackground(false);
  editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  editor_->setAccessibleName(toQString(values_.title));
  editor_->setAccessibleDescription(toQString(values_.description));
  boxLayout->addWidget(editor_);
  // The example sits where typed text begins; clicks pass through to the editor.
  placeholder_ = new QLabel(toQString(values_.placeholder), box_);
  placeholder_->setObjectName("voice.textPreference.placeholder");
  placeholder_->setTextFormat(Qt::PlainText);
  placeholder_->setFont(monospacedBody());
  setTextColor(placeholder_, VoiceColor::secondary, 0.5);
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  placeholder_->move(13, 16);
  placeholder_->adjustSize();
  hideFromAccessibility(placeholder_);
  column->addWidget(box_);

  auto* footer = new QHBoxLayout;
  footer->setSpacing(12);
  auto* limit = new QLabel(toQString(values_.limitDescription), this);
  limit->setObjectName("voice.textPreference.limit");
  limit->setTextFormat(Qt::PlainText);
  limit->setWordWrap(true);
  limit->setFont(voiceFont(VoiceTextStyle::caption));
  setTextColor(limit, VoiceColor::secondary);
  footer->addWidget(limit, 1);
  counter_ = new QLabel(this);
  counter_->setObjectName("voice.textPreference.counter");
  QFont digits = voiceFont(VoiceTextStyle::caption2);
  digits.setStyleHint(QFont::Monospace);
  counter_->setFont(digits);
  setTextColor(counter_, VoiceColor::secondary, 0.5);
  footer->addWidget(counter_, 0, Qt::AlignTop);
  column->addLayout(footer);

  connect(editor_, &QPlainTextEdit::textChanged, this, [this] { edited(); });
  render("", false);
}

void VoiceTextPreferenceSection::render(std::string_view text, bool isDisabled) {
  const auto model = VoiceTextPreferenceSectionModel::make(text, values_.maximumScalars, isDisabled);
  const QString value = toQString(text);
  if (editor_->toPlainText() != value) {
    // The owner kept another text: show it, with the cursor as near its place as the text allows.
    rendering_ = true;
    const int position = editor_->textCursor().position();
    editor_->setPlainText(value);
    QTextCursor cursor = editor_->textCursor();
    cursor.setPosition(std::min(position, int(editor_->document()->characterCount() - 1)));
    editor_->setTextCursor(cursor);
    rendering_ = false;
  }
  placeholder_->setVisible(model.showsPlaceholder);
  counter_->setText(toQString(model.counterText));
  counter_->setAccessibleName(toQString(model.counterAccessibilityLabel));
  box_->setEnabled(model.editorIsEnabled);
}

void VoiceTextPreferenceSection::edited() {
  if (rendering_) return;
  const QByteArray text = editor_->toPlainText().toUtf8();
  placeholder_->setVisible(text.isEmpty());
  if (onEdit_) onEdit_(std::string(text.constData(), std::size_t(text.size())));
}

void VoiceTextPreferenceSection::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintRoundedBox(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, voiceColor(VoiceColor::primary, 0.04),
                  voiceColor(VoiceColor::primary, 0.075));
}

}  // namespace kiv

#include "KivVeskVoice/Shell/Qt/PermissionRow.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kiv {

namespace {
QLabel* addLabel(QLayout* layout, QWidget* parent, const QString& text, const QFont& font) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  // The row takes every click, the labels none.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(label);
  return label;
}
}  // namespace

PermissionRow::PermissionRow(Values values, QWidget* parent) : QAbstractButton(parent) {
  const auto look = permissionRowAppearance(values.state);
  static_ = !look.isButton;
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setText(toQString(values.title));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 9, 0, 9);
  row->setSpacing(12);
  auto* icon = addLabel(row, this, voiceSymbolGlyph(look.statusSymbol), voiceFont(VoiceTextStyle::title3));
  icon->setObjectName("voice.permission.status");
  icon->setFixedWidth(28);
  icon->setAlignment(Qt::AlignCenter);
  setTextColor(icon, look.statusColor);
  auto* column = new QVBoxLayout;
  column->setSpacing(3);
  addLabel(column, this, toQString(values.title), voiceFont(VoiceTextStyle::body, QFont::Medium));
  auto* detail = addLabel(column, this, toQString(values.detail), voiceFont(VoiceTextStyle::caption));
  detail->setWordWrap(true);
  setTextColor(detail, VoiceColor::secondary);
  row->addLayout(column, 1);
  if (look.isButton) {
    auto* hint = addLabel(row, this, toQString(values.actionTitle) + QStringLiteral("  ") + voiceSymbolGlyph("chevron.right"),
                          voiceFont(VoiceTextStyle::callout, QFont::Medium));
    hint->setObjectName("voice.permission.hint");
    setTextColor(hint, VoiceColor::accent);
    setCursor(Qt::PointingHandCursor);
    if (values.action) connect(this, &QAbstractButton::clicked, this, [action = std::move(values.action)] { action(); });
  } else {
    setFocusPolicy(Qt::NoFocus);
  }
}

QSize PermissionRow::sizeHint() const { return layout()->sizeHint(); }
QSize PermissionRow::minimumSizeHint() const { return layout()->minimumSize(); }

bool PermissionRow::hitButton(const QPoint& pos) const { return !static_ && rect().contains(pos); }

void PermissionRow::paintEvent(QPaintEvent*) {
  if (static_ || !(isDown() || hasFocus())) return;
  QPainter p(this);
  paintRoundedBox(p, QRectF(rect()), 8, voiceColor(VoiceColor::accent, isDown() ? 0.12 : 0.05), Qt::transparent);
}

}  // namespace kiv

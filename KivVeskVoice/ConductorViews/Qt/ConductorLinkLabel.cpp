#include "KivVeskVoice/ConductorViews/Qt/ConductorLinkLabel.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

namespace kiv {

ConductorLinkLabel::ConductorLinkLabel(const std::string& text, std::string url, Workspace& workspace,
                                       const QFont& font, QWidget* parent)
    : QLabel(parent), url_(std::move(url)), workspace_(workspace) {
  setTextFormat(Qt::PlainText);
  setText(toQString(text));
  setWordWrap(true);
  QFont underlined = font;
  underlined.setUnderline(true);
  setFont(underlined);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Link));
  setPalette(colours);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setToolTip(toQString(url_));
  setAccessibleDescription(toQString(url_));
}

void ConductorLinkLabel::open() { workspace_.openURL(url_); }

void ConductorLinkLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

// Opens on release inside the label, like a button: a press dragged away opens nothing.
void ConductorLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool inside = rect().contains(event->position().toPoint());
  if (pressed_ && event->button() == Qt::LeftButton && inside) open();
  pressed_ = false;
  event->accept();
}

void ConductorLinkLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      open();
      event->accept();
      return;
    default:
      QLabel::keyPressEvent(event);
  }
}

}  // namespace kiv

#include "KivVeskVoice/SharedViews/Qt/AdaptiveRow.h"

#include <QBoxLayout>
#include <QResizeEvent>

#include <algorithm>

namespace kiv {

AdaptiveRow::AdaptiveRow(int horizontalSpacing, int verticalSpacing, Qt::Alignment sideBySide, QWidget* parent)
    : QWidget(parent), horizontalSpacing_(horizontalSpacing), sideBySide_(sideBySide), verticalSpacing_(verticalSpacing) {
  layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(horizontalSpacing_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void AdaptiveRow::addWidget(QWidget* widget) {
  widgets_.push_back(widget);
  layout_->addWidget(widget, 1, isStacked() ? Qt::Alignment() : sideBySide_);
}

bool AdaptiveRow::isStacked() const { return layout_->direction() == QBoxLayout::TopToBottom; }

int AdaptiveRow::sideBySideWidth() const {
  int width = 0;
  for (auto* w : widgets_) width += std::max(w->minimumSizeHint().width(), w->minimumWidth());
  return width + horizontalSpacing_ * std::max<int>(0, int(widgets_.size()) - 1);
}

QSize AdaptiveRow::minimumSizeHint() const {
  int width = 0;
  int height = 0;
  for (auto* w : widgets_) {
    width = std::max(width, w->minimumSizeHint().width());
    height = std::max(height, w->minimumSizeHint().height());
  }
  return {width, height};
}

void AdaptiveRow::arrangeFor(int width) {
  const bool stack = width < sideBySideWidth();
  if (stack == isStacked()) return;
  layout_->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  layout_->setSpacing(stack ? verticalSpacing_ : horizontalSpacing_);
  for (auto* w : widgets_) layout_->setAlignment(w, stack ? Qt::Alignment() : sideBySide_);
  updateGeometry();
}

void AdaptiveRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrangeFor(event->size().width());
}

}  // namespace kiv

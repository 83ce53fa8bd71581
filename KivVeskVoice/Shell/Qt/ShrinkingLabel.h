#pragma once
// One line that shrinks to 75 % of its font before it is cut short with an ellipsis: the
// impact card's values and the Meaning Lock badge.
#include <QFont>
#include <QLabel>
#include <QString>

namespace kiv {

class ShrinkingLabel final : public QLabel {
 public:
  ShrinkingLabel(const QFont& font, QWidget* parent);

  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fit();

  QFont base_;
  QString full_;
};

}  // namespace kiv

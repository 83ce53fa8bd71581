#pragma once
// Two or more widgets side by side when the offered width holds them all at their minimum
// widths, otherwise one above the other, in the same order: the first layout that fits.
#include <QWidget>

#include <vector>

class QBoxLayout;

namespace kiv {

class AdaptiveRow final : public QWidget {
 public:
  // Spacing between the widgets side by side and stacked; `sideBySide` aligns them vertically
  // when they sit in a row.
  AdaptiveRow(int horizontalSpacing, int verticalSpacing, Qt::Alignment sideBySide, QWidget* parent = nullptr);

  void addWidget(QWidget* widget);
  bool isStacked() const;

  // Stacked, the row needs only its widest widget; its height is its layout's.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int sideBySideWidth() const;
  void arrangeFor(int width);

  int horizontalSpacing_;
  Qt::Alignment sideBySide_;
  int verticalSpacing_;
  std::vector<QWidget*> widgets_;
  QBoxLayout* layout_;
};

}  // namespace kiv

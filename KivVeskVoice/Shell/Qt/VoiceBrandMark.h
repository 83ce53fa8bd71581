#pragma once
// The application's icon (the window icon set at start) drawn in a size×size square, scaled
// to fit with its aspect ratio kept and centred, so a non-square icon is letterboxed. Hidden
// from accessibility.
#include <QWidget>

namespace kiv {

class VoiceBrandMark final : public QWidget {
 public:
  explicit VoiceBrandMark(int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
};

}  // namespace kiv

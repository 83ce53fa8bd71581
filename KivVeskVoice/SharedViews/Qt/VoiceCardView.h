#pragma once
// The card container of the main window's pages: an optional header (only with both a title
// and a symbol), the caller's content, 18-pixel padding, a translucent rounded fill with a
// faint border. It takes the full width offered, its content at the leading edge.
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QVBoxLayout;

namespace kiv {

class VoiceCardView final : public QWidget {
 public:
  // Texts arrive localized.
  VoiceCardView(const std::optional<std::string>& title, const std::optional<std::string>& systemImage,
                QWidget* parent = nullptr);

  // Where the caller puts the content, below the header.
  QVBoxLayout* contentLayout() const { return content_; }
  // Null when the card has no header.
  QLabel* header() const { return header_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* header_ = nullptr;
  QVBoxLayout* content_;
};

}  // namespace kiv

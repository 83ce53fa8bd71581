#pragma once
// A link of the review cards: its text shown as written (never as markup), wrapping, in the
// link colour. A click or Enter/Space while focused hands its address to the workspace's URL
// opening once; nothing else opens it.
#include <QLabel>

#include <string>

namespace kiv {

class Workspace;

class ConductorLinkLabel final : public QLabel {
 public:
  ConductorLinkLabel(const std::string& text, std::string url, Workspace& workspace, const QFont& font,
                     QWidget* parent = nullptr);

  const std::string& url() const { return url_; }
  // What a press does: asks the workspace to open the address.
  void open();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string url_;
  Workspace& workspace_;
  bool pressed_ = false;
};

}  // namespace kiv

#pragma once
// The content of a window whose own view is not part of this build yet: its title and one
// sentence saying so, so that the window can be opened and found from the start.
#include <QWidget>

#include <string_view>

namespace kiv {

class PlaceholderView final : public QWidget {
 public:
  // `title` is English, looked up in the "Localizable" table.
  explicit PlaceholderView(std::string_view title, QWidget* parent = nullptr);
};

}  // namespace kiv

#pragma once
// The one table from the status symbol names the models publish ("mic.circle",
// "waveform.circle.fill", ...) to the icons the desktop shows. The models keep the names.
#include <QIcon>
#include <QStyle>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::StatusSymbolIcons {

// Every symbol name the table knows, with the style icon that stands for it.
const std::vector<std::pair<std::string_view, QStyle::StandardPixmap>>& table();
std::optional<QStyle::StandardPixmap> standardPixmap(std::string_view symbol);
// The icon of a symbol; an unknown name gets the resting microphone's icon.
QIcon icon(std::string_view symbol);

}  // namespace kiv::StatusSymbolIcons

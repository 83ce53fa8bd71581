#include "KivVeskVoice/KivVeskVoiceApp/Qt/StatusSymbolIcons.h"

#include <QApplication>

namespace kiv::StatusSymbolIcons {

const std::vector<std::pair<std::string_view, QStyle::StandardPixmap>>& table() {
  static const std::vector<std::pair<std::string_view, QStyle::StandardPixmap>> entries = {
      // Session states.
      {"mic.circle", QStyle::SP_MediaVolume},
      {"waveform.circle.fill", QStyle::SP_MediaPlay},
      {"sparkles", QStyle::SP_BrowserReload},
      {"text.cursor", QStyle::SP_FileDialogDetailedView},
      {"checkmark.circle.fill", QStyle::SP_DialogApplyButton},
      {"questionmark.diamond.fill", QStyle::SP_MessageBoxQuestion},
      {"exclamationmark.triangle.fill", QStyle::SP_MessageBoxWarning},
      // Conductor review and receipts.
      {"checkmark.shield", QStyle::SP_MessageBoxInformation},
      {"arrow.up.forward.circle.fill", QStyle::SP_ArrowForward},
      {"xmark.circle.fill", QStyle::SP_MessageBoxCritical},
      {"clock.badge.exclamationmark.fill", QStyle::SP_BrowserStop},
      {"hand.raised.circle.fill", QStyle::SP_DialogNoButton},
      {"minus.circle.fill", QStyle::SP_DialogCancelButton},
  };
  return entries;
}

std::optional<QStyle::StandardPixmap> standardPixmap(std::string_view symbol) {
  for (const auto& [name, pixmap] : table()) {
    if (name == symbol) return pixmap;
  }
  return std::nullopt;
}

QIcon icon(std::string_view symbol) {
  auto pixmap = standardPixmap(symbol).value_or(QStyle::SP_MediaVolume);
  return QApplication::style()->standardIcon(pixmap);
}

}  // namespace kiv::StatusSymbolIcons

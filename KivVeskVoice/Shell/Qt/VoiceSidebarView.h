#pragma once
// The sidebar of sections in four groups ("KivVoice", "Personal", "Support", and the settings
// row without a header). Each row is named "voice.sidebar.<raw value>"; clicking one selects
// its section. It keeps no selection of its own: the owner shows the one it stores.
#include "KivVeskVoice/Shell/VoiceAppSection.h"

#include <QWidget>

#include <functional>
#include <map>

class QAbstractButton;
class QButtonGroup;

namespace kiv {

class VoiceSidebarView final : public QWidget {
 public:
  explicit VoiceSidebarView(std::function<void(VoiceAppSection)> onSelect, QWidget* parent = nullptr);

  // Highlights the row of `section`.
  void showSelection(VoiceAppSection section);
  QAbstractButton* row(VoiceAppSection section) const { return rows_.at(section); }

  QSize sizeHint() const override;

 private:
  std::map<VoiceAppSection, QAbstractButton*> rows_;
  bool showingSelection_ = false;
  QButtonGroup* group_;
};

}  // namespace kiv

#pragma once
// The delegate's window list over Qt's top-level widgets. Tool windows, popups, message boxes
// and the like count as panels, frameless windows as untitled, stay-on-top windows as above the normal
// level. Qt has no workspaces call, so the collection bits are only kept on the widget.
#include "KivVeskVoice/Shell/VoiceAppWindowList.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace kiv {

class QtVoiceAppWindowList final : public VoiceAppWindowList {
 public:
  // `ordered` gives the top-level widgets in the order to scan them (the front window
  // first); `identifierOf` names each (empty when it has no identifier); `presented`, when
  // given, runs after present() brought a window forward.
  QtVoiceAppWindowList(std::function<std::vector<QWidget*>()> ordered,
                       std::function<std::string(const QWidget*)> identifierOf,
                       std::function<void(QWidget*)> presented = {});

  std::vector<VoiceAppWindowState> windows() const override;
  void activateIgnoringOtherApplications() override;
  void setCollectionBehavior(std::size_t index, std::uint32_t behavior) override;
  void present(std::size_t index) override;

  static VoiceAppWindowState stateOf(const QWidget& window, std::string identifier);

 private:
  // The widgets behind the last windows() call; present() refers to them by index.
  std::vector<QWidget*> current() const;

  std::function<std::vector<QWidget*>()> ordered_;
  std::function<std::string(const QWidget*)> identifierOf_;
  std::function<void(QWidget*)> presented_;
  mutable std::vector<QPointer<QWidget>> lastScan_;
};

}  // namespace kiv

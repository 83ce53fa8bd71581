#pragma once
// The tray icon's panel: a frameless window of its own that closes as a popup does (a click on
// another window, which takes its activation, or Escape), showing the elements of
// VoiceMenuBarRules for the controller's current state, redrawn on every published change. Not a
// Qt popup: Qt leaves popups out of the accessibility tree, where a screen reader finds windows.
// Nothing of the program's state lives here; the buttons forward to the controller or ask the
// application for a window, always before they ask it to come to the front. Open KivVoice asks
// for the main window as another launch does, never for a further one.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/Shell/VoiceMenuBarContentModel.h"
#include "common/Signal.h"
#include "platform/PreferencesStore.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>
#include <string_view>

class QVBoxLayout;

namespace kiv {

class VoiceMenuBarContentView final : public QWidget {
 public:
  struct Context {
    VoiceAppControlling& model;
    // Holds the shared settings tab.
    PreferencesStore& defaults;
    // Asks for a window scene ("main", "conductor-review", "onboarding").
    std::function<void(std::string_view)> openWindow;
    // Asks for the settings window.
    std::function<void()> openSettings;
    // Brings the application (the window just asked for) to the front.
    std::function<void()> activate;
    // Restarts the onboarding model; empty while there is none.
    std::function<void()> restartOnboarding;
    // Ends the application.
    std::function<void()> quit;
    // Shows and raises the one main window, as another launch of the program does: a minimized
    // one comes back, and one opens only when none is open.
    std::function<void()> showMainWindow;
  };

  explicit VoiceMenuBarContentView(Context context, QWidget* parent = nullptr);
  ~VoiceMenuBarContentView() override;

  // Carries out an element's action (the settings items name their tab).
  void perform(VoiceMenuBarAction action, std::optional<VoiceSettingsTab> tab = std::nullopt);

  // Reads the controller again and redraws when anything it shows changed.
  void refresh();
  const std::vector<VoiceMenuBarElement>& elements() const { return elements_; }

  // Where the panel's top-left corner goes: under `anchor` (the tray icon) when it is known,
  // above it when there is no room below, else at `pointer`; always inside `screen`.
  static QPoint popupPosition(QSize panel, std::optional<QRect> anchor, QPoint pointer, QRect screen);

 protected:
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  QWidget* makeElement(const VoiceMenuBarElement& element, QWidget* parent);

  Context context_;
  VoiceMenuBarInputs inputs_;
  std::vector<VoiceMenuBarElement> elements_;
  QVBoxLayout* layout_ = nullptr;
  QWidget* content_ = nullptr;
  Connection modelChanged_;
};

}  // namespace kiv

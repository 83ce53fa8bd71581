#pragma once
// The one settings view: the settings window's content and the main window's Settings page.
// Five tabs; the selected one is the shared preference, so every open view follows a write of
// it (from another view or the tray panel's menu), and choosing a tab here writes it. Each
// control writes straight to its owner; nothing here saves.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/Settings/VoiceSettingsViewModel.h"
#include "common/Signal.h"
#include "platform/PreferencesStore.h"

#include <QWidget>

class QTabWidget;

namespace kiv {

class VoiceConductorSettingsView;
class VoiceDictionarySettings;
class VoiceGeneralSettingsForm;
class VoicePermissionsSettingsForm;

class VoiceSettingsView final : public QWidget {
 public:
  // The controller and the store must outlive the view.
  VoiceSettingsView(VoiceAppControlling& model, PreferencesStore& defaults, VoiceSettingsPresentation presentation,
                    QWidget* parent = nullptr);
  ~VoiceSettingsView() override;

  VoiceSettingsPresentation presentation() const { return presentation_; }
  // The tab the preference selects now.
  VoiceSettingsTab selectedTab() const;
  // What choosing a tab does: writes its raw value, which every open view then shows.
  void selectTab(VoiceSettingsTab tab);

  // Reads the controller again; its changes call this.
  void refresh();

  QTabWidget* tabs() const { return tabs_; }
  QWidget* pane(VoiceSettingsTab tab) const;
  VoiceGeneralSettingsForm* general() const { return general_; }
  VoiceDictionarySettings* dictionary() const { return dictionary_; }
  // None where the controller has no Conductor coordinator.
  VoiceConductorSettingsView* conductor() const { return conductor_; }
  VoicePermissionsSettingsForm* privacy() const { return privacy_; }

 private:
  void showStoredTab();

  VoiceAppControlling& model_;
  PreferencesStore& defaults_;
  VoiceSettingsPresentation presentation_;
  QTabWidget* tabs_;
  VoiceGeneralSettingsForm* general_ = nullptr;
  QWidget* localAI_ = nullptr;
  VoiceDictionarySettings* dictionary_ = nullptr;
  VoiceConductorSettingsView* conductor_ = nullptr;
  QWidget* conductorPane_ = nullptr;
  VoicePermissionsSettingsForm* privacy_ = nullptr;
  bool showingStoredTab_ = false;
  Connection modelChanges_;
  Connection preferenceChanges_;
};

}  // namespace kiv

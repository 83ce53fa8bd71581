#include "KivVeskVoice/Settings/Qt/VoiceSettingsView.h"

#include "KivVeskVoice/ConductorViews/Qt/VoiceConductorSettingsView.h"
#include "KivVeskVoice/Settings/Qt/VoiceDictionarySettings.h"
#include "KivVeskVoice/Settings/Qt/VoiceGeneralSettingsForm.h"
#include "KivVeskVoice/Settings/Qt/VoiceLocalAISettings.h"
#include "KivVeskVoice/Settings/Qt/VoicePermissionsSettingsForm.h"
#include "KivVeskVoice/SharedViews/Qt/PlaceholderView.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

VoiceSettingsView::VoiceSettingsView(VoiceAppControlling& model, PreferencesStore& defaults,
                                     VoiceSettingsPresentation presentation, QWidget* parent)
    : QWidget(parent), model_(model), defaults_(defaults), presentation_(presentation) {
  const auto frame = VoiceSettingsViewModel::frame(presentation);
  setObjectName(toQString(frame.objectName));
  setAccessibleName(toQString(frame.accessibilityLabel));
  if (!frame.isFixedSize) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("voice.settings.tabs");
  tabs_->setDocumentMode(true);
  layout->addWidget(tabs_);

  general_ = new VoiceGeneralSettingsForm(model_, tabs_);
  if (VoiceLocalAIServices* services = model_.localAIServices()) {
    localAI_ = new VoiceLocalAISettings(*services, false, tabs_);
  } else {
    localAI_ = new PlaceholderView("Local AI", tabs_);
  }
  dictionary_ = new VoiceDictionarySettings(model_, tabs_);
  if (ConductorCoordinator* coordinator = model_.conductor()) {
    conductor_ = new VoiceConductorSettingsView(*coordinator, model_.isBusy(), model_.workspace(), tabs_);
    conductorPane_ = conductor_;
  } else {
    conductorPane_ = new PlaceholderView("Conductor", tabs_);
  }
  privacy_ = new VoicePermissionsSettingsForm(model_, tabs_);

  for (auto tab : VoiceSettingsTabs::allCases) {
    tabs_->addTab(pane(tab), buttonText(voiceLabelText(systemImage(tab), toQString(title(tab)))));
    tabs_->setTabToolTip(tabs_->count() - 1, toQString(title(tab)));
    // A screen reader reads the tab's name, not the symbol drawn before it.
    tabs_->tabBar()->setAccessibleTabName(tabs_->count() - 1, toQString(title(tab)));
    // The pane (a scroll area) is named as its tab, unless it names itself.
    if (pane(tab)->accessibleName().isEmpty()) pane(tab)->setAccessibleName(toQString(title(tab)));
  }
  if (frame.isFixedSize) {
    // The window's least size, widened to what its widest pane needs so that no label is cut
    // (a language or font may need more), but never wider than the screen leaves.
    int needed = frame.width;
    for (int i = 0; i < tabs_->count(); ++i) {
      auto* area = qobject_cast<QScrollArea*>(tabs_->widget(i));
      if (!area || !area->widget()) continue;
      needed = std::max(needed, area->widget()->sizeHint().width() + area->verticalScrollBar()->sizeHint().width() +
                                    2 * area->frameWidth());
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      needed = std::min(needed, screen->availableGeometry().width() - 64);
    setMinimumSize(std::max(frame.width, needed), frame.height);
  }
  showStoredTab();
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (showingStoredTab_ || index < 0 || index >= static_cast<int>(VoiceSettingsTabs::allCases.size())) return;
    selectTab(VoiceSettingsTabs::allCases[static_cast<size_t>(index)]);
  });
  modelChanges_ = model_.changed.connect([this] { refresh(); });
  preferenceChanges_ = defaults_.changed.connect([this](const std::string& key) {
    if (key == VoiceSettingsTabs::selectedTabKey) showStoredTab();
  });
  refresh();
}

VoiceSettingsView::~VoiceSettingsView() {
  modelChanges_.disconnect();
  preferenceChanges_.disconnect();
}

QWidget* VoiceSettingsView::pane(VoiceSettingsTab tab) const {
  switch (tab) {
    case VoiceSettingsTab::general:
      return general_;
    case VoiceSettingsTab::ai:
      return localAI_;
    case VoiceSettingsTab::dictionary:
      return dictionary_;
    case VoiceSettingsTab::conductor:
      return conductorPane_;
    case VoiceSettingsTab::privacy:
      return privacy_;
  }
  return general_;
}

VoiceSettingsTab VoiceSettingsView::selectedTab() const {
  return voiceSettingsTabSelection(defaults_.stringValue(VoiceSettingsTabs::selectedTabKey));
}

void VoiceSettingsView::selectTab(VoiceSettingsTab tab) {
  defaults_.set(VoiceSettingsTabs::selectedTabKey, std::string(rawValue(tab)));
  showStoredTab();
}

void VoiceSettingsView::showStoredTab() {
  // Showing a stored value never writes it back: an unknown one stays until the user picks.
  showingStoredTab_ = true;
  tabs_->setCurrentWidget(pane(selectedTab()));
  showingStoredTab_ = false;
}

void VoiceSettingsView::refresh() {
  const auto locks = VoiceSettingsViewModel::locks(model_.isBusy());
  general_->render();
  dictionary_->render();
  if (conductor_) conductor_->setIsBusy(locks.conductorIsBusy);
  privacy_->setEnabled(!locks.privacyIsDisabled);
  privacy_->render();
}

}  // namespace kiv

#pragma once
// The content of every main window: the sidebar of sections beside the page of the selected
// one, and a toolbar with the Conductor and Dictation buttons. The section is this window's
// own (kept as its raw text, which stays as stored until the user selects a section); the
// settings tab is the shared preference, so a tab chosen in one window shows in every other.
// Every rule comes from VoiceContentRules; the widgets only show it and forward the clicks.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/Shell/VoiceContentModel.h"
#include "KivVeskVoice/Shell/VoicePermissionCardModel.h"
#include "common/Signal.h"
#include "platform/PreferencesStore.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class QAction;
class QLabel;
class QScrollArea;
class QSplitter;
class QStackedLayout;
class QToolBar;
class QVBoxLayout;

namespace kiv {

class VoiceConversationView;
class VoiceHeroCard;
class VoiceImpactCard;
class VoiceSidebarView;

class VoiceContentView final : public QWidget {
 public:
  struct Context {
    VoiceAppControlling& model;
    // Holds the shared settings tab.
    PreferencesStore& defaults;
    // Opens a window scene and brings it forward.
    std::function<void(std::string_view)> openWindow;
    // Opens a window scene without activating the application (the review window).
    std::function<void(std::string_view)> openWindowWithoutActivating;
    // Restarts the onboarding model before Getting Started opens; empty while there is none.
    std::function<void()> restartOnboarding;
    // Makes the Settings page's view; while empty the page names the selected tab only.
    std::function<QWidget*(QWidget* parent)> makeSettingsPage = {};
    // Makes the Local AI page's model pane, shown below the model guide; while empty, or when it
    // makes nothing, the page holds a placeholder.
    std::function<QWidget*(QWidget* parent)> makeLocalAIPane = {};
    // Makes the Conductor card, given the action that opens the review window; without it the
    // card shows only the session's status line.
    std::function<QWidget*(QWidget* parent, std::function<void()> openReviewWindow)> makeConductorStatusCard = {};
  };

  explicit VoiceContentView(Context context, QWidget* parent = nullptr);
  ~VoiceContentView() override;

  // The stored section text, as this window keeps it.
  const std::string& selectedSectionRaw() const { return selectedSectionRaw_; }
  // Restores a stored text (any text; one that names no section shows the overview).
  void setSelectedSectionRaw(std::string raw);
  // What the sidebar writes: a section's raw value, or the overview for none.
  void select(std::optional<VoiceAppSection> section);
  VoiceAppSection section() const;

  // The shared actions.
  void performDictationAction();
  void performConductorAction();
  // Writes the settings tab first, then shows this window's settings page.
  void openSettingsTab(std::string_view tabRaw);
  void startGuidedSetup();
  void openReviewWindow();
  // The AI Chat page's model set-up: this window's Local AI page.
  void openModels();

  // Reads the controller again and updates what changed; the published changes call it.
  void refresh();

  const VoiceContentInputs& inputs() const { return inputs_; }
  const VoicePage& page() const { return page_; }
  QToolBar* toolbar() const { return toolbar_; }
  QAction* conductorButton() const { return conductorButton_; }
  QAction* dictationButton() const { return dictationButton_; }
  VoiceSidebarView* sidebar() const { return sidebar_; }
  QSplitter* splitter() const { return splitter_; }
  QLabel* pageTitle() const { return title_; }
  // The page shown now; the frame's scroll area for a page of cards.
  QWidget* pageWidget() const { return pageWidget_; }
  QWidget* card(VoiceCardKind kind) const;
  // The card of `kind` as its widget type; null while the page does not show it.
  template <class Card>
  Card* cardAs(VoiceCardKind kind) const {
    return static_cast<Card*>(card(kind));
  }
  // The AI Chat page while it is shown.
  VoiceConversationView* conversationView() const;
  VoiceHeroCard* heroCard() const;
  VoiceImpactCard* impactCard() const;

 private:
  void showPage();
  QWidget* makeCard(VoiceCardKind kind, QWidget* parent);
  QWidget* makeWholeView(VoiceWholeView view);
  void updateToolbar();
  void updateCards();
  void requestPermission(VoicePermissionCardModel::Request request);

  Context context_;
  std::string selectedSectionRaw_;
  VoiceContentInputs inputs_;
  VoicePage page_;
  std::optional<VoiceAppSection> shownSection_;
  QToolBar* toolbar_;
  QAction* conductorButton_;
  QAction* dictationButton_;
  QSplitter* splitter_;
  VoiceSidebarView* sidebar_;
  QLabel* title_;
  QVBoxLayout* detail_;
  QWidget* pageWidget_ = nullptr;
  std::map<VoiceCardKind, QWidget*> cards_;
  QLabel* conductorStatus_ = nullptr;
  QPointer<VoiceConversationView> conversationView_;
  QLabel* settingsTab_ = nullptr;
  Connection modelConnection_;
  Connection defaultsConnection_;
};

}  // namespace kiv

#include "KivVeskVoice/Shell/Qt/VoiceContentView.h"

#include "KivVeskVoice/ControllerSurface/AppScenes.h"
#include "KivVeskVoice/ControllerSurface/VoiceSettingsTab.h"
#include "KivVeskVoice/SharedViews/Qt/PlaceholderView.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceCardView.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/Shell/Qt/VoiceConversationView.h"
#include "KivVeskVoice/Shell/Qt/VoiceDictationCard.h"
#include "KivVeskVoice/Shell/Qt/VoiceDictionaryCard.h"
#include "KivVeskVoice/Shell/Qt/VoiceHeroCard.h"
#include "KivVeskVoice/Shell/Qt/VoiceImpactCard.h"
#include "KivVeskVoice/Shell/Qt/VoiceModelGuideView.h"
#include "KivVeskVoice/Shell/Qt/VoicePermissionCard.h"
#include "KivVeskVoice/Shell/Qt/VoiceSidebarView.h"
#include "KivVeskVoice/Shell/Qt/VoiceTranscriptCard.h"
#include "KivVeskVoice/Shell/VoiceAppControllingInputs.h"
#include "KivVeskVoice/Shell/VoiceHeroCardModel.h"
#include "textcore/VoiceL10n.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace kiv {

namespace {

namespace ContentLayout = VoiceContentLayout;

// The shared page frame: a column of cards at most 760 wide, centred, padded 28, scrolling,
// over a faint diagonal gradient from the accent colour to purple.
class PageFrame final : public QScrollArea {
 public:
  explicit PageFrame(QWidget* parent) : QScrollArea(parent) {
    setObjectName("voice.page");
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(ContentLayout::pagePadding, ContentLayout::pagePadding, ContentLayout::pagePadding,
                            ContentLayout::pagePadding);
    column_ = new QWidget(content);
    column_->setObjectName("voice.page.column");
    column_->setMaximumWidth(ContentLayout::pageMaximumWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(ContentLayout::pageSpacing);
    row->addStretch(0);
    row->addWidget(column_, 1, Qt::AlignTop);
    row->addStretch(0);
    setWidget(content);
  }

  void addCard(QWidget* card) { columnLayout_->addWidget(card); }
  QWidget* column() const { return column_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(viewport());
    QLinearGradient gradient(viewport()->rect().topLeft(), viewport()->rect().bottomRight());
    gradient.setColorAt(0, voiceColor(VoiceColor::accent, 0.07));
    gradient.setColorAt(0.5, Qt::transparent);
    gradient.setColorAt(1, voiceColor(VoiceColor::purple, 0.04));
    p.fillRect(viewport()->rect(), gradient);
  }

 private:
  QWidget* column_;
  QVBoxLayout* columnLayout_;
};

// The selected settings tab's title, for a page without the settings view.
std::string settingsTabTitle(const std::optional<std::string>& stored) {
  return title(voiceSettingsTabSelection(stored));
}

std::string_view cardName(VoiceCardKind kind) {
  using K = VoiceCardKind;
  switch (kind) {
    case K::hero:
      return "hero";
    case K::impact:
      return "impact";
    case K::conductorStatus:
      return "conductorStatus";
    case K::permission:
      return "permission";
    case K::route:
      return "route";
    case K::dictation:
      return "dictation";
    case K::conductor:
      return "conductor";
    case K::inputConfiguration:
      return "inputConfiguration";
    case K::transcript:
      return "transcript";
    case K::dictionary:
      return "dictionary";
    case K::privacy:
      return "privacy";
  }
  return "card";
}

QLabel* placeholderSentence(QWidget* parent) {
  auto* label =
      new QLabel(toQString(VoiceL10n::format("This part of KivVoice is not available in this version yet.")), parent);
  label->setWordWrap(true);
  label->setFont(voiceFont(VoiceTextStyle::callout));
  setTextColor(label, VoiceColor::secondary);
  return label;
}

}  // namespace

VoiceContentView::VoiceContentView(Context context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), selectedSectionRaw_(VoiceAppSections::defaultRaw) {
  setObjectName("voice.main.content");
  setMinimumSize(ContentLayout::minimumWidth, ContentLayout::minimumHeight);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The toolbar's primary-action group: Conductor, then Dictation, at the trailing end.
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName("voice.toolbar");
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto* spacer = new QWidget(toolbar_);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar_->addWidget(spacer);
  conductorButton_ = toolbar_->addAction(QString(), this, [this] { performConductorAction(); });
  conductorButton_->setObjectName("voice.toolbar.conductor");
  dictationButton_ = toolbar_->addAction(QString(), this, [this] { performDictationAction(); });
  dictationButton_->setObjectName("voice.toolbar.dictation");
  outer->addWidget(toolbar_);

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName("voice.main.split");
  splitter_->setChildrenCollapsible(false);
  sidebar_ = new VoiceSidebarView([this](VoiceAppSection s) { select(s); }, splitter_);
  auto* detail = new QWidget(splitter_);
  detail->setObjectName("voice.main.detail");
  detail_ = new QVBoxLayout(detail);
  detail_->setContentsMargins(0, 0, 0, 0);
  detail_->setSpacing(0);
  title_ = new QLabel(detail);
  title_->setObjectName("voice.main.title");
  title_->setFont(voiceFont(VoiceTextStyle::title3, QFont::DemiBold));
  title_->setContentsMargins(ContentLayout::pagePadding, 10, ContentLayout::pagePadding, 6);
  detail_->addWidget(title_);
  splitter_->addWidget(sidebar_);
  splitter_->addWidget(detail);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({VoiceAppSections::sidebarIdealWidth, 10000});
  outer->addWidget(splitter_, 1);

  modelConnection_ = context_.model.changed.connect([this] { refresh(); });
  defaultsConnection_ = context_.defaults.changed.connect([this](const std::string& key) {
    if (key == AppScenes::selectedTabKey && settingsTab_) {
      settingsTab_->setText(
          toQString(settingsTabTitle(context_.defaults.stringValue(AppScenes::selectedTabKey))));
    }
  });
  inputs_ = contentInputs(context_.model);
  updateToolbar();
  showPage();
}

VoiceContentView::~VoiceContentView() {
  modelConnection_.disconnect();
  defaultsConnection_.disconnect();
}

VoiceAppSection VoiceContentView::section() const { return VoiceAppSections::selection(selectedSectionRaw_); }

void VoiceContentView::setSelectedSectionRaw(std::string raw) {
  selectedSectionRaw_ = std::move(raw);
  showPage();
}

void VoiceContentView::select(std::optional<VoiceAppSection> s) { setSelectedSectionRaw(VoiceAppSections::storedRaw(s)); }

void VoiceContentView::performDictationAction() {
  if (VoiceContentRules::dictationAction(contentInputs(context_.model)) == VoiceDictationAction::insertReadyText) {
    context_.model.insertReadyText();
  } else {
    context_.model.toggleDictation();
  }
}

void VoiceContentView::performConductorAction() { context_.model.toggleConductor(); }

void VoiceContentView::openSettingsTab(std::string_view tabRaw) {
  // The tab first, so the settings page opens on it.
  context_.defaults.set(AppScenes::selectedTabKey, std::string(tabRaw));
  select(VoiceAppSection::settings);
}

void VoiceContentView::startGuidedSetup() {
  if (context_.restartOnboarding) context_.restartOnboarding();
  context_.openWindow(AppScenes::onboarding);
}

void VoiceContentView::openReviewWindow() { context_.openWindowWithoutActivating(AppScenes::conductorReview); }

VoiceConversationView* VoiceContentView::conversationView() const { return conversationView_; }

void VoiceContentView::openModels() { select(VoiceAppSection::localAI); }

void VoiceContentView::refresh() {
  if (conversationView_) conversationView_->refresh();
  auto next = contentInputs(context_.model);
  if (next == inputs_) return;
  inputs_ = std::move(next);
  updateToolbar();
  // Cards under a condition come and go with it; the others are updated in place.
  if (VoiceContentRules::page(section(), inputs_) != page_) {
    showPage();
  } else {
    updateCards();
  }
}

void VoiceContentView::updateToolbar() {
  const auto buttons = VoiceContentRules::toolbar(inputs_);
  QAction* actions[] = {conductorButton_, dictationButton_};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    actions[i]->setText(buttonText(voiceLabelText(buttons[i].systemImage, toQString(buttons[i].title))));
    actions[i]->setEnabled(!buttons[i].isDisabled);
    actions[i]->setToolTip(toQString(buttons[i].helpText));
  }
}

void VoiceContentView::showPage() {
  const auto current = section();
  sidebar_->showSelection(current);
  title_->setText(toQString(VoiceAppSections::title(current)));
  page_ = VoiceContentRules::page(current, inputs_);
  shownSection_ = current;
  cards_.clear();
  conversationView_ = nullptr;
  conductorStatus_ = nullptr;
  settingsTab_ = nullptr;
  if (pageWidget_) {
    detail_->removeWidget(pageWidget_);
    pageWidget_->hide();
    pageWidget_->deleteLater();
  }
  if (page_.wholeView) {
    pageWidget_ = makeWholeView(*page_.wholeView);
  } else {
    auto* frame = new PageFrame(this);
    for (auto kind : page_.cards) {
      QWidget* card = makeCard(kind, frame->column());
      card->setObjectName(toQString("voice.card." + std::string(cardName(kind))));
      cards_[kind] = card;
      frame->addCard(card);
    }
    pageWidget_ = frame;
  }
  // A screen reader names the scrolling page as the section it shows, unless the view names itself.
  if (pageWidget_->accessibleName().isEmpty()) pageWidget_->setAccessibleName(title_->text());
  detail_->addWidget(pageWidget_, 1);
  updateCards();
}

QWidget* VoiceContentView::makeCard(VoiceCardKind kind, QWidget* parent) {
  switch (kind) {
    case VoiceCardKind::hero:
      return new VoiceHeroCard(VoiceHeroCardModel::make(inputs_),
                               VoiceHeroCard::Actions{
                                   [this] { performDictationAction(); },
                                   [this] { performConductorAction(); },
                                   [this] { openReviewWindow(); },
                                   [this] { context_.model.cancelDictation(); },
                                   [this] { openSettingsTab(AppScenes::selectedTabDefault); },
                                   [this] { startGuidedSetup(); },
                                   [this] { select(VoiceAppSection::localAI); },
                               },
                               parent);
    case VoiceCardKind::impact:
      return new VoiceImpactCard(context_.model.usageMetrics(), parent);
    case VoiceCardKind::conductorStatus: {
      if (context_.makeConductorStatusCard) {
        return context_.makeConductorStatusCard(parent, [this] { openReviewWindow(); });
      }
      // Stands for the Conductor status card: the plan or receipt's status line.
      auto* card = new VoiceCardView(std::nullopt, std::nullopt, parent);
      conductorStatus_ = new QLabel(card);
      conductorStatus_->setFont(voiceFont(VoiceTextStyle::headline));
      card->contentLayout()->addWidget(conductorStatus_);
      card->contentLayout()->addWidget(placeholderSentence(card));
      return card;
    }
    case VoiceCardKind::dictation:
      return new VoiceDictationCard(VoiceDictationCardModel::make(inputs_),
                                    {
                                        [this] { performDictationAction(); },
                                        [this] { openSettingsTab(rawValue(VoiceSettingsTab::general)); },
                                        [this] { startGuidedSetup(); },
                                    },
                                    parent);
    case VoiceCardKind::conductor:
      return new VoiceConductorCard(VoiceConductorCardModel::make(inputs_),
                                    {
                                        [this] { performConductorAction(); },
                                        [this] { openSettingsTab(rawValue(VoiceSettingsTab::conductor)); },
                                        [this] { openReviewWindow(); },
                                    },
                                    parent);
    case VoiceCardKind::dictionary:
      return new VoiceDictionaryCard(
          VoiceDictionaryCardModel::make(inputs_), [this] { openSettingsTab(rawValue(VoiceSettingsTab::dictionary)); },
          parent);
    case VoiceCardKind::inputConfiguration:
      return new VoiceInputConfigurationCard(VoiceInputConfigurationCardModel::make(inputs_), context_.model, parent);
    case VoiceCardKind::permission:
      return new VoicePermissionCard(
          VoicePermissionCardModel::make(inputs_),
          [this](VoicePermissionCard::Request request) { requestPermission(request); }, parent);
    case VoiceCardKind::route:
      return new VoiceRouteCard(VoiceRouteCardModel::make(inputs_),
                                {
                                    [this] { context_.model.refreshRoute(); },
                                    [this] { context_.model.openSoundInputSettings(); },
                                },
                                parent);
    case VoiceCardKind::transcript:
      return new VoiceTranscriptCard(VoiceTranscriptCardModel::make(inputs_),
                                     {
                                         [this] { context_.model.copyReadyText(); },
                                         [this] { context_.model.clearTranscript(); },
                                     },
                                     parent);
    case VoiceCardKind::privacy:
      return new VoicePrivacyCard(VoicePrivacyCardModel::make(), parent);
  }
  return new QWidget(parent);
}

void VoiceContentView::requestPermission(VoicePermissionCardModel::Request request) {
  using R = VoicePermissionCardModel::Request;
  switch (request) {
    case R::microphone:
      return context_.model.requestMicrophonePermission();
    case R::speech:
      return context_.model.requestSpeechPermission();
    case R::accessibility:
      return context_.model.requestAccessibilityPermission();
    case R::inputMonitoring:
      return context_.model.requestInputMonitoringPermission();
  }
}

QWidget* VoiceContentView::makeWholeView(VoiceWholeView view) {
  switch (view) {
    case VoiceWholeView::conversation: {
      auto& model = context_.model;
      VoiceConversationStore* store = model.conversationStore();
      if (!store) return new PlaceholderView("AI Chat", this);
      conversationView_ = new VoiceConversationView(
          VoiceConversationView::Context{
              *store,
              [&model] {
                return VoiceConversationSessionValues{model.isBusy(), model.interactionMode(), model.finalTranscript(),
                                                      model.selectedLanguageIdentifier(), model.gemmaRuntimeState()};
              },
              [&model] { model.retryGemmaRuntime(); },
              [&model] { return model.gemmaModelURL(); },
              [this] { openModels(); },
          },
          this);
      return conversationView_;
    }
    case VoiceWholeView::localAI: {
      // The Local AI pane scrolls by itself and shows the model guide at its top, so it is the
      // whole page; without one, the guide stands above a placeholder.
      auto* pane = new QWidget(this);
      auto* column = new QVBoxLayout(pane);
      QWidget* models = context_.makeLocalAIPane ? context_.makeLocalAIPane(pane) : nullptr;
      if (models) {
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(models, 1);
        return pane;
      }
      column->setContentsMargins(ContentLayout::pagePadding, 12, ContentLayout::pagePadding, 0);
      column->addWidget(new VoiceModelGuideView(false, pane));
      column->addWidget(new PlaceholderView("Local AI", pane), 1);
      return pane;
    }
    case VoiceWholeView::settings: {
      if (context_.makeSettingsPage) return context_.makeSettingsPage(this);
      auto* pane = new QWidget(this);
      auto* column = new QVBoxLayout(pane);
      column->setContentsMargins(0, 0, 0, 0);
      column->addWidget(new PlaceholderView("Settings", pane));
      settingsTab_ = new QLabel(pane);
      settingsTab_->setObjectName("voice.settings.selectedTab");
      settingsTab_->setContentsMargins(32, 0, 32, 32);
      settingsTab_->setText(toQString(settingsTabTitle(context_.defaults.stringValue(AppScenes::selectedTabKey))));
      column->addWidget(settingsTab_);
      column->addStretch(1);
      return pane;
    }
  }
  return new QWidget(this);
}

void VoiceContentView::updateCards() {
  if (auto* hero = heroCard()) hero->render(VoiceHeroCardModel::make(inputs_));
  if (auto* c = cardAs<VoiceDictationCard>(VoiceCardKind::dictation)) c->render(VoiceDictationCardModel::make(inputs_));
  if (auto* c = cardAs<VoiceConductorCard>(VoiceCardKind::conductor)) c->render(VoiceConductorCardModel::make(inputs_));
  if (auto* c = cardAs<VoiceDictionaryCard>(VoiceCardKind::dictionary)) {
    c->render(VoiceDictionaryCardModel::make(inputs_));
  }
  if (auto* c = cardAs<VoiceInputConfigurationCard>(VoiceCardKind::inputConfiguration)) {
    c->render(VoiceInputConfigurationCardModel::make(inputs_));
  }
  if (auto* c = cardAs<VoicePermissionCard>(VoiceCardKind::permission)) {
    c->render(VoicePermissionCardModel::make(inputs_));
  }
  if (auto* c = cardAs<VoiceRouteCard>(VoiceCardKind::route)) c->render(VoiceRouteCardModel::make(inputs_));
  if (auto* c = cardAs<VoiceTranscriptCard>(VoiceCardKind::transcript)) {
    c->render(VoiceTranscriptCardModel::make(inputs_));
  }
  if (conductorStatus_) {
    conductorStatus_->setText(voiceLabelText(inputs_.sessionDisplaySystemImage, toQString(inputs_.sessionDisplayTitle)));
  }
}

QWidget* VoiceContentView::card(VoiceCardKind kind) const {
  auto found = cards_.find(kind);
  return found != cards_.end() ? found->second : nullptr;
}

VoiceHeroCard* VoiceContentView::heroCard() const { return static_cast<VoiceHeroCard*>(card(VoiceCardKind::hero)); }

VoiceImpactCard* VoiceContentView::impactCard() const {
  return static_cast<VoiceImpactCard*>(card(VoiceCardKind::impact));
}

}  // namespace kiv

// The main content view over a scripted controller, offscreen: the section and its fallback,
// the toolbar following published changes, conditional cards, the shared actions and two
// windows side by side.
#include "KivVeskVoice/ControllerSurface/AppScenes.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/SharedViews/Qt/PlaceholderView.h"
#include "KivVeskVoice/SharedViews/Qt/WheelFocusGuard.h"
#include "KivVeskVoice/Shell/Qt/VoiceContentView.h"
#include "KivVeskVoice/Shell/Qt/VoiceHeroCard.h"
#include "KivVeskVoice/Shell/Qt/VoiceImpactCard.h"
#include "KivVeskVoice/Shell/Qt/VoiceModelGuideView.h"
#include "KivVeskVoice/Shell/Qt/VoiceRecognitionLanguagePicker.h"
#include "KivVeskVoice/Shell/Qt/VoiceShortcutControl.h"
#include "KivVeskVoice/Shell/Qt/VoiceSidebarView.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kiv {
namespace {

using testing::flushEvents;
using K = VoiceCardKind;

class ContentView : public ::testing::Test {
 protected:
  void SetUp() override { testing::offscreenApplication(); }
  void TearDown() override {
    views.clear();
    flushEvents();
  }

  VoiceContentView& make() {
    views.push_back(std::make_unique<VoiceContentView>(VoiceContentView::Context{
        model,
        defaults,
        [this](std::string_view id) { log.push_back("open " + std::string(id)); },
        [this](std::string_view id) { log.push_back("open in background " + std::string(id)); },
        [this] { log.push_back("restart onboarding"); },
    }));
    auto& view = *views.back();
    view.resize(1000, 680);
    view.show();
    flushEvents();
    return view;
  }

  std::vector<K> cardsShown(const VoiceContentView& view) const {
    std::vector<K> shown;
    for (auto kind : view.page().cards) {
      if (view.card(kind) && view.card(kind)->isVisibleTo(view.pageWidget())) shown.push_back(kind);
    }
    return shown;
  }

  SimulatedVoiceAppController model;
  InMemoryPreferencesStore defaults;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<VoiceContentView>> views;
};

TEST_F(ContentView, SplitViewSizesAndSidebarRows) {
  auto& view = make();
  EXPECT_EQ(view.minimumSize(), QSize(820, 580));
  EXPECT_EQ(view.sidebar()->minimumWidth(), 180);
  EXPECT_EQ(view.sidebar()->maximumWidth(), 250);
  // The sidebar cannot be dragged past its range.
  EXPECT_EQ(view.sidebar()->width(), 205);
  view.splitter()->setSizes({40, 900});
  flushEvents();
  EXPECT_EQ(view.sidebar()->width(), 180);
  view.splitter()->setSizes({600, 400});
  flushEvents();
  EXPECT_EQ(view.sidebar()->width(), 250);
  for (auto section : VoiceAppSections::allCases) {
    auto* row = view.findChild<QAbstractButton*>(QString::fromStdString(VoiceAppSections::sidebarIdentifier(section)));
    ASSERT_NE(row, nullptr) << VoiceAppSections::sidebarIdentifier(section);
    // "&" is shown, not taken as a mnemonic.
    EXPECT_TRUE(row->text().replace("&&", "&").endsWith(QString::fromStdString(VoiceAppSections::title(section))));
  }
}

TEST_F(ContentView, AnUnknownStoredTextShowsTheOverviewAndStaysUntilTheUserSelects) {
  auto& view = make();
  for (std::string text : {"", "Overview", "nonsense"}) {
    SCOPED_TRACE(text);
    view.setSelectedSectionRaw(text);
    EXPECT_EQ(view.section(), VoiceAppSection::overview);
    EXPECT_EQ(view.pageTitle()->text(), "Overview");
    EXPECT_TRUE(view.sidebar()->row(VoiceAppSection::overview)->isChecked());
    EXPECT_NE(view.heroCard(), nullptr);
    // A published change does not rewrite it either.
    model.publish();
    EXPECT_EQ(view.selectedSectionRaw(), text);
  }
  QTest::mouseClick(view.sidebar()->row(VoiceAppSection::privacy), Qt::LeftButton);
  EXPECT_EQ(view.selectedSectionRaw(), "privacy");
  EXPECT_EQ(view.pageTitle()->text(), "Permissions & Privacy");
  QTest::mouseClick(view.sidebar()->row(VoiceAppSection::conversation), Qt::LeftButton);
  EXPECT_EQ(view.selectedSectionRaw(), "conversation");
  view.select(std::nullopt);
  EXPECT_EQ(view.selectedSectionRaw(), "overview");
}

// A screen reader switches pages with the row's Toggle action (a checkable row offers no other).
TEST_F(ContentView, EverySidebarRowSwitchesThePageByItsAccessibleActions) {
  auto& view = make();
  for (const QString& action : {QAccessibleActionInterface::toggleAction()}) {
    for (auto section : VoiceAppSections::allCases) {
      SCOPED_TRACE(action.toStdString() + " " + std::string(rawValue(section)));
      const auto other = section == VoiceAppSection::overview ? VoiceAppSection::settings : VoiceAppSection::overview;
      view.select(other);
      auto* accessible = QAccessible::queryAccessibleInterface(view.sidebar()->row(section));
      ASSERT_NE(accessible, nullptr);
      ASSERT_NE(accessible->actionInterface(), nullptr);
      ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(action));
      EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), VoiceAppSections::title(section));
      accessible->actionInterface()->doAction(action);
      flushEvents();
      EXPECT_EQ(view.section(), section);
      EXPECT_EQ(view.pageTitle()->text().toStdString(), VoiceAppSections::title(section));
      EXPECT_TRUE(view.sidebar()->row(section)->isChecked());
    }
  }
}

TEST_F(ContentView, ToolbarFollowsPublishedChanges) {
  auto& view = make();
  EXPECT_TRUE(view.dictationButton()->text().endsWith("Start Dictation"));
  EXPECT_TRUE(view.dictationButton()->isEnabled());
  EXPECT_EQ(view.conductorButton()->toolTip(), QString::fromUtf8("Conductor \u00B7 Menu"));
  EXPECT_EQ(view.dictationButton()->toolTip(), QString::fromUtf8("Dictation \u00B7 Right Ctrl"));
  // The toolbar's order: Conductor, then Dictation.
  auto actions = view.toolbar()->actions();
  EXPECT_LT(actions.indexOf(view.conductorButton()), actions.indexOf(view.dictationButton()));

  model.state = VoiceSessionState::Listening{};
  model.publish();
  EXPECT_TRUE(view.dictationButton()->text().endsWith("Stop Dictation"));
  EXPECT_TRUE(view.dictationButton()->isEnabled());
  EXPECT_FALSE(view.conductorButton()->isEnabled());
  auto* hero = view.heroCard();
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->dictationTile()->values().actionTitle, "Stop Dictation");

  model.state = VoiceSessionState::Processing{};
  model.publish();
  EXPECT_FALSE(view.dictationButton()->isEnabled());
  EXPECT_FALSE(view.conductorButton()->isEnabled());
}

TEST_F(ContentView, TheDictationActionInsertsAWaitingResultAndTheToolbarCallsTheController) {
  auto& view = make();
  view.dictationButton()->trigger();
  view.conductorButton()->trigger();
  model.needsInsertion = true;
  model.state = VoiceSessionState::Ready{};
  model.publish();
  EXPECT_TRUE(view.dictationButton()->text().endsWith("Insert Result"));
  view.dictationButton()->trigger();
  QTest::mouseClick(view.heroCard()->dictationTile()->button(), Qt::LeftButton);
  EXPECT_EQ(model.calls,
            (std::vector<std::string>{"toggleDictation", "toggleConductor", "insertReadyText", "insertReadyText"}));
}

TEST_F(ContentView, OverviewCardsComeAndGoWithTheirConditions) {
  auto& view = make();
  EXPECT_EQ(cardsShown(view), (std::vector<K>{K::hero, K::impact}));
  model.latestReceipt = true;
  model.accessibility = VoicePermissionState::denied;
  model.publish();
  EXPECT_EQ(cardsShown(view), (std::vector<K>{K::hero, K::impact, K::conductorStatus, K::permission}));
  model.routeKnown = false;
  model.publish();
  EXPECT_EQ(cardsShown(view), (std::vector<K>{K::hero, K::impact, K::conductorStatus, K::permission, K::route}));
  model.latestReceipt = false;
  model.accessibility = VoicePermissionState::authorized;
  model.routeKnown = true;
  model.publish();
  EXPECT_EQ(cardsShown(view), (std::vector<K>{K::hero, K::impact}));
}

TEST_F(ContentView, EachSectionShowsItsPage) {
  auto& view = make();
  model.pendingPlan = true;
  model.publish();
  struct Row {
    VoiceAppSection section;
    std::vector<K> cards;
    const char* whole;  // a child only the whole view has
  };
  const std::vector<Row> rows = {
      {VoiceAppSection::dictation, {K::dictation, K::inputConfiguration, K::transcript, K::route}, nullptr},
      {VoiceAppSection::conductor, {K::conductor, K::conductorStatus}, nullptr},
      {VoiceAppSection::dictionary, {K::dictionary}, nullptr},
      {VoiceAppSection::privacy, {K::permission, K::privacy, K::route}, nullptr},
      {VoiceAppSection::localAI, {}, "voice.models.roles"},
      {VoiceAppSection::settings, {}, "voice.settings.selectedTab"},
      {VoiceAppSection::conversation, {}, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(rawValue(row.section)));
    view.select(row.section);
    flushEvents();
    EXPECT_EQ(cardsShown(view), row.cards);
    // Pages of cards scroll in the shared frame; whole views have none.
    EXPECT_EQ(qobject_cast<QScrollArea*>(view.pageWidget()) != nullptr, row.whole == nullptr && !row.cards.empty());
    if (row.whole) {
      EXPECT_NE(view.pageWidget()->findChild<QWidget*>(row.whole), nullptr);
    }
  }
}

// The window's owner makes the model pane, which scrolls by itself and has the guide at its top:
// the page shows it alone, so the guide appears once and nothing scrolls inside a scroll area.
// Without a pane the page shows the guide above a placeholder.
TEST_F(ContentView, TheLocalAIPageShowsTheGuideOnceInOneScrollArea) {
  for (bool makesPane : {true, false}) {
    SCOPED_TRACE(makesPane);
    int made = 0;
    VoiceContentView view(VoiceContentView::Context{
        model, defaults, [](std::string_view) {}, [](std::string_view) {}, {}, {},
        [&](QWidget* parent) -> QWidget* {
          ++made;
          if (!makesPane) return nullptr;
          // Built like the real pane: a scroll area whose content starts with the guide.
          auto* pane = new QScrollArea(parent);
          pane->setObjectName("test.models.pane");
          auto* content = new QWidget;
          auto* column = new QVBoxLayout(content);
          column->addWidget(new VoiceModelGuideView(false, content));
          pane->setWidget(content);
          return pane;
        }});
    view.resize(1000, 680);
    view.show();
    view.select(VoiceAppSection::localAI);
    flushEvents();
    EXPECT_EQ(made, 1);
    const auto widgets = view.pageWidget()->findChildren<QWidget*>();
    EXPECT_EQ(std::ranges::count_if(widgets, [](QWidget* w) { return dynamic_cast<VoiceModelGuideView*>(w); }), 1);
    EXPECT_NE(view.pageWidget()->findChild<QWidget*>("voice.models.roles"), nullptr);
    EXPECT_EQ(view.pageWidget()->findChild<QWidget*>("test.models.pane") != nullptr, makesPane);
    // No scroll area holds another one.
    for (auto* area : view.pageWidget()->findChildren<QAbstractScrollArea*>()) {
      if (area->objectName() == "test.models.pane") continue;
      EXPECT_EQ(area->findChildren<QScrollArea*>().size(), 0u) << area->metaObject()->className();
    }
    EXPECT_EQ(qobject_cast<QScrollArea*>(view.pageWidget()), nullptr);
    // The guide and the placeholder have no meta-object of their own, so findChild cannot tell
    // them from a QWidget.
    EXPECT_EQ(std::ranges::any_of(widgets, [](QWidget* w) { return dynamic_cast<PlaceholderView*>(w); }), !makesPane);
  }
}

// The wheel over the language mode box of a page the user is scrolling: the page scrolls, and
// neither the box nor the stored mode changes until the box has the keyboard focus.
TEST_F(ContentView, TheWheelOverAnUnfocusedModeBoxScrollsThePageAndChangesNoSetting) {
  WheelFocusGuard::install(testing::offscreenApplication());
  model.languageMode = VoiceInputLanguageMode::fixed;
  auto& view = make();
  view.resize(1000, 420);
  view.select(VoiceAppSection::dictation);
  for (int i = 0; i < 5; ++i) flushEvents();
  auto* page = qobject_cast<QScrollArea*>(view.pageWidget());
  ASSERT_NE(page, nullptr);
  QPointer<QComboBox> box = page->findChild<QComboBox*>(QString::fromStdString(std::string(VoiceRecognitionLanguagePickerIdentifiers::mode)));
  ASSERT_NE(box, nullptr);
  page->ensureWidgetVisible(box);
  flushEvents();
  ASSERT_NE(box, nullptr);
  ASSERT_FALSE(box->hasFocus());
  const int scrolled = page->verticalScrollBar()->value();
  ASSERT_GT(page->verticalScrollBar()->maximum(), 0);

  const auto wheelDown = [&] {
    const QPointF local = QRectF(box->rect()).center();
    QWheelEvent wheel(local, box->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::sendEvent(box, &wheel);
    flushEvents();
  };
  wheelDown();
  EXPECT_EQ(box->currentIndex(), static_cast<int>(VoiceInputLanguageMode::fixed));
  EXPECT_EQ(model.languageMode, VoiceInputLanguageMode::fixed);
  EXPECT_EQ(model.count("setInputLanguageMode"), 0);
  EXPECT_NE(page->verticalScrollBar()->value(), scrolled);
}

TEST_F(ContentView, ThePageFrameCentresAColumnOfAtMost760) {
  auto& view = make();
  view.resize(1400, 800);
  flushEvents();
  auto* column = view.pageWidget()->findChild<QWidget*>("voice.page.column");
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->width(), 760);
  auto* content = column->parentWidget();
  EXPECT_NEAR(column->x(), content->width() - column->geometry().right() - 1, 1);
  EXPECT_EQ(view.heroCard()->width(), 760);
  // The impact card's tiles get their full height.
  for (auto* tile : view.impactCard()->tiles()) EXPECT_GE(tile->parentWidget()->height(), 64);
}

TEST_F(ContentView, SharedActions) {
  auto& view = make();
  // The settings tab is written before the section changes.
  std::vector<std::string> order;
  auto watch = defaults.changed.connect([&](const std::string& key) { order.push_back(key + " " + view.selectedSectionRaw()); });
  QTest::mouseClick(view.heroCard()->findChild<QPushButton*>("voice.overview.changeShortcut"), Qt::LeftButton);
  EXPECT_EQ(order, (std::vector<std::string>{"voice.settings.selectedTab.v1 overview"}));
  EXPECT_EQ(defaults.stringValue("voice.settings.selectedTab.v1"), "general");
  EXPECT_EQ(view.selectedSectionRaw(), "settings");

  view.select(VoiceAppSection::overview);
  QTest::mouseClick(view.heroCard()->findChild<QPushButton*>("voice.overview.gettingStarted"), Qt::LeftButton);
  EXPECT_EQ(log, (std::vector<std::string>{"restart onboarding", "open onboarding"}));
  log.clear();
  model.pendingPlan = true;
  model.publish();
  auto* review = view.heroCard()->findChild<QPushButton*>("voice.overview.review");
  ASSERT_TRUE(review->isVisibleTo(view.heroCard()));
  QTest::mouseClick(review, Qt::LeftButton);
  EXPECT_EQ(log, (std::vector<std::string>{"open in background conductor-review"}));

  model.pendingPlan = false;
  model.busy = true;
  model.state = VoiceSessionState::Listening{};
  model.publish();
  auto* cancel = view.heroCard()->findChild<QPushButton*>("voice.overview.cancel");
  ASSERT_TRUE(cancel->isVisibleTo(view.heroCard()));
  EXPECT_FALSE(view.heroCard()->findChild<QPushButton*>("voice.overview.changeShortcut")->isEnabled());
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_EQ(model.count("cancelDictation"), 1);

  view.openModels();
  EXPECT_EQ(view.section(), VoiceAppSection::localAI);
}

TEST_F(ContentView, HeroShowsTheFailedDetailAndTheNetworkNote) {
  auto& view = make();
  auto* detail = view.heroCard()->findChild<QLabel*>("voice.overview.failedDetail");
  auto* note = view.heroCard()->findChild<QLabel*>("voice.overview.networkNote");
  EXPECT_FALSE(detail->isVisibleTo(view.heroCard()));
  EXPECT_FALSE(note->isVisibleTo(view.heroCard()));
  model.state = VoiceSessionState::failed("Error");
  model.detail = "The microphone is in use.";
  model.usesNetworkRecognition = true;
  model.publish();
  EXPECT_TRUE(detail->isVisibleTo(view.heroCard()));
  EXPECT_EQ(detail->text(), "The microphone is in use.");
  EXPECT_TRUE(note->isVisibleTo(view.heroCard()));
  EXPECT_TRUE(note->text().contains("hold Right Ctrl while speaking"));
}

TEST_F(ContentView, TwoWindowsKeepTheirSectionsButShareTheSettingsTab) {
  auto& first = make();
  auto& second = make();
  first.select(VoiceAppSection::dictionary);
  EXPECT_EQ(second.section(), VoiceAppSection::overview);
  second.select(VoiceAppSection::settings);
  EXPECT_EQ(first.section(), VoiceAppSection::dictionary);
  auto* tab = second.pageWidget()->findChild<QLabel*>("voice.settings.selectedTab");
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->text(), "General");
  first.openSettingsTab("conductor");
  EXPECT_EQ(first.section(), VoiceAppSection::settings);
  EXPECT_EQ(second.pageWidget()->findChild<QLabel*>("voice.settings.selectedTab")->text(), "Conductor");
  EXPECT_EQ(first.pageWidget()->findChild<QLabel*>("voice.settings.selectedTab")->text(), "Conductor");
  second.select(VoiceAppSection::overview);
  EXPECT_EQ(first.section(), VoiceAppSection::settings);
}

}  // namespace
}  // namespace kiv

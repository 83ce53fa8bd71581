// The tray icon's panel over a scripted controller, offscreen: the order in which its buttons
// ask for windows, store the settings tab, shut down and quit; redrawing on published changes;
// where the panel opens, and how it closes.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/Shell/Qt/VoiceMenuBarContentView.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "textcore/VoiceL10n.h"

#include <QAction>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace kiv {
namespace {

using testing::flushEvents;

class MenuBarPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::offscreenApplication();
    panel = std::make_unique<VoiceMenuBarContentView>(VoiceMenuBarContentView::Context{
        model,
        defaults,
        [this](std::string_view id) { log.push_back("open " + std::string(id)); },
        [this] { log.push_back("open settings at " + storedTab()); },
        [this] { log.push_back("activate"); },
        [this] { log.push_back("restart onboarding"); },
        [this] { log.push_back("quit after " + std::to_string(model.count("shutdown")) + " shutdown"); },
        [this] { log.push_back("show main window"); },
    });
    panel->show();
    flushEvents();
  }
  void TearDown() override {
    panel.reset();
    flushEvents();
  }

  std::string storedTab() const {
    return defaults.stringValue(VoiceSettingsTabs::selectedTabKey).value_or("(none)");
  }

  QPushButton* button(const char* element) const {
    auto* box = panel->findChild<QWidget*>(element);
    if (!box) return nullptr;
    if (auto* b = qobject_cast<QPushButton*>(box)) return b;
    return box->findChild<QPushButton*>();
  }

  void click(const char* element) {
    auto* b = button(element);
    ASSERT_NE(b, nullptr) << element;
    ASSERT_TRUE(b->isEnabled()) << element;
    b->click();
    flushEvents();
  }

  SimulatedVoiceAppController model;
  InMemoryPreferencesStore defaults;
  std::vector<std::string> log;
  std::unique_ptr<VoiceMenuBarContentView> panel;
};

// A window of its own, named, since a Qt popup is not in the accessibility tree; it still closes
// as a popup does: on Escape, and when another window takes the activation (a click elsewhere).
TEST_F(MenuBarPanel, IsAFixedWidthNamedWindowThatClosesAsAPopupDoes) {
  EXPECT_EQ(panel->windowType(), Qt::Tool);
  EXPECT_EQ(panel->windowTitle().toStdString(), VoiceL10n::format("KivVoice Panel"));
  EXPECT_EQ(panel->width(), VoiceMenuBarLayout::width);

  panel->activateWindow();
  ASSERT_TRUE(testing::processEventsUntil([&] { return panel->isActiveWindow(); }));
  QWidget other;
  other.show();
  other.activateWindow();
  EXPECT_TRUE(testing::processEventsUntil([&] { return !panel->isVisible(); }));

  panel->show();
  panel->activateWindow();
  ASSERT_TRUE(testing::processEventsUntil([&] { return panel->isActiveWindow(); }));
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(panel.get(), &escape);
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(MenuBarPanel, SettingsItemStoresTheTabThenOpensSettingsThenActivates) {
  auto* settings = button("voice.panel.settings");
  ASSERT_NE(settings, nullptr);
  ASSERT_NE(settings->menu(), nullptr);
  std::vector<std::string> names;
  for (auto* action : settings->menu()->actions()) names.push_back(action->objectName().toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"general", "ai", "dictionary", "conductor", "privacy"}));
  settings->menu()->actions().back()->trigger();
  EXPECT_EQ(log, (std::vector<std::string>{"open settings at privacy", "activate"}));
  EXPECT_EQ(storedTab(), "privacy");
  EXPECT_FALSE(panel->isVisible());
}

// Open KivVoice asks for the one main window, as another launch does, never for a new one.
TEST_F(MenuBarPanel, WindowButtonsRequestTheWindowThenActivate) {
  struct Case {
    const char* element;
    std::function<void()> state;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"voice.panel.openMain", [] {}, {"show main window"}},
      {"voice.panel.gettingStarted", [] {}, {"restart onboarding", "open onboarding", "activate"}},
      {"voice.panel.review", [this] { model.pendingPlan = true; }, {"open conductor-review", "activate"}},
      {"voice.panel.receipt", [this] { model.latestReceipt = true; }, {"open conductor-review", "activate"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    model.pendingPlan = false;
    model.latestReceipt = false;
    c.state();
    model.publish();
    log.clear();
    panel->show();
    click(c.element);
    EXPECT_EQ(log, c.expected);
    EXPECT_TRUE(model.calls.empty());
  }
}

TEST_F(MenuBarPanel, QuitShutsDownBeforeTheApplicationQuits) {
  click("voice.panel.quit");
  EXPECT_EQ(log, (std::vector<std::string>{"quit after 1 shutdown"}));
  EXPECT_EQ(model.calls, (std::vector<std::string>{"shutdown"}));
}

TEST_F(MenuBarPanel, SessionButtonsCallTheController) {
  struct Case {
    const char* element;
    std::function<void()> state;
    std::string call;
  };
  const std::vector<Case> cases = {
      {"voice.panel.dictation", [] {}, "toggleDictation"},
      {"voice.panel.dictation", [this] { model.needsInsertion = true; }, "insertReadyText"},
      {"voice.panel.conductor", [] {}, "toggleConductor"},
      {"voice.panel.cancel", [this] { model.busy = true; }, "cancelDictation"},
      {"voice.panel.copy", [this] { model.transcript = "hello"; }, "copyReadyText"},
      {"voice.panel.cancelPendingAction", [this] { model.pendingPlan = true; }, "cancelPendingConductorAction"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    model.needsInsertion = model.busy = model.pendingPlan = false;
    model.transcript.clear();
    c.state();
    model.publish();
    model.calls.clear();
    click(c.element);
    EXPECT_EQ(model.calls, std::vector<std::string>{c.call});
    EXPECT_TRUE(log.empty());
  }
}

TEST_F(MenuBarPanel, DictationRowDecidesAtTheClick) {
  // A result that became ready without a published change is still inserted, not overwritten.
  model.needsInsertion = true;
  click("voice.panel.dictation");
  EXPECT_EQ(model.calls, std::vector<std::string>{"insertReadyText"});
}

TEST_F(MenuBarPanel, FollowsPublishedChanges) {
  EXPECT_EQ(panel->findChild<QWidget*>("voice.panel.review"), nullptr);
  model.pendingPlan = true;
  model.transcript = "hello";
  model.publish();
  flushEvents();
  EXPECT_NE(panel->findChild<QWidget*>("voice.panel.review"), nullptr);
  EXPECT_NE(panel->findChild<QWidget*>("voice.panel.cancelPendingAction"), nullptr);
  EXPECT_EQ(panel->findChild<QWidget*>("voice.panel.copy"), nullptr);
  EXPECT_FALSE(button("voice.panel.dictation")->isEnabled());
  EXPECT_FALSE(button("voice.panel.conductor")->isEnabled());

  model.pendingPlan = false;
  model.undoable = true;
  model.fidelity = VoiceFidelityMode::raw;
  model.conductorKeyName = "Super_R";
  model.publish();
  flushEvents();
  EXPECT_EQ(panel->findChild<QWidget*>("voice.panel.review"), nullptr);
  ASSERT_NE(panel->findChild<QLabel*>("voice.panel.undo"), nullptr);
  EXPECT_EQ(panel->findChild<QLabel*>("voice.panel.undo")->text(), "Exact Undo: Option-Shift-Space");
  EXPECT_EQ(panel->findChild<QLabel*>("voice.panel.language")->text(), "English (United States) \u00B7 Raw");
  auto* conductor = panel->findChild<QWidget*>("voice.panel.conductor");
  EXPECT_EQ(conductor->findChild<QLabel*>("voice.panel.shortcut")->text(), "Super_R");
}

TEST_F(MenuBarPanel, AButtonThatChangesTheStateSurvivesItsOwnClick) {
  // The controller publishes from inside the click; the row is rebuilt while its button runs.
  model.calls.clear();
  auto* b = button("voice.panel.dictation");
  QObject::connect(b, &QPushButton::clicked, [this] {
    model.state = VoiceSessionState::Listening{};
    model.publish();
  });
  b->click();
  flushEvents();
  EXPECT_EQ(model.calls, std::vector<std::string>{"toggleDictation"});
  EXPECT_TRUE(button("voice.panel.dictation")->text().contains("Stop Dictation"));
}

TEST(MenuBarPanelPosition, UnderTheIconAboveItOrAtThePointerInsideTheScreen) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize panel(320, 400);
  struct Case {
    const char* name;
    std::optional<QRect> anchor;
    QPoint pointer;
    QPoint expected;
  };
  const std::vector<Case> cases = {
      {"under a top tray icon", QRect(1500, 0, 24, 24), {5, 5}, {1500, 24}},
      {"at the right edge", QRect(1900, 0, 20, 24), {5, 5}, {1600, 24}},
      {"above a bottom tray icon", QRect(100, 1056, 24, 24), {5, 5}, {100, 656}},
      {"no icon: at the pointer", std::nullopt, {700, 300}, {700, 300}},
      {"no icon: pointer near the corner", std::nullopt, {1900, 1000}, {1600, 680}},
      {"an unknown icon geometry", QRect(), {10, 20}, {10, 20}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VoiceMenuBarContentView::popupPosition(panel, c.anchor, c.pointer, screen), c.expected) << c.name;
  }
}

// Japanese may break a line between any two characters: a short status stays on one line, its
// column widened, rather than putting "了" of 準備完了 on a line of its own.
TEST_F(MenuBarPanel, AShortJapaneseStatusStaysOnOneLine) {
  VoiceL10n::setTable({{"Shortcut ready", "\u30B7\u30E7\u30FC\u30C8\u30AB\u30C3\u30C8\u306E\u6E96\u5099\u5B8C\u4E86"}});
  TearDown();  // the panel again, drawn in the language now set
  SetUp();
  const auto readiness = panel->findChildren<QLabel*>("voice.panel.readiness");
  ASSERT_FALSE(readiness.empty());
  for (auto* label : readiness) {
    EXPECT_TRUE(label->text().endsWith(QString::fromUtf8("\u6E96\u5099\u5B8C\u4E86"))) << label->text().toStdString();
    EXPECT_FALSE(label->wordWrap());
    EXPECT_GE(label->parentWidget()->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
  }
  EXPECT_EQ(panel->width(), VoiceMenuBarLayout::width);
  VoiceL10n::setTable({});
}

}  // namespace
}  // namespace kiv

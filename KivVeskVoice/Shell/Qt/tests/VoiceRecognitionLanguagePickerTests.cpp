// The language picker offscreen, over the scripted controller.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/Shell/Qt/VoiceRecognitionLanguagePicker.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using testing::flushEvents;
using testing::processEventsUntil;
using Rows = VoiceRecognitionLanguageListModel;

struct PickerFixture : ::testing::Test {
  PickerFixture() {
    testing::offscreenApplication();
    model.selectedLanguage = "sv-SE";
    model.languageName = "Swedish";
    model.languageGuidance = "Guidance sentence.";
  }
  ~PickerFixture() override {
    window.reset();
    flushEvents();
  }
  void show() {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    picker = new VoiceRecognitionLanguagePicker(model, window.get());
    layout->addWidget(picker);
    window->resize(480, 360);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  VoiceRecognitionLanguageChooser& openFixed() {
    QTest::mouseClick(picker->fixedLanguageButton(), Qt::LeftButton);
    return opened();
  }
  VoiceRecognitionLanguageChooser& openEditor() {
    QTest::mouseClick(picker->preferencesButton(), Qt::LeftButton);
    return opened();
  }
  VoiceRecognitionLanguageChooser& opened() {
    auto& chooser = *picker->chooser();
    EXPECT_TRUE(processEventsUntil([&] { return chooser.isVisible(); }));
    flushEvents();
    return chooser;
  }
  void clickRow(VoiceRecognitionLanguageChooser& chooser, std::string_view id) {
    auto row = chooser.rows().row(id);
    ASSERT_TRUE(row) << id;
    QModelIndex index = chooser.rows().index(*row);
    chooser.list()->scrollTo(index);
    QTest::mouseClick(chooser.list()->viewport(), Qt::LeftButton, {},
                      chooser.list()->visualRect(index).center());
    flushEvents();
  }
  std::vector<std::string> chosenRows(VoiceRecognitionLanguageChooser& chooser) {
    std::vector<std::string> out;
    for (int r = 0; r < chooser.rows().rowCount(); ++r)
      if (chooser.rows().index(r).data(Rows::ChosenRole).toBool()) out.push_back(chooser.rows().options()[r]->id);
    return out;
  }
  int disabledRows(VoiceRecognitionLanguageChooser& chooser) {
    int n = 0;
    for (int r = 0; r < chooser.rows().rowCount(); ++r)
      n += !(chooser.rows().flags(chooser.rows().index(r)) & Qt::ItemIsEnabled);
    return n;
  }

  SimulatedVoiceAppController model;
  std::unique_ptr<QWidget> window;
  VoiceRecognitionLanguagePicker* picker = nullptr;
};

TEST_F(PickerFixture, OpeningTheFixedChooserFocusesTheSearchAndCentresTheLanguage) {
  show();
  EXPECT_EQ(picker->fixedLanguageButton()->objectName(), "voice.recognition.language");
  EXPECT_EQ(picker->modeBox()->objectName(), "voice.recognition.language.mode");
  auto& chooser = openFixed();
  EXPECT_EQ(chooser.size(), QSize(340, 450));
  EXPECT_TRUE(chooser.isWindow());
  EXPECT_EQ(chooser.searchField()->objectName(), "voice.recognition.language.search");
  EXPECT_TRUE(processEventsUntil([&] { return chooser.searchField()->hasFocus(); }));
  EXPECT_EQ(chooser.title()->text(), "Choose the language you speak");
  EXPECT_FALSE(chooser.doneButton()->isVisible());
  EXPECT_EQ(chooser.rows().rowCount(), 99);
  EXPECT_EQ(chosenRows(chooser), std::vector<std::string>{"sv-SE"});
  EXPECT_FALSE(chooser.noMatchText()->isVisible());
  // Below the button, at its left edge (the platform may add a frame of a few pixels).
  QPoint buttonBottom = picker->fixedLanguageButton()->mapToGlobal(QPoint(0, picker->fixedLanguageButton()->height()));
  EXPECT_LE(std::abs(chooser.geometry().left() - buttonBottom.x()), 4);
  EXPECT_GE(chooser.geometry().top(), buttonBottom.y());
  EXPECT_LE(chooser.geometry().top() - buttonBottom.y(), 4);
  // The chosen row sits in the middle of the list.
  QRect row = chooser.list()->visualRect(chooser.rows().index(*chooser.rows().row("sv-SE")));
  int middle = chooser.list()->viewport()->height() / 2;
  EXPECT_LE(std::abs(row.center().y() - middle), row.height()) << row.center().y() << " vs " << middle;
  EXPECT_EQ(chooser.rows().index(0).data(Rows::IdentifierRole).toString(), "voice.recognition.language.ja-JP");
}

TEST_F(PickerFixture, SearchingPutsTheFirstMatchAtTheTopAndSaysWhenNothingMatches) {
  show();
  auto& chooser = openFixed();
  QTest::keyClicks(chooser.searchField(), "ger");
  EXPECT_EQ(chooser.rows().rowCount(), static_cast<int>(VoiceRecognitionLanguagePickerModel::filteredOptions("ger", "en_US").size()));
  EXPECT_EQ(chooser.rows().options().front()->id, "de-DE");
  EXPECT_EQ(chooser.list()->indexAt(QPoint(4, 4)).row(), 0);
  chooser.searchField()->clear();
  QTest::keyClicks(chooser.searchField(), "zzqx");
  EXPECT_EQ(chooser.rows().rowCount(), 0);
  EXPECT_TRUE(chooser.noMatchText()->isVisible());
  EXPECT_EQ(chooser.noMatchText()->text(), "No matching language");
  // Return with nothing to choose changes nothing and stays open.
  QTest::keyClick(chooser.searchField(), Qt::Key_Return);
  flushEvents();
  EXPECT_TRUE(chooser.isVisible());
  EXPECT_EQ(model.count("setSelectedLanguageIdentifier"), 0);
}

TEST_F(PickerFixture, AFixedChoiceSetsTheLanguageAndCloses) {
  show();
  auto& chooser = openFixed();
  clickRow(chooser, "fr-FR");
  EXPECT_EQ(model.selectedLanguage, "fr-FR");
  EXPECT_FALSE(chooser.isVisible());
  EXPECT_FALSE(picker->state().isPresented());
  // Return selects the first match.
  openFixed();
  QTest::keyClicks(chooser.searchField(), "ja");
  QTest::keyClick(chooser.searchField(), Qt::Key_Return);
  flushEvents();
  EXPECT_EQ(model.selectedLanguage, "ja-JP");
  EXPECT_FALSE(chooser.isVisible());
}

TEST_F(PickerFixture, EscapeClosesTheEditorAndKeepsItsChanges) {
  model.languageMode = VoiceInputLanguageMode::preferred;
  model.preferredLanguages = {"ja-JP"};
  show();
  EXPECT_FALSE(picker->fixedLanguageButton()->isVisible());
  EXPECT_EQ(picker->summaryText()->text(), "Japanese");
  auto& chooser = openEditor();
  EXPECT_TRUE(processEventsUntil([&] { return chooser.searchField()->hasFocus(); }));
  EXPECT_EQ(chooser.title()->text(), "Choose preferred languages");
  EXPECT_TRUE(chooser.doneButton()->isVisible());
  // The editor opens on the fixed language too.
  QRect row = chooser.list()->visualRect(chooser.rows().index(*chooser.rows().row("sv-SE")));
  EXPECT_TRUE(chooser.list()->viewport()->rect().contains(row.center()));
  clickRow(chooser, "de-DE");
  EXPECT_TRUE(chooser.isVisible());
  clickRow(chooser, "ja-JP");
  EXPECT_TRUE(chooser.isVisible());
  EXPECT_EQ(chosenRows(chooser), std::vector<std::string>{"de-DE"});
  // Return in the search field toggles the first match and keeps the editor open.
  QTest::mouseClick(chooser.searchField(), Qt::LeftButton);
  QTest::keyClicks(chooser.searchField(), "fren");
  QTest::keyClick(chooser.searchField(), Qt::Key_Return);
  flushEvents();
  EXPECT_TRUE(chooser.isVisible());
  EXPECT_EQ(model.preferredLanguages, (std::vector<std::string>{"de-DE", "fr-FR"}));
  QTest::keyClick(chooser.searchField(), Qt::Key_Escape);
  EXPECT_TRUE(processEventsUntil([&] { return !chooser.isVisible(); }));
  EXPECT_FALSE(picker->state().isPresented());
  EXPECT_EQ(model.preferredLanguages, (std::vector<std::string>{"de-DE", "fr-FR"}));
  EXPECT_EQ(picker->summaryText()->text(), "German \u00B7 French");
  // Closing kept the search; the next opening clears it.
  EXPECT_EQ(picker->state().query(), "fren");
  openEditor();
  EXPECT_EQ(chooser.searchField()->text(), "");
  EXPECT_EQ(chooser.rows().rowCount(), 99);
}

TEST_F(PickerFixture, DoneClosesTheEditorAndTheEighthLanguageDisablesTheOthers) {
  model.languageMode = VoiceInputLanguageMode::preferred;
  model.preferredLanguages = {"ja-JP", "en-US", "de-DE", "fr-FR", "es-ES", "it-IT", "ko-KR"};
  show();
  auto& chooser = openEditor();
  EXPECT_EQ(disabledRows(chooser), 0);
  clickRow(chooser, "zh-CN");
  EXPECT_EQ(model.preferredLanguages.size(), 8u);
  EXPECT_EQ(disabledRows(chooser), 99 - 8);
  // A disabled row takes no click.
  clickRow(chooser, "ru-RU");
  EXPECT_EQ(model.preferredLanguages.size(), 8u);
  EXPECT_EQ(model.count("setPreferredInputLanguages"), 1);
  clickRow(chooser, "ja-JP");
  EXPECT_EQ(disabledRows(chooser), 0);
  QTest::mouseClick(chooser.doneButton(), Qt::LeftButton);
  EXPECT_TRUE(processEventsUntil([&] { return !chooser.isVisible(); }));
  // Done is the default: Return outside the search field closes the editor too.
  openEditor();
  chooser.list()->setFocus();
  QTest::keyClick(chooser.list(), Qt::Key_Return);
  EXPECT_TRUE(processEventsUntil([&] { return !chooser.isVisible(); }));
  EXPECT_EQ(model.preferredLanguages,
            (std::vector<std::string>{"en-US", "de-DE", "fr-FR", "es-ES", "it-IT", "ko-KR", "zh-CN"}));
}

TEST_F(PickerFixture, DisabledWhileBusyOrWhileTheEngineWorks) {
  show();
  for (auto busyState : {std::pair{true, false}, std::pair{false, true}}) {
    model.busy = busyState.first;
    model.nativeWorking = busyState.second;
    model.publish();
    EXPECT_FALSE(picker->modeBox()->isEnabled());
    EXPECT_FALSE(picker->fixedLanguageButton()->isEnabled());
    QTest::mouseClick(picker->fixedLanguageButton(), Qt::LeftButton);
    flushEvents();
    EXPECT_FALSE(picker->chooser()->isVisible());
  }
  model.busy = false;
  model.nativeWorking = false;
  model.publish();
  EXPECT_TRUE(picker->modeBox()->isEnabled());
  EXPECT_TRUE(picker->fixedLanguageButton()->isEnabled());
  // Busy while the chooser is open: its rows take no click.
  auto& chooser = openFixed();
  model.busy = true;
  model.publish();
  clickRow(chooser, "fr-FR");
  EXPECT_EQ(model.selectedLanguage, "sv-SE");
}

TEST_F(PickerFixture, ModesLinesAndTheWhisperButton) {
  show();
  EXPECT_TRUE(picker->fixedLanguageButton()->isVisible());
  EXPECT_FALSE(picker->preferencesButton()->isVisible());
  EXPECT_FALSE(picker->detectedText()->isVisible());
  EXPECT_EQ(picker->guidanceText()->text(), "Guidance sentence.");
  EXPECT_FALSE(picker->useWhisperButton()->isVisible());
  EXPECT_EQ(picker->modeBox()->count(), 3);
  EXPECT_EQ(picker->modeBox()->itemText(2), "Prefer my languages");

  // Choosing a mode writes it; nothing else in the picker changes.
  picker->modeBox()->setFocus();
  QTest::keyClick(picker->modeBox(), Qt::Key_Down);
  flushEvents();
  EXPECT_EQ(model.languageMode, VoiceInputLanguageMode::automatic);
  EXPECT_FALSE(picker->fixedLanguageButton()->isVisible());
  EXPECT_FALSE(picker->preferencesButton()->isVisible());

  model.detectedLanguage = "de-DE";
  model.detectionNeedsReview = true;
  model.nativeSelection = NativeASREngine::parakeet;
  model.publish();
  EXPECT_TRUE(picker->detectedText()->isVisible());
  EXPECT_EQ(picker->detectedText()->text(), "Last detected language: German");
  EXPECT_TRUE(picker->warningText()->isVisible());
  ASSERT_TRUE(picker->useWhisperButton()->isVisible());
  QTest::mouseClick(picker->useWhisperButton(), Qt::LeftButton);
  EXPECT_EQ(model.nativeSelection, NativeASREngine::standard);
  EXPECT_FALSE(picker->useWhisperButton()->isVisible());
}

TEST_F(PickerFixture, AModeChangeElsewhereClosesTheChooserOfTheOldMode) {
  show();
  auto& chooser = openFixed();
  model.languageMode = VoiceInputLanguageMode::automatic;
  model.publish();
  EXPECT_TRUE(processEventsUntil([&] { return !chooser.isVisible(); }));
  EXPECT_FALSE(picker->state().isPresented());
  model.languageMode = VoiceInputLanguageMode::preferred;
  model.publish();
  openEditor();
  // The editor stays open over changes that keep its button.
  model.preferredLanguages = {"ko-KR"};
  model.publish();
  EXPECT_TRUE(chooser.isVisible());
  EXPECT_EQ(chosenRows(chooser), std::vector<std::string>{"ko-KR"});
  model.languageMode = VoiceInputLanguageMode::fixed;
  model.publish();
  EXPECT_TRUE(processEventsUntil([&] { return !chooser.isVisible(); }));
}

TEST_F(PickerFixture, TheLanguageButtonReadsItsNameAndValue) {
  show();
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(picker->fixedLanguageButton());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->role(), QAccessible::Button);
  EXPECT_EQ(button->text(QAccessible::Name), "Recognition language");
  EXPECT_EQ(button->text(QAccessible::Value), "Swedish");
  model.languageName = "French";
  model.publish();
  EXPECT_EQ(button->text(QAccessible::Value), "French");
}

// A screen reader finds the chooser among the application's windows, and its rows answer the
// Toggle action: in the fixed chooser it picks the language, in the editor it adds or removes one.
TEST_F(PickerFixture, AScreenReaderReachesTheChooserAndTogglesItsRows) {
  show();
  auto& chooser = openFixed();
  QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
  ASSERT_NE(application, nullptr);
  QAccessibleInterface* window = nullptr;
  for (int i = 0; i < application->childCount(); ++i)
    if (application->child(i) && application->child(i)->object() == &chooser) window = application->child(i);
  ASSERT_NE(window, nullptr) << "the chooser is not in the accessibility tree";
  auto toggleRow = [&](std::string_view id) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(chooser.list());
    ASSERT_NE(list, nullptr);
    const auto row = chooser.rows().row(id);
    ASSERT_TRUE(row) << id;
    QAccessibleInterface* cell = list->tableInterface() ? list->tableInterface()->cellAt(*row, 0) : nullptr;
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), chooser.rows().index(*row).data(Qt::DisplayRole).toString());
    ASSERT_NE(cell->actionInterface(), nullptr);
    ASSERT_TRUE(cell->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    flushEvents();
  };
  toggleRow("fr-FR");
  EXPECT_EQ(model.selectedLanguage, "fr-FR");
  EXPECT_FALSE(chooser.isVisible());

  model.languageMode = VoiceInputLanguageMode::preferred;
  model.preferredLanguages = {"ja-JP"};
  model.publish();
  openEditor();
  toggleRow("ko-KR");
  EXPECT_EQ(model.preferredLanguages, (std::vector<std::string>{"ja-JP", "ko-KR"}));
  toggleRow("ja-JP");
  EXPECT_EQ(model.preferredLanguages, (std::vector<std::string>{"ko-KR"}));
  EXPECT_TRUE(chooser.isVisible());
  EXPECT_EQ(chosenRows(chooser), std::vector<std::string>{"ko-KR"});
}

// A click on another window closes the chooser, as outside a popup.
TEST_F(PickerFixture, TheChooserClosesWhenAnotherWindowIsActivated) {
  show();
  auto& chooser = openFixed();
  ASSERT_TRUE(processEventsUntil([&] { return chooser.isActiveWindow(); }));
  window->activateWindow();
  EXPECT_TRUE(processEventsUntil([&] { return !chooser.isVisible(); }));
  EXPECT_FALSE(picker->state().isPresented());
}

}  // namespace
}  // namespace kiv

// The Local AI pane's widget offscreen over real model managers and a fake session controller:
// both variants' sections in order, the engine choice hiding the Whisper section, the language
// model card's removal through its alert, the pickers' enabling, and the links.
#include "KivVeskVoice/Settings/Qt/VoiceLocalAISettings.h"

#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/Settings/Qt/NativeASRSettings.h"
#include "KivVeskVoice/Settings/Qt/VoiceModelSettingsParts.h"
#include "KivVeskVoice/Settings/Qt/WhisperLocalModelSettings.h"
#include "KivVeskVoice/Settings/Qt/tests/LocalAISettingsFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::flushEvents;
using R = GemmaRuntimeState;

std::string text(const QLabel* label) { return toUtf8(label->text()); }
std::string text(const QAbstractButton* button) { return toUtf8(button->text()); }

class LocalAISettingsView : public ::testing::Test, public testing::LocalAISettingsFixture {
 protected:
  void SetUp() override {
    testing::offscreenApplication();
    ASSERT_TRUE(gemmaReady());
  }
  void TearDown() override {
    view.reset();
    flushEvents();
  }
  VoiceLocalAISettings& make(bool onboarding) {
    view = std::make_unique<VoiceLocalAISettings>(services(), onboarding);
    view->resize(760, 1600);
    view->show();
    flushEvents();
    return *view;
  }
  // Chooses a picker row as the user does.
  static void choose(QComboBox* picker, int index) {
    ASSERT_TRUE(picker->isEnabled());
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
  }

  std::unique_ptr<VoiceLocalAISettings> view;
};

TEST_F(LocalAISettingsView, ManagerVariantListsEverySectionAndTheEngineChoiceHidesWhisper) {
  auto& v = make(false);
  EXPECT_EQ(v.objectName(), "voice.models.manager");
  // A screen reader reads the pane's name, never its identifier.
  EXPECT_EQ(v.accessibleName(), "Local AI");
  EXPECT_EQ(v.sectionsInOrder(), (std::vector<QWidget*>{v.modelGuide(), v.speechEngineSection(), v.whisperSection(),
                                                         v.gemmaCard(), v.textFinishing(), v.howItWorks()}));
  EXPECT_EQ(v.gemmaNote(), nullptr);
  EXPECT_TRUE(v.whisperSection()->isVisible());
  auto* engine = v.findChild<QComboBox*>("voice.models.speech-engine");
  ASSERT_EQ(engine, v.speechEngineSection()->picker());
  EXPECT_EQ(engine->currentText(), "Whisper / Apple");
  EXPECT_EQ(text(v.speechEngineSection()->blockText()),
            "Uses the selected Whisper model below, or Apple Speech when no Whisper model is installed.");
  EXPECT_FALSE(v.speechEngineSection()->status()->isVisible());

  choose(engine, 1);
  main.runUntilIdle();
  flushEvents();
  EXPECT_EQ(defaults.stringValue(NativeASREngines::selectionKey), "parakeet");
  EXPECT_FALSE(v.whisperSection()->isVisible());
  auto* status = v.findChild<QLabel*>("nativeASRStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(text(status), "Download the model to use this engine.");
  EXPECT_EQ(text(v.speechEngineSection()->downloadButton()), "Download and use model \u00B7 2.47 GB");
  // The controller's language is English: the warning and its fix.
  EXPECT_TRUE(v.speechEngineSection()->languageWarning()->isVisible());
  QTest::mouseClick(v.speechEngineSection()->useJapaneseButton(), Qt::LeftButton);
  EXPECT_EQ(controller.language, "ja-JP");
  EXPECT_FALSE(v.speechEngineSection()->languageWarning()->isVisible());

  choose(engine, 0);
  main.runUntilIdle();
  flushEvents();
  EXPECT_TRUE(v.whisperSection()->isVisible());
}

TEST_F(LocalAISettingsView, OnboardingVariantPutsWhisperAboveTheEngineAndShowsOnlyTheNote) {
  auto& v = make(true);
  EXPECT_EQ(v.objectName(), "voice.models.onboarding");
  // A screen reader reads the pane's name, never its identifier.
  EXPECT_EQ(v.accessibleName(), "Local AI");
  EXPECT_EQ(v.sectionsInOrder(), (std::vector<QWidget*>{v.modelGuide(), v.whisperSection(), v.speechEngineSection(),
                                                        v.gemmaNote()}));
  EXPECT_EQ(v.gemmaCard(), nullptr);
  EXPECT_EQ(v.textFinishing(), nullptr);
  EXPECT_EQ(v.howItWorks(), nullptr);
  EXPECT_FALSE(v.speechEngineSection()->blockText()->isVisible());
  auto* note = v.findChild<QLabel*>("voice.models.gemma.note.detail");
  ASSERT_NE(note, nullptr);
  EXPECT_NE(text(note).find("about 3.35 GB"), std::string::npos);
}

TEST_F(LocalAISettingsView, RemovingTheLanguageModelAsksFirstThenTurnsTranslationOffAndDeletesTheFile) {
  auto& v = make(false);
  controller.translation = VoiceTranslationTarget::english;
  std::vector<bool> fileThere;
  controller.onSetTranslationTarget = [&] { fileThere.push_back(fs::exists(gemma->installedFile())); };
  EXPECT_EQ(text(v.gemmaState()), "\u2714  Ready \u00B7 integrity verified");
  ASSERT_TRUE(v.gemmaRemoveButton()->isVisible());

  QTest::mouseClick(v.gemmaRemoveButton(), Qt::LeftButton);
  flushEvents();
  ASSERT_NE(v.removalAlert(), nullptr);
  EXPECT_EQ(v.removalAlert()->text(), "Remove Gemma 4?");
  EXPECT_TRUE(fs::exists(gemma->installedFile()));
  auto* remove = v.removalAlert()->findChild<QPushButton*>("voice.models.alert.remove");
  ASSERT_NE(remove, nullptr);
  remove->click();
  flushEvents();

  EXPECT_EQ(controller.calls, std::vector<std::string>{"setTranslationTarget"});
  EXPECT_EQ(fileThere, std::vector<bool>{true});
  EXPECT_FALSE(fs::exists(gemma->installedFile()));
  EXPECT_EQ(v.removalAlert(), nullptr);
  EXPECT_FALSE(v.gemmaRemoveButton()->isVisible());
  EXPECT_FALSE(v.gemmaRuntime()->isVisible());
  EXPECT_EQ(text(v.gemmaPrimaryButton()), "Download");
  EXPECT_EQ(text(v.translationAvailability()), "Download Gemma 4 to enable local translation.");
}

TEST_F(LocalAISettingsView, PickersFollowTheRuntimeAndTheBusyFlagAndWriteTheController) {
  auto& v = make(false);
  EXPECT_TRUE(v.fidelityPicker()->isEnabled());
  EXPECT_EQ(v.fidelityPicker()->currentText(), "Fast");
  EXPECT_FALSE(v.translationPicker()->isEnabled());
  EXPECT_EQ(text(v.gemmaPrimaryButton()), "Verified");

  controller.runtime = R::Active{};
  controller.translation = VoiceTranslationTarget::german;
  controller.changed.emit();
  EXPECT_TRUE(v.translationPicker()->isEnabled());
  EXPECT_EQ(v.translationPicker()->currentText(), "German");
  EXPECT_EQ(text(v.gemmaPrimaryButton()), "Active");
  EXPECT_FALSE(v.gemmaPrimaryButton()->isEnabled());
  choose(v.translationPicker(), 2);
  EXPECT_EQ(controller.translation, VoiceTranslationTarget::english);
  choose(v.fidelityPicker(), 2);
  EXPECT_EQ(controller.fidelity, VoiceFidelityMode::polished);

  controller.busy = true;
  controller.changed.emit();
  EXPECT_FALSE(v.fidelityPicker()->isEnabled());
  EXPECT_FALSE(v.translationPicker()->isEnabled());
  EXPECT_EQ(v.translationPicker()->currentText(), "English");
  EXPECT_FALSE(v.gemmaRemoveButton()->isEnabled());
  EXPECT_FALSE(v.speechEngineSection()->picker()->isEnabled());
  EXPECT_FALSE(v.whisperSection()->picker()->isEnabled());
}

TEST_F(LocalAISettingsView, WhisperSectionShowsTheSelectedModelAndItsLinksOpenThroughTheDesktop) {
  auto& v = make(false);
  ASSERT_TRUE(settle([&] { return !whisper->state(WhisperModelID::recommended).is<WhisperModelState::Checking>(); }));
  flushEvents();
  auto* section = v.whisperSection();
  EXPECT_EQ(section->picker()->currentText(), "Recommended \u00B7 Whisper Small Q5");
  EXPECT_EQ(text(section->primaryButton()), "Download and use model");
  choose(section->picker(), 0);
  EXPECT_EQ(text(section->title()), "Fast \u00B7 Whisper Base Q5");
  EXPECT_EQ(text(section->downloadSize()),
            "Download size: 1 KB. The model is downloaded only when you choose Download.");
  QTest::mouseClick(section->officialModelLink(), Qt::LeftButton);
  QTest::mouseClick(v.gemmaSourceLink(), Qt::LeftButton);
  EXPECT_EQ(workspace.openedURLs,
            (std::vector<std::string>{whisperCatalog.fast().sourceURL,
                                      "https://localhost/google/gemma-4-E2B-it-qat-q4_0-gguf"}));
}

}  // namespace
}  // namespace kiv

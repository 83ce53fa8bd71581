// The first-voice trial over the real session controller on the simulated platform: a scripted
// recognizer, the simulated microphone, and the real insertion service writing into the
// simulated desktop. The desktop's focused field stands for the window's test editor: whatever
// the insertion writes there reaches the Qt editor, and what the user types there reaches the
// field, as the accessibility layer connects them on a desktop. One test instead puts the focus
// in this program's own window, as on a real desktop, where the window lends the editor itself.
// Only the controller's public operations drive the session; the window watches it as in the
// application.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppModelController.h"
#include "KivVeskVoice/KivVeskVoiceApp/tests/SimulatedAppPlatform.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingCheckStepViews.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingView.h"
#include "KivVeskVoice/Whisper/tests/ScriptedWhisperRuntime.h"
#include "KivVeskVoice/Whisper/tests/WhisperTestSpeech.h"
#include "common/ManualExecutor.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/AudioPropertySource.h"
#include "platform/sim/SimulatedAudioPropertySource.h"
#include "platform/sim/SimulatedDesktop.h"
#include "platform/sim/SimulatedEventPostingAccess.h"
#include "platform/sim/SimulatedEventTap.h"
#include "platform/sim/SimulatedHotKeyCenter.h"
#include "platform/sim/SimulatedKeyEventPoster.h"
#include "platform/sim/SimulatedPasteboard.h"
#include "platform/sim/SimulatedSecureEventInput.h"
#include "platform/sim/SimulatedSystemEvents.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using testing::flushEvents;
using Step = VoiceOnboardingModel::Step;
using C = VoiceSessionState::Case;

constexpr std::int32_t kWindowProcess = 4242;
constexpr std::int32_t kOtherProcess = 5151;
const std::string kSentence = "KivVoice is ready for my first voice input.";

// The accessibility service is the desktop the test owns as the workspace.
class DesktopAccessibility final : public AccessibilityClient {
 public:
  explicit DesktopAccessibility(SimulatedDesktop& desktop) : d_(desktop) {}
  AccessibilityElement systemWideElement() override { return d_.systemWideElement(); }
  AccessibilityElement applicationElement(std::int32_t p) override { return d_.applicationElement(p); }
  std::expected<std::int32_t, std::int32_t> processIdentifier(const AccessibilityElement& e) override {
    return d_.processIdentifier(e);
  }
  AccessibilityRead copyAttribute(const AccessibilityElement& e, std::string_view a) override {
    return d_.copyAttribute(e, a);
  }
  AccessibilityRead copyParameterizedAttribute(const AccessibilityElement& e, std::string_view a,
                                               const AccessibilityValue& v) override {
    return d_.copyParameterizedAttribute(e, a, v);
  }
  std::expected<bool, std::int32_t> isAttributeSettable(const AccessibilityElement& e, std::string_view a) override {
    return d_.isAttributeSettable(e, a);
  }
  std::int32_t setAttribute(const AccessibilityElement& e, std::string_view a, const AccessibilityValue& v) override {
    return d_.setAttribute(e, a, v);
  }
  std::int32_t setMessagingTimeout(const AccessibilityElement& e, float s) override {
    return d_.setMessagingTimeout(e, s);
  }
  bool isProcessTrusted() override { return d_.isProcessTrusted(); }
  bool requestTrust() override { return d_.requestTrust(); }

 private:
  SimulatedDesktop& d_;
};

class TrialOverTheController : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::offscreenApplication();
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-trial-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;

    auto p = testing::simulatedAppPlatform(folder, std::make_shared<testing::ScriptedWhisperRuntime>());
    auto recognizers = std::make_unique<SimulatedSpeechRecognizerFactory>();
    english = recognizers->add("en-US");
    p.speechRecognizers = std::move(recognizers);
    auto audioEngine = std::make_unique<SimulatedAudioEngine>();
    audio = audioEngine.get();
    p.audioEngine = std::move(audioEngine);
    auto ownedDesktop = std::make_unique<SimulatedDesktop>();
    desktop = ownedDesktop.get();
    p.workspace = std::move(ownedDesktop);
    p.accessibility = std::make_unique<DesktopAccessibility>(*desktop);
    p.hotKeys = std::make_unique<SimulatedHotKeyCenter>();
    p.eventTaps = std::make_unique<SimulatedEventTapFactory>();
    p.inputMonitoring = std::make_unique<SimulatedInputMonitoringAccess>(true);
    p.systemEvents = std::make_unique<SimulatedSystemEvents>();
    p.secureEventInput = std::make_unique<SimulatedSecureEventInput>();
    p.eventPosting = std::make_unique<SimulatedEventPostingAccess>();
    p.keyEvents = std::make_unique<SimulatedKeyEventPoster>(main);
    p.pasteboard = std::make_unique<SimulatedPasteboard>();
    p.functionKeyDisplayName = [] { return std::string("Menu"); };
    // The built-in microphone and speakers, which the route guard accepts.
    namespace ap = audio_property;
    auto route = std::make_unique<SimulatedAudioPropertySource>();
    route->addDevice(40, {"Built-in Microphone", "mic", ap::transportBuiltIn, 48000, {1}, {}, 1});
    route->addDevice(50, {"Built-in Speakers", "out", ap::transportBuiltIn, 48000, {}, {2}, 1});
    route->setDefaultInput(40);
    route->setDefaultOutput(50);
    p.audioRoute = std::move(route);

    // The window with its test editor, and another application's field.
    auto window = desktop->addWindow(desktop->addApplication(kWindowProcess, "org.kivvoice.onboarding"));
    editorField = desktop->addTextField(window, "", {0, 0});
    auto other = desktop->addWindow(desktop->addApplication(kOtherProcess, "com.example.editor"));
    otherField = desktop->addTextField(other, "", {0, 0});
    desktop->focus(editorField);

    controller = std::make_unique<VoiceAppModelController>(main, defaults, Json::object(), folder, std::move(p));
    // Before the window's own observer, so an insertion is in the editor when the window
    // reads the new session state.
    mirror = controller->changed.connect([this] { syncEditorFromDesktop(); });
    controller->startup();
    main.runUntilIdle();

    onboarding.setStep(Step::tryInput);
    view = std::make_unique<VoiceOnboardingView>(
        VoiceOnboardingView::Context{*controller, onboarding, main, defaults, [] {}});
    view->resize(760, 900);
    view->show();
    flushEvents();
    main.runUntilIdle();
    ASSERT_TRUE(trial());
    typing = QObject::connect(trial()->testEditor(), &QPlainTextEdit::textChanged, [this] { syncDesktopFromEditor(); });
  }
  void TearDown() override {
    QObject::disconnect(typing);
    view.reset();
    flushEvents();
    mirror.disconnect();
    controller->shutdown();
    controller.reset();
    std::filesystem::remove_all(folder);
  }

  VoiceOnboardingTrialStepView* trial() const {
    return view ? dynamic_cast<VoiceOnboardingTrialStepView*>(view->content()) : nullptr;
  }
  QString status() const { return trial()->status()->text(); }

  void syncEditorFromDesktop() {
    if (!trial()) return;
    const QString text = QString::fromStdString(desktop->text(editorField));
    if (trial()->testEditor()->toPlainText() != text) trial()->testEditor()->setPlainText(text);
  }
  void syncDesktopFromEditor() {
    const std::string text = trial()->testEditor()->toPlainText().toStdString();
    if (desktop->text(editorField) == text) return;
    desktop->setStoredAttribute(editorField, AccessibilityAttribute::value, AccessibilityValue(text));
    const auto end = static_cast<std::int64_t>(trial()->testEditor()->toPlainText().size());
    desktop->setStoredAttribute(editorField, AccessibilityAttribute::selectedTextRange, AccessibilityValue(AccessibilityRange{end, 0}));
  }

  // Starts a dictation, speaks, stops it and lets the recognizer answer `words`; records the
  // status line at each stage.
  void dictate(const std::string& words) {
    controller->toggleDictation();
    flushEvents();
    ASSERT_TRUE(controller->sessionState().is(C::listening)) << controller->detailMessage();
    listening = status();
    testing::enqueueSpeech(*audio, 1.0);
    audio->play();
    main.runUntilIdle();
    controller->toggleDictation();
    flushEvents();
    ASSERT_TRUE(controller->sessionState().is(C::processing)) << controller->detailMessage();
    processing = status();
    english->latestTask()->deliverFinal(words);
    for (int i = 0; i < 20000 && (controller->sessionState().is(C::processing) || controller->isBusy()); ++i) {
      if (main.runUntilIdle() == 0) main.advance(1ms);
    }
    flushEvents();
  }

  std::filesystem::path folder;
  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  SimulatedDesktop* desktop = nullptr;
  SimulatedAudioEngine* audio = nullptr;
  std::shared_ptr<SimulatedSpeechRecognizer> english;
  AccessibilityElement editorField;
  AccessibilityElement otherField;
  std::unique_ptr<VoiceAppModelController> controller;
  Connection mirror;
  QMetaObject::Connection typing;
  VoiceOnboardingModel onboarding;
  std::unique_ptr<VoiceOnboardingView> view;
  QString listening;
  QString processing;
};

TEST_F(TrialOverTheController, ADictationIntoTheTestEditorCompletesTheTrial) {
  EXPECT_FALSE(trial()->readinessCard()->isVisible()) << trial()->readinessTitle()->text().toStdString();
  EXPECT_TRUE(status().endsWith("Waiting for your voice"));
  EXPECT_FALSE(view->nextButton()->isEnabled());
  dictate(kSentence);
  ASSERT_TRUE(controller->sessionState().is(C::inserted)) << controller->detailMessage();
  EXPECT_EQ(trial()->testEditor()->toPlainText().toStdString(), kSentence);
  EXPECT_TRUE(listening.endsWith("Listening\u2026")) << listening.toStdString();
  EXPECT_TRUE(processing.endsWith("Processing\u2026")) << processing.toStdString();
  EXPECT_TRUE(status().endsWith("First voice input complete")) << status().toStdString();
  EXPECT_TRUE(onboarding.didCompleteFirstVoiceInput());
  EXPECT_TRUE(view->nextButton()->isEnabled());
  view->nextButton()->click();
  flushEvents();
  EXPECT_EQ(onboarding.step(), Step::ready);
}

// As on a real desktop: the test editor is a field of this program's own window, which the
// accessibility service never answers for. The window lends it to the insertion service, which
// writes at its cursor; exact undo takes the text out again.
TEST_F(TrialOverTheController, InTheWindowsOwnEditorTheTextArrivesAtTheCursorAndExactUndoTakesItOut) {
  mirror.disconnect();
  QObject::disconnect(typing);
  auto own = desktop->addWindow(desktop->addApplication(desktop->currentProcessIdentifier(), "com.kivvoice.app"));
  desktop->focus(desktop->addTextField(own, "", {0, 0}));
  QPlainTextEdit* editor = trial()->testEditor();
  editor->setPlainText("Notes:  end");
  QTextCursor caret = editor->textCursor();
  caret.setPosition(7);
  editor->setTextCursor(caret);
  view->activateWindow();
  QApplication::setActiveWindow(view.get());
  editor->setFocus();
  flushEvents();

  dictate(kSentence);
  ASSERT_TRUE(controller->sessionState().is(C::inserted)) << controller->detailMessage();
  EXPECT_EQ(editor->toPlainText().toStdString(), "Notes: " + kSentence + " end");
  EXPECT_TRUE(status().endsWith("First voice input complete")) << status().toStdString();
  EXPECT_TRUE(view->nextButton()->isEnabled());
  EXPECT_EQ(desktop->text(otherField), "");

  controller->model().undoLastInsertion();
  flushEvents();
  EXPECT_EQ(editor->toPlainText().toStdString(), "Notes:  end");
}

TEST_F(TrialOverTheController, TheSentenceTypedByHandDoesNotCompleteIt) {
  QTest::keyClicks(trial()->testEditor(), QString::fromStdString(kSentence));
  flushEvents();
  EXPECT_EQ(desktop->text(editorField), kSentence);
  EXPECT_TRUE(status().endsWith("Waiting for your voice"));
  EXPECT_FALSE(onboarding.didCompleteFirstVoiceInput());
  EXPECT_FALSE(view->nextButton()->isEnabled());
}

TEST_F(TrialOverTheController, AnInsertionIntoAnotherFieldDoesNotCompleteIt) {
  desktop->focus(otherField);
  dictate(kSentence);
  ASSERT_TRUE(controller->sessionState().is(C::inserted)) << controller->detailMessage();
  EXPECT_EQ(desktop->text(otherField), kSentence);
  EXPECT_TRUE(trial()->testEditor()->toPlainText().isEmpty());
  EXPECT_TRUE(status().endsWith("Waiting for your voice")) << status().toStdString();
  EXPECT_FALSE(onboarding.didCompleteFirstVoiceInput());
  EXPECT_FALSE(view->nextButton()->isEnabled());
}

}  // namespace
}  // namespace kiv

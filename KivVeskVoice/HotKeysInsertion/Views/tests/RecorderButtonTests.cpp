#include "KivVeskVoice/HotKeysInsertion/Views/RecorderButton.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <vector>

#include "KivVeskVoice/HotKeysInsertion/TISKeyboardLayoutTranslator.h"
#include "KivVeskVoice/HotKeysInsertion/Views/VoiceShortcutRecorder.h"
#include "platform/X11KeyTable.h"
#include "platform/sim/SimulatedKeyboardLayout.h"

namespace kiv {
namespace {

using M = VoiceShortcutModifiers;
using V = VoicePushToTalkShortcut::Validation;
namespace X = X11KeyTable;

// evdev codes of the keys the tests press.
constexpr std::uint32_t kEsc = 1, kBackspace = 14, kTab = 15, kK = 37, kLeftCtrl = 29, kA = 30, kLeftShift = 42,
                        kLeftAlt = 56, kSpace = 57, kRightCtrl = 97, kDelete = 111, kF13 = 183;

QApplication& application() {
  static int argc = 1;
  static char name[] = "recorder-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

struct Key {
  int qtKey;
  Qt::KeyboardModifiers qtModifiers;
  std::uint32_t evdev;
  std::uint32_t xState;  // the X modifier state before the event
};

class RecorderButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    other = new QLineEdit(&window);
    layout->addWidget(other);

    host.displayName = "Alt+Space";
    host.shortcut = VoicePushToTalkShortcut::legacyOptionSpace;
    host.onCommit = [this](VoicePushToTalkShortcut s) { commits.push_back(s); };
    host.onValidationError = [this](V v) { refusals.push_back(v); };
    host.onRecordingChanged = [this](bool r) { recordingChanges.push_back(r); };
    button = host.makeView(translator, &window);
    button->setAlertSound([this] { ++beeps; });
    layout->addWidget(button);

    // An application shortcut the recorder must not let fire while it records.
    auto* action = new QAction(&window);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    QObject::connect(action, &QAction::triggered, [this] { ++shortcutFired; });
    window.addAction(action);

    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
  }

  // Delivers a key as the X11 platform does: the shortcut override first, then the key event
  // with its native scan code and modifier state, to whichever widget has the focus.
  void send(QEvent::Type type, const Key& key, bool autoRepeat = false) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    if (type == QEvent::KeyPress && qt_sendShortcutOverrideEvent(target, 0, key.qtKey, key.qtModifiers, {}, autoRepeat))
      return;
    QKeyEvent event(type, key.qtKey, key.qtModifiers, key.evdev + 8, 0, key.xState, {}, autoRepeat);
    QApplication::sendEvent(target, &event);
  }
  void press(const Key& key, bool autoRepeat = false) { send(QEvent::KeyPress, key, autoRepeat); }
  void release(const Key& key) { send(QEvent::KeyRelease, key); }

  void startRecording() {
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isRecording());
    ASSERT_EQ(button->text(), "Press a shortcut…");
    ASSERT_EQ(button->accessibilityValue(), "Waiting for a shortcut");
  }

  // Widgets need the application before they are made.
  QApplication& app = application();
  // What the callbacks saw; declared before the window so it outlives the button.
  std::vector<VoicePushToTalkShortcut> commits;
  std::vector<V> refusals;
  std::vector<bool> recordingChanges;
  int beeps = 0;
  int shortcutFired = 0;
  SimulatedKeyboardLayout keyboard{SimulatedKeyboardLayout::Layout::us};
  TISKeyboardLayoutTranslator translator{keyboard};
  VoiceShortcutRecorder host;
  QWidget window;
  QLineEdit* other = nullptr;
  RecorderButton* button = nullptr;
};

TEST_F(RecorderButtonTest, ShowsTheHostsNameAndDescribesItself) {
  EXPECT_EQ(button->text(), "Alt+Space");
  EXPECT_EQ(button->accessibilityValue(), "Alt+Space");
  EXPECT_EQ(button->accessibleName(), "Record a new push-to-talk shortcut");
  EXPECT_EQ(button->accessibleDescription(), "Press Escape to cancel. Press Delete to restore Right Command.");
  EXPECT_FALSE(button->isRecording());
}

TEST_F(RecorderButtonTest, RightCtrlAloneCommitsTheDefault) {
  startRecording();
  press({Qt::Key_Control, Qt::NoModifier, kRightCtrl, 0});
  EXPECT_EQ(commits, std::vector{VoicePushToTalkShortcut::defaultShortcut});
  EXPECT_EQ(recordingChanges, (std::vector{true, false}));
  EXPECT_EQ(button->text(), "Right Command");
  EXPECT_EQ(button->accessibilityValue(), "Right Command");
  EXPECT_FALSE(button->hasFocus());
  EXPECT_TRUE(refusals.empty());
}

TEST_F(RecorderButtonTest, LeftCtrlAloneIsRefusedThenCtrlKCommitsWithoutFiringTheAppShortcut) {
  startRecording();
  press({Qt::Key_Control, Qt::NoModifier, kLeftCtrl, 0});
  EXPECT_EQ(refusals, std::vector{V::modifierKey});
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(button->text(), "Try another shortcut…");
  EXPECT_EQ(button->accessibilityValue(), "Try another shortcut…");
  EXPECT_TRUE(button->isRecording());

  press({Qt::Key_K, Qt::ControlModifier, kK, X::controlMask});
  EXPECT_EQ(commits, std::vector{VoicePushToTalkShortcut(40, M::command)});
  EXPECT_EQ(button->text(), "Ctrl+K");
  EXPECT_EQ(recordingChanges, (std::vector{true, false}));
  EXPECT_EQ(shortcutFired, 0);

  // Once recording is over the same keys reach the application's shortcut again.
  other->setFocus();
  press({Qt::Key_K, Qt::ControlModifier, kK, X::controlMask});
  EXPECT_EQ(shortcutFired, 1);
  EXPECT_EQ(commits.size(), 1u);
}

TEST_F(RecorderButtonTest, EscapeCancels) {
  startRecording();
  press({Qt::Key_Escape, Qt::NoModifier, kEsc, 0});
  EXPECT_TRUE(commits.empty());
  EXPECT_EQ(recordingChanges, (std::vector{true, false}));
  EXPECT_EQ(button->text(), "Alt+Space");
  EXPECT_FALSE(button->hasFocus());
}

TEST_F(RecorderButtonTest, DeleteAndForwardDeleteRestoreTheDefault) {
  for (Key key : {Key{Qt::Key_Backspace, Qt::NoModifier, kBackspace, 0}, Key{Qt::Key_Delete, Qt::NoModifier, kDelete, 0}}) {
    SCOPED_TRACE(key.evdev);
    commits.clear();
    startRecording();
    press(key);
    EXPECT_EQ(commits, std::vector{VoicePushToTalkShortcut::defaultShortcut});
    EXPECT_EQ(button->text(), "Right Command");
  }
  // With a modifier Delete is an ordinary shortcut.
  commits.clear();
  startRecording();
  press({Qt::Key_Backspace, Qt::ControlModifier, kBackspace, X::controlMask});
  EXPECT_EQ(commits, std::vector{VoicePushToTalkShortcut(51, M::command)});
  EXPECT_EQ(button->text(), "Ctrl+Backspace");
}

TEST_F(RecorderButtonTest, RefusedCapturesKeepRecording) {
  struct Case {
    const char* name;
    Key key;
    V expected;
  };
  const Case cases[] = {
      {"A alone", {Qt::Key_A, Qt::NoModifier, kA, 0}, V::modifierRequired},
      {"Tab alone, not moving the focus", {Qt::Key_Tab, Qt::NoModifier, kTab, 0}, V::modifierRequired},
      {"Alt-Shift-Space", {Qt::Key_Space, Qt::AltModifier | Qt::ShiftModifier, kSpace, X::mod1Mask | X::shiftMask},
       V::reservedForExactUndo},
      {"Shift alone", {Qt::Key_Shift, Qt::NoModifier, kLeftShift, 0}, V::modifierKey},
      {"Alt pressed while Shift is held", {Qt::Key_Alt, Qt::ShiftModifier, kLeftAlt, X::shiftMask}, V::modifierKey},
  };
  startRecording();
  int expectedBeeps = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    refusals.clear();
    press(c.key);
    EXPECT_EQ(refusals, std::vector{c.expected});
    EXPECT_EQ(beeps, ++expectedBeeps);
    EXPECT_TRUE(button->isRecording());
    EXPECT_TRUE(button->hasFocus());
  }
  EXPECT_TRUE(commits.empty());

  press({Qt::Key_F13, Qt::NoModifier, kF13, 0});
  EXPECT_EQ(commits, std::vector{VoicePushToTalkShortcut(105, M{})});
  EXPECT_EQ(button->text(), "F13");
}

TEST_F(RecorderButtonTest, RepeatsAndReleasesChangeNothing) {
  startRecording();
  press({Qt::Key_Control, Qt::NoModifier, kLeftCtrl, 0}, /*autoRepeat=*/true);
  press({Qt::Key_Control, Qt::NoModifier, kRightCtrl, 0}, /*autoRepeat=*/true);
  press({Qt::Key_K, Qt::ControlModifier, kK, X::controlMask}, /*autoRepeat=*/true);
  release({Qt::Key_Control, Qt::ControlModifier, kRightCtrl, X::controlMask});
  release({Qt::Key_K, Qt::NoModifier, kK, 0});
  EXPECT_TRUE(commits.empty());
  EXPECT_TRUE(refusals.empty());
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(recordingChanges, std::vector{true});
  EXPECT_EQ(button->text(), "Press a shortcut…");
}

TEST_F(RecorderButtonTest, LosingFocusEndsRecording) {
  startRecording();
  other->setFocus();
  EXPECT_FALSE(button->isRecording());
  EXPECT_EQ(recordingChanges, (std::vector{true, false}));
  EXPECT_EQ(button->text(), "Alt+Space");
  EXPECT_TRUE(commits.empty());

  // Keys now go to the other field, not to the recorder.
  press({Qt::Key_Control, Qt::NoModifier, kRightCtrl, 0});
  EXPECT_TRUE(commits.empty());
}

TEST_F(RecorderButtonTest, DisablingEndsRecording) {
  startRecording();
  host.isEnabled = false;
  host.updateView(*button);
  EXPECT_FALSE(button->isRecording());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(recordingChanges, (std::vector{true, false}));
  EXPECT_EQ(button->text(), "Alt+Space");

  // A disabled recorder does not start.
  button->beginRecording();
  EXPECT_FALSE(button->isRecording());
  EXPECT_EQ(recordingChanges.size(), 2u);
}

TEST_F(RecorderButtonTest, RemovalEndsRecording) {
  startRecording();
  VoiceShortcutRecorder::dismantleView(*button);
  EXPECT_EQ(recordingChanges, (std::vector{true, false}));

  startRecording();
  delete button;
  EXPECT_EQ(recordingChanges, (std::vector{true, false, true, false}));
}

TEST_F(RecorderButtonTest, HostUpdatesShowTheControllersNameUnlessRecording) {
  startRecording();
  host.displayName = "Super+F5";
  host.updateView(*button);
  EXPECT_EQ(button->text(), "Press a shortcut…");  // the recording keeps its prompt
  press({Qt::Key_Escape, Qt::NoModifier, kEsc, 0});
  EXPECT_EQ(button->text(), "Super+F5");
}

TEST(RecorderButtonWithoutWindowTest, DoesNotStartAndTellsTheHost) {
  application();
  SimulatedKeyboardLayout keyboard;
  TISKeyboardLayoutTranslator translator(keyboard);
  std::vector<bool> changes;
  VoiceShortcutRecorder host;
  host.displayName = "Right Command";
  host.onRecordingChanged = [&](bool r) { changes.push_back(r); };
  std::unique_ptr<RecorderButton> button(host.makeView(translator));
  button->beginRecording();  // never shown: nothing can take the keyboard
  EXPECT_FALSE(button->isRecording());
  EXPECT_EQ(changes, std::vector{false});
  EXPECT_EQ(button->text(), "Right Command");
}

}  // namespace
}  // namespace kiv

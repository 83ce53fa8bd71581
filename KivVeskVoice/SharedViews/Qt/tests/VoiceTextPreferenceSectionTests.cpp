// The text preference card offscreen: typing reaches the owner, the owner's answer is what the
// editor then holds, the example shows only for an empty text, and a locked editor takes
// neither focus nor input.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceTextPreferenceSection.h"
#include "common/TextUnits.h"

#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv {
namespace {

using testing::flushEvents;

// An owner that refuses a text above its limit and keeps the previous one, as the Conductor's
// rules do.
struct Owner {
  std::string value;
  std::vector<std::string> received;
  std::size_t limit = 5;
};

class TextPreferenceSection : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::offscreenApplication();
    section = std::make_unique<VoiceTextPreferenceSection>(
        VoiceTextPreferenceSectionValues{"Rules", "One rule per line.", "text.alignleft", "Advanced", "a => b",
                                         "Keep it short.", 5},
        VoiceColor::orange, [this](std::string text) {
          owner.received.push_back(text);
          if (scalarCount(text) <= owner.limit) owner.value = std::move(text);
          section->render(owner.value, locked);
        });
    section->resize(420, 260);
    section->render(owner.value, locked);
    section->show();
    section->activateWindow();
    flushEvents();
  }
  void TearDown() override {
    section.reset();
    flushEvents();
  }

  Owner owner;
  bool locked = false;
  std::unique_ptr<VoiceTextPreferenceSection> section;
};

TEST_F(TextPreferenceSection, TypingGoesToTheOwnerWhoseValueTheEditorShows) {
  EXPECT_TRUE(section->placeholder()->isVisible());
  EXPECT_EQ(section->counter()->text(), "0 / 5 scalars");
  EXPECT_EQ(section->counter()->accessibleName(), "0 of 5 Unicode scalars used");
  section->editor()->setFocus();
  QTest::keyClicks(section->editor(), "abcde");
  EXPECT_EQ(owner.value, "abcde");
  EXPECT_FALSE(section->placeholder()->isVisible());
  EXPECT_EQ(section->counter()->text(), "5 / 5 scalars");
  // The sixth character is refused by the owner: the editor puts its text back.
  QTest::keyClicks(section->editor(), "f");
  EXPECT_EQ(owner.received.back(), "abcdef");
  EXPECT_EQ(section->editor()->toPlainText(), "abcde");
  EXPECT_EQ(section->counter()->text(), "5 / 5 scalars");
  // Spaces are text: the example stays hidden.
  section->editor()->selectAll();
  QTest::keyClick(section->editor(), Qt::Key_Space);
  EXPECT_EQ(owner.value, " ");
  EXPECT_FALSE(section->placeholder()->isVisible());
  QTest::keyClick(section->editor(), Qt::Key_Backspace);
  EXPECT_EQ(owner.value, "");
  EXPECT_TRUE(section->placeholder()->isVisible());
}

TEST_F(TextPreferenceSection, TheExampleNeitherTakesClicksNorIsRead) {
  EXPECT_TRUE(section->placeholder()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(section->editor()->accessibleName(), "Rules");
  EXPECT_EQ(section->editor()->accessibleDescription(), "One rule per line.");
  QTest::mouseClick(section->placeholder(), Qt::LeftButton);
  flushEvents();
  EXPECT_TRUE(section->editor()->hasFocus());
}

TEST_F(TextPreferenceSection, ALockedEditorTakesNoFocusAndKeepsItsCount) {
  owner.value = "abc";
  locked = true;
  section->render(owner.value, locked);
  QTest::mouseClick(section->editor()->viewport(), Qt::LeftButton);
  section->editor()->setFocus();
  flushEvents();
  EXPECT_FALSE(section->editor()->hasFocus());
  QTest::keyClicks(section->editor(), "x");
  EXPECT_TRUE(owner.received.empty());
  EXPECT_EQ(section->editor()->toPlainText(), "abc");
  EXPECT_EQ(section->counter()->text(), "3 / 5 scalars");
  // Unlocked again, it takes focus.
  locked = false;
  section->render(owner.value, locked);
  section->editor()->setFocus();
  flushEvents();
  EXPECT_TRUE(section->editor()->hasFocus());
}

}  // namespace
}  // namespace kiv

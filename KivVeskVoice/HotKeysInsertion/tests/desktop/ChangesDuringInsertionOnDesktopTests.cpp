// A field that changes while an insertion is under way, on a real Qt window. The change is made
// just before one of the insertion's reads of the focused element (each re-check begins with
// one), so the re-checks from there on must see it, however much the accessibility client
// reused of what it read before.
#include "KivVeskVoice/HotKeysInsertion/tests/desktop/DesktopInsertionFixture.h"

#include "testsupport/ForwardingAccessibilityClient.h"

namespace kiv::testing {
namespace {

// Runs the change once, just before the n-th read of the focused element after `arm`.
class ChangeBeforeFocusRead final : public ForwardingAccessibilityClient {
 public:
  using ForwardingAccessibilityClient::ForwardingAccessibilityClient;

  void arm(int focusRead, std::function<void()> change) {
    remaining_ = focusRead;
    change_ = std::move(change);
  }
  bool changed() const { return remaining_ == 0; }

 protected:
  void around(std::string_view call, std::string_view attribute, const std::function<void()>& forward) override {
    if (call == "copyAttribute" && attribute == AccessibilityAttribute::focusedUIElement && remaining_ > 0 &&
        --remaining_ == 0) {
      change_();
    }
    forward();
  }

 private:
  int remaining_ = 0;
  std::function<void()> change_;
};

enum class Change { password, disabled, selectionMoved };

struct ChangeCase {
  std::string name;
  // 1: the re-check in insert; 2 and 3: the two before the write; 4: the last check before
  // it; 5: the proof after it.
  int focusRead;
  Change change;
  std::string result;
  // The field's text afterwards.
  std::string text;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ChangesDuringInsertion : public DesktopInsertionTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangesDuringInsertion, AreSeenByTheNextReCheck) {
  const ChangeCase& c = GetParam();
  startDesktop();
  ChangeBeforeFocusRead changing(*accessibility);
  service = std::make_unique<TextInsertionService>(TextInsertionService::Environment{
      changing, *workspace, *secureInput, *posting, executor, *pasteboard, *keyEvents, *layout, {}});
  window->setText("lineEdit", "one two");
  focusField("lineEdit");
  window->select("lineEdit", 4, 3);
  auto snapshot = service->captureFocusedTarget();
  ASSERT_EQ(describe(snapshot), "direct");

  changing.arm(c.focusRead, [&] {
    switch (c.change) {
      case Change::password:
        window->setPasswordEcho("lineEdit", true);
        break;
      case Change::disabled:
        window->setEnabled("lineEdit", false);
        break;
      case Change::selectionMoved:
        window->select("lineEdit", 0, 3);
        break;
    }
  });
  EXPECT_EQ(describe(insert("three", *snapshot)), c.result);
  EXPECT_TRUE(changing.changed());
  EXPECT_EQ(window->state("lineEdit").text, c.text);
  EXPECT_FALSE(service->canUndoLastInsertion());
}

INSTANTIATE_TEST_SUITE_P(
    QtLineEdit, ChangesDuringInsertion,
    ::testing::Values(ChangeCase{"PasswordBeforeFirstReCheck", 1, Change::password, "secure", "one two"},
                      ChangeCase{"PasswordBeforeSecondReCheck", 2, Change::password, "secure", "one two"},
                      ChangeCase{"PasswordBeforeThirdReCheck", 3, Change::password, "secure", "one two"},
                      ChangeCase{"PasswordBeforeTheProof", 5, Change::password, "(false, false)", "one three"},
                      ChangeCase{"DisabledBeforeFirstReCheck", 1, Change::disabled, "changed", "one two"},
                      ChangeCase{"DisabledBeforeThirdReCheck", 3, Change::disabled, "changed", "one two"},
                      ChangeCase{"SelectionMovedBeforeSecondReCheck", 2, Change::selectionMoved, "changed", "one two"},
                      ChangeCase{"SelectionMovedBeforeTheLastCheck", 4, Change::selectionMoved, "changed", "one two"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kiv::testing

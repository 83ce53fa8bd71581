#include "KivVeskVoice/HotKeysInsertion/tests/TextInsertionServiceFixture.h"

#include "platform/EventModifierFlags.h"

#include <functional>

namespace kiv::testing {
namespace {

using namespace std::chrono_literals;
using Transaction = CompatibilityPasteboardTransaction;
using Item = SimulatedPasteboard::Item;
using KeyEvent = KeyEventPoster::KeyEvent;
using Layout = SimulatedKeyboardLayout::Layout;
constexpr auto command = EventModifierFlags::command;

PasteboardData bytes(std::string_view text) { return PasteboardData(text.begin(), text.end()); }

// A paste-only field of the editor has focus; the user's clipboard holds text and an image.
// The target application reads the pasteboard when V goes down with Command held.
class PasteTest : public TextInsertionServiceTest {
 protected:
  PasteTest() {
    pasteField = addPasteOnlyField(window, "abc", {3, 0});
    desktop.focus(pasteField);
    pasteboard.setContents(userContents);
    keyEvents.onPost = [this](const KeyEvent& event) {
      if (event.keyDown && event.virtualKeyCode != 55 && (event.flags & command)) pasted.push_back(pasteboard.string());
    };
  }

  Snapshot capturePaste() {
    auto snapshot = capture();
    EXPECT_EQ(describe(snapshot.strategy), "paste");
    return snapshot;
  }

  // The key events posted, as (code, down, flags) relative to `start`.
  std::vector<std::pair<KeyEvent, Executor::Duration>> eventsSince(Executor::TimePoint start) const {
    std::vector<std::pair<KeyEvent, Executor::Duration>> out;
    for (const auto& posted : keyEvents.posted()) out.emplace_back(posted.event, posted.at - start);
    return out;
  }

  const std::vector<Item> userContents{{{"text/plain;charset=utf-8", bytes("user's copy")},
                                        {"text/html", bytes("<i>user's copy</i>")}},
                                       {{"image/png", bytes("\x89PNG image")}}};
  AccessibilityElement pasteField;
  std::vector<std::optional<std::string>> pasted;
};

TEST_F(PasteTest, KeySequenceFollowsTheLayoutAndTheFixedDelays) {
  struct Case {
    Layout layout;
    std::uint16_t vKey;
  };
  // Dvorak types "v" with the key that is "." on a US keyboard; without any layout, 9.
  const Case cases[] = {{Layout::us, 9}, {Layout::usDvorak, 47}, {Layout::none, 9}};
  for (const Case& c : cases) {
    keyboardLayout.select(c.layout);
    service.finishOutstandingCompatibilityPaste();
    auto snapshot = capturePaste();
    const auto start = executor.now();
    const std::size_t before = keyEvents.posted().size();
    pasted.clear();
    EXPECT_EQ(describe(insert("dictated", snapshot)), "(false, false)");
    EXPECT_TRUE(snapshot.permit->wasConsumed());
    EXPECT_EQ(pasted, (std::vector<std::optional<std::string>>{"dictated"}));
    const std::vector<std::pair<KeyEvent, Executor::Duration>> expected{
        {{55, true, command}, 80ms},
        {{c.vKey, true, command}, 92ms},
        {{c.vKey, false, command}, 117ms},
        {{55, false, 0}, 129ms},
    };
    auto events = eventsSince(start);
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(events, expected) << static_cast<int>(c.layout);
    EXPECT_FALSE(service.canUndoLastInsertion());
  }
}

// Where the platform's clipboard write is confirmed by the display server and its keys arrive in
// order, the paste has no fixed waits: the keys go out on the next turn, in the same order, and a
// copy that got there first still stops the paste.
TEST_F(PasteTest, WithoutFixedWaitsTheKeysGoOutAtOnceAndAnEarlierCopyStillStopsThem) {
  auto environment = SimulatedInsertionPlatform::environment();
  environment.pasteTiming = {.writeSettle = 0ms, .afterModifierDown = 0ms, .afterKeyDown = 0ms, .afterKeyUp = 0ms};
  TextInsertionService immediate(std::move(environment));
  auto run = [&](const Snapshot& snapshot) {
    std::optional<std::string> outcome;
    immediate.insert("dictated", snapshot, [&](auto result) { outcome = describe(result); });
    executor.runUntilIdle();
    return outcome;
  };

  auto snapshot = immediate.captureFocusedTarget();
  ASSERT_TRUE(snapshot);
  const auto start = executor.now();
  EXPECT_EQ(run(*snapshot), "(false, false)");
  const std::vector<std::pair<KeyEvent, Executor::Duration>> keys{
      {{55, true, command}, 0ms}, {{9, true, command}, 0ms}, {{9, false, command}, 0ms}, {{55, false, 0}, 0ms}};
  EXPECT_EQ(eventsSince(start), keys);
  EXPECT_EQ(pasted, (std::vector<std::optional<std::string>>{"dictated"}));
  executor.advance(1200ms);
  EXPECT_EQ(pasteboard.string(), "user's copy");

  auto second = immediate.captureFocusedTarget();
  ASSERT_TRUE(second);
  const std::size_t before = keyEvents.posted().size();
  pasteboard.scheduleWriter(executor, 0ms, {SimulatedPasteboard::stringItem("copied meanwhile")});
  EXPECT_EQ(run(*second), "clipboardWriteFailed");
  EXPECT_EQ(keyEvents.posted().size(), before);
  EXPECT_FALSE(second->permit->wasConsumed());
  EXPECT_EQ(pasteboard.string(), "copied meanwhile");
}

// A terminal takes Ctrl+V as the byte 0x16: each kind gets the keystroke it pastes with, and
// the xterm family reads the selection, which is put back like the clipboard.
TEST_F(PasteTest, TerminalsGetTheirOwnPasteKeystroke) {
  constexpr auto shift = EventModifierFlags::shift;
  struct Case {
    std::optional<std::string> windowClass;
    std::vector<std::pair<KeyEvent, Executor::Duration>> keys;
    // What the window reads when its paste key goes down, and from where.
    bool readsSelection;
  };
  const std::vector<std::pair<KeyEvent, Executor::Duration>> commandV{
      {{55, true, command}, 80ms}, {{9, true, command}, 92ms}, {{9, false, command}, 117ms}, {{55, false, 0}, 129ms}};
  const std::vector<std::pair<KeyEvent, Executor::Duration>> commandShiftV{
      {{55, true, command}, 80ms},          {{56, true, command | shift}, 92ms},
      {{9, true, command | shift}, 104ms},  {{9, false, command | shift}, 129ms},
      {{56, false, command}, 141ms},        {{55, false, 0}, 153ms}};
  const std::vector<std::pair<KeyEvent, Executor::Duration>> shiftInsert{
      {{56, true, shift}, 80ms}, {{114, true, shift}, 92ms}, {{114, false, shift}, 117ms}, {{56, false, 0}, 129ms}};
  const Case cases[] = {
      {"XTerm", shiftInsert, true},          {"URxvt", shiftInsert, true},
      {"Gnome-terminal", commandShiftV, false}, {"konsole", commandShiftV, false},
      {"Xfce4-terminal", commandShiftV, false}, {"Gedit", commandV, false},
      {std::nullopt, commandV, false},
  };
  for (const Case& c : cases) {
    const std::string name = c.windowClass.value_or("no class");
    RunningApplication front{editorProcess, std::nullopt};
    front.windowClass = c.windowClass;
    desktop.addRunningApplication(front);
    desktop.setFrontmostApplication(front);
    pasteboard.setContents(userContents);
    selection.setString("user's selection");
    std::optional<std::string> read;
    keyEvents.onPost = [&](const KeyEvent& event) {
      if (!event.keyDown || (event.virtualKeyCode != 9 && event.virtualKeyCode != 114)) return;
      read = c.readsSelection ? selection.string() : pasteboard.string();
    };
    auto snapshot = capturePaste();
    const auto start = executor.now();
    const std::size_t before = keyEvents.posted().size();
    EXPECT_EQ(describe(insert("dictated", snapshot)), "(false, false)") << name;
    auto events = eventsSince(start);
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(events, c.keys) << name;
    EXPECT_EQ(read, "dictated") << name;
    // The selection is written only for a terminal that pastes it.
    EXPECT_EQ(selection.string(), c.readsSelection ? "dictated" : "user's selection") << name;

    executor.advance(1200ms);
    EXPECT_EQ(pasteboard.string(), "user's copy") << name;
    EXPECT_EQ(pasteboard.contents().size(), 2u) << name;
    EXPECT_EQ(selection.string(), "user's selection") << name;
    EXPECT_FALSE(service.hasOutstandingCompatibilityPaste()) << name;
  }
}

TEST_F(PasteTest, ASelectionMadeDuringTheWaitStopsATerminalPasteAndStaysTheUsers) {
  RunningApplication xterm{editorProcess, std::nullopt};
  xterm.windowClass = "XTerm";
  desktop.addRunningApplication(xterm);
  desktop.setFrontmostApplication(xterm);
  selection.setContents({});
  auto snapshot = capturePaste();
  selection.scheduleWriter(executor, 40ms, {SimulatedPasteboard::stringItem("selected meanwhile")});
  EXPECT_EQ(describe(insert("dictated", snapshot)), "clipboardWriteFailed");
  EXPECT_FALSE(snapshot.permit->wasConsumed());
  EXPECT_TRUE(keyEvents.posted().empty());
  EXPECT_EQ(selection.string(), "selected meanwhile");
  EXPECT_EQ(pasteboard.string(), "user's copy");
}

TEST_F(PasteTest, AnXTermGetsNoPasteWhereTheDesktopHasNoSelection) {
  auto environment = SimulatedInsertionPlatform::environment();
  environment.selection = nullptr;
  TextInsertionService withoutSelection(std::move(environment));
  RunningApplication xterm{editorProcess, std::nullopt};
  xterm.windowClass = "XTerm";
  desktop.addRunningApplication(xterm);
  desktop.setFrontmostApplication(xterm);
  auto snapshot = withoutSelection.captureFocusedTarget();
  ASSERT_TRUE(snapshot);
  std::optional<std::string> outcome;
  withoutSelection.insert("dictated", *snapshot, [&](auto result) { outcome = describe(result); });
  executor.advance(1s);
  EXPECT_EQ(outcome, "unsupported");
  EXPECT_FALSE(snapshot->permit->wasConsumed());
  EXPECT_TRUE(keyEvents.posted().empty());
  EXPECT_EQ(pasteboard.string(), "user's copy");
}

TEST_F(PasteTest, TheUsersPasteboardComesBackAfterOnePointTwoSeconds) {
  ASSERT_EQ(describe(insert("dictated", capturePaste())), "(false, false)");
  EXPECT_TRUE(service.hasOutstandingCompatibilityPaste());
  executor.advance(1199ms);
  EXPECT_EQ(pasteboard.string(), "dictated");
  executor.advance(1ms);
  EXPECT_EQ(pasteboard.contents().size(), 2u);
  EXPECT_EQ(pasteboard.string(), "user's copy");
  EXPECT_EQ(pasteboard.string("text/html"), "<i>user's copy</i>");
  EXPECT_EQ(pasteboard.contents()[1][0].data, bytes("\x89PNG image"));
  EXPECT_FALSE(service.hasOutstandingCompatibilityPaste());
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(PasteTest, ACopyMadeAfterThePasteIsNeverOverwritten) {
  ASSERT_EQ(describe(insert("dictated", capturePaste())), "(false, false)");
  pasteboard.scheduleWriter(executor, 500ms, {SimulatedPasteboard::stringItem("copied meanwhile")});
  executor.advance(2s);
  EXPECT_EQ(pasteboard.string(), "copied meanwhile");
  EXPECT_FALSE(service.hasOutstandingCompatibilityPaste());
}

TEST_F(PasteTest, AnEmptyPasteboardIsRestoredByClearingIt) {
  pasteboard.setContents({});
  ASSERT_EQ(describe(insert("dictated", capturePaste())), "(false, false)");
  EXPECT_EQ(pasteboard.string(), "dictated");
  executor.advance(1200ms);
  EXPECT_TRUE(pasteboard.contents().empty());
}

TEST_F(PasteTest, ASecondPasteWaitsUntilTheFirstIsFinished) {
  ASSERT_EQ(describe(insert("first", capturePaste())), "(false, false)");
  auto second = capturePaste();
  EXPECT_EQ(describe(insert("second", second)), "clipboardWriteFailed");
  EXPECT_FALSE(second.permit->wasConsumed());
  EXPECT_EQ(keyEvents.posted().size(), 4u);

  // Finished explicitly, the first paste no longer stands in the way.
  service.finishOutstandingCompatibilityPaste();
  EXPECT_EQ(pasteboard.string(), "user's copy");
  EXPECT_EQ(describe(insert("second", second)), "(false, false)");
  EXPECT_EQ(pasted.back(), "second");
  executor.advance(1200ms);
  EXPECT_EQ(pasteboard.string(), "user's copy");
}

TEST_F(PasteTest, AnotherInsertDuringThePasteWaitIsRefusedAndTheUsersContentsSurvive) {
  auto first = capturePaste();
  std::optional<std::string> firstOutcome;
  service.insert("first", first, [&](auto result) { firstOutcome = describe(result); });
  executor.advance(40ms);
  // Taken now, the second paste would save the first one's text as the user's contents.
  EXPECT_EQ(describe(insert("second", capturePaste())), "clipboardWriteFailed");
  executor.advance(200ms);
  EXPECT_EQ(firstOutcome, "(false, false)");
  executor.advance(2s);
  EXPECT_EQ(pasteboard.string(), "user's copy");
}

TEST_F(PasteTest, FinishingWithAnIdentifierTouchesOnlyThatPaste) {
  ASSERT_EQ(describe(insert("dictated", capturePaste())), "(false, false)");
  const std::size_t pending = executor.pendingCount();
  service.finishOutstandingCompatibilityPaste(Uuid::random());
  EXPECT_TRUE(service.hasOutstandingCompatibilityPaste());
  EXPECT_EQ(pasteboard.string(), "dictated");
  EXPECT_EQ(executor.pendingCount(), pending) << "the restoration is still pending";
  executor.advance(1200ms);
  EXPECT_EQ(pasteboard.string(), "user's copy");

  // Without an identifier: restored at once, and the pending restoration is cancelled.
  ASSERT_EQ(describe(insert("dictated", capturePaste())), "(false, false)");
  service.finishOutstandingCompatibilityPaste();
  EXPECT_EQ(pasteboard.string(), "user's copy");
  EXPECT_FALSE(service.hasOutstandingCompatibilityPaste());
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(PasteTest, AWriterDuringTheWaitFailsThePasteAndNothingIsRestored) {
  auto snapshot = capturePaste();
  pasteboard.scheduleWriter(executor, 40ms, {SimulatedPasteboard::stringItem("copied meanwhile")});
  EXPECT_EQ(describe(insert("dictated", snapshot)), "clipboardWriteFailed");
  EXPECT_TRUE(keyEvents.posted().empty());
  EXPECT_FALSE(snapshot.permit->wasConsumed());
  executor.advance(2s);
  EXPECT_EQ(pasteboard.string(), "copied meanwhile");
  EXPECT_EQ(pasteboard.contents().size(), 1u);
}

TEST_F(PasteTest, OversizedOrUnreadablePasteboardsAreLeftUntouched) {
  const std::int64_t mebibytes64 = 64 * 1024 * 1024;
  auto itemsOf = [](int items, int typesEach, std::size_t bytesEach) {
    std::vector<Item> out(static_cast<std::size_t>(items));
    for (auto& item : out) {
      for (int t = 0; t < typesEach; ++t) item.push_back({"type." + std::to_string(t), PasteboardData(bytesEach, 'x')});
    }
    return out;
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string expected;
  };
  const Case cases[] = {
      {"128 items", [&] { pasteboard.setContents(itemsOf(128, 1, 1)); }, "(false, false)"},
      {"129 items", [&] { pasteboard.setContents(itemsOf(129, 1, 1)); }, "clipboardWriteFailed"},
      {"1024 representations", [&] { pasteboard.setContents(itemsOf(128, 8, 1)); }, "(false, false)"},
      {"1025 representations",
       [&] {
         auto items = itemsOf(128, 8, 1);
         items.back().push_back({"one.more", bytes("x")});
         pasteboard.setContents(std::move(items));
       },
       "clipboardWriteFailed"},
      {"64 MiB", [&] { pasteboard.setContents(itemsOf(2, 1, mebibytes64 / 2)); }, "(false, false)"},
      {"64 MiB and one byte",
       [&] {
         auto items = itemsOf(2, 1, mebibytes64 / 2);
         items.push_back({{"one.more", bytes("x")}});
         pasteboard.setContents(std::move(items));
       },
       "clipboardWriteFailed"},
      {"unreadable representation",
       [&] { pasteboard.setContents({{{"image/png", std::nullopt}}}); }, "clipboardWriteFailed"},
      {"a copy while it is saved",
       [&] { pasteboard.afterItemsRead = [&] { pasteboard.setString("copied meanwhile"); }; }, "clipboardWriteFailed"},
  };
  for (const Case& c : cases) {
    service.finishOutstandingCompatibilityPaste();
    pasteboard.afterItemsRead = nullptr;
    pasteboard.setString("user's copy");
    c.arrange();
    auto snapshot = capturePaste();
    const auto changeCount = pasteboard.changeCount();
    const auto writes = pasteboard.writeCount();
    const auto posted = keyEvents.posted().size();
    EXPECT_EQ(describe(insert("dictated", snapshot)), c.expected) << c.name;
    pasteboard.afterItemsRead = nullptr;
    if (c.expected == "clipboardWriteFailed") {
      EXPECT_EQ(pasteboard.writeCount(), writes) << c.name;
      EXPECT_EQ(keyEvents.posted().size(), posted) << c.name;
      EXPECT_FALSE(snapshot.permit->wasConsumed()) << c.name;
      if (std::string_view(c.name) != "a copy while it is saved") {
        EXPECT_EQ(pasteboard.changeCount(), changeCount) << c.name;
      }
    } else {
      EXPECT_EQ(pasted.back(), "dictated") << c.name;
    }
  }
}

TEST_F(PasteTest, RefusedWritesFailWithTheUsersContentsBack) {
  for (auto outcome : {SimulatedPasteboard::WriteOutcome::refused, SimulatedPasteboard::WriteOutcome::refusedAfterWriting}) {
    pasteboard.setWriteOutcome(outcome, 1);
    auto snapshot = capturePaste();
    EXPECT_EQ(describe(insert("dictated", snapshot)), "clipboardWriteFailed");
    EXPECT_EQ(pasteboard.string(), "user's copy");
    EXPECT_EQ(pasteboard.contents().size(), 2u);
    EXPECT_TRUE(keyEvents.posted().empty());
    EXPECT_FALSE(snapshot.permit->wasConsumed());
  }
}

TEST_F(PasteTest, EventsThatCannotBeCreatedStopThePasteBeforeAnythingIsWritten) {
  for (int failing = 0; failing < 4; ++failing) {
    keyEvents.failCreation(keyEvents.creations() + failing);
    auto snapshot = capturePaste();
    EXPECT_EQ(describe(insert("dictated", snapshot)), "create compatibility paste event -1") << failing;
    EXPECT_EQ(pasteboard.writeCount(), 0) << failing;
    EXPECT_FALSE(snapshot.permit->wasConsumed()) << failing;
  }
  EXPECT_TRUE(keyEvents.posted().empty());
}

TEST_F(PasteTest, TargetChangesBeforeTheKeysFailTheInsertion) {
  auto other = addPasteOnlyField(window, "xyz", {0, 0});
  auto viewerField = desktop.addTextField(desktop.addWindow(desktop.addApplication(viewerProcess)), "v", {0, 0});
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string expected;
    bool written;  // the text was on the pasteboard before the change was found
  };
  const Case cases[] = {
      {"focus moved while the pasteboard was saved",
       [&] { pasteboard.afterItemsRead = [&] { desktop.focus(other); }; }, "changed", false},
      {"events may no longer be posted while it was saved",
       [&] { pasteboard.afterItemsRead = [&] { posting.setAllowed(false); }; }, "permissionRequired", false},
      {"focus moved during the wait",
       [&] { executor.postAfter(40ms, [&] { desktop.focus(other); }); }, "changed", true},
      {"another application in front during the wait",
       [&] { executor.postAfter(40ms, [&] { desktop.focus(viewerField); }); }, "changed", true},
      {"secure input during the wait",
       [&] { executor.postAfter(40ms, [&] { secureInput.setEnabled(true); }); }, "secure", true},
  };
  for (const Case& c : cases) {
    desktop.focus(pasteField);
    posting.setAllowed(true);
    secureInput.setEnabled(false);
    auto snapshot = capturePaste();
    c.arrange();
    const auto writes = pasteboard.writeCount();
    EXPECT_EQ(describe(insert("dictated", snapshot)), c.expected) << c.name;
    pasteboard.afterItemsRead = nullptr;
    EXPECT_EQ(pasteboard.writeCount() > writes, c.written) << c.name;
    EXPECT_EQ(pasteboard.string(), "user's copy") << c.name;
    EXPECT_TRUE(keyEvents.posted().empty()) << c.name;
    EXPECT_FALSE(snapshot.permit->wasConsumed()) << c.name;
    EXPECT_FALSE(service.hasOutstandingCompatibilityPaste()) << c.name;
  }
}

TEST_F(PasteTest, TheFrontmostApplicationIsPinnedByThePreflightAlone) {
  // An application that exposes no focused element at all.
  auto viewer = desktop.addApplication(viewerProcess, "com.example.viewer");
  desktop.addWindow(viewer);
  for (bool frontmost : {true, false}) {
    desktop.focus(frontmost ? std::nullopt : std::optional(pasteField));
    if (frontmost) desktop.setFrontmostApplication(RunningApplication{viewerProcess, "com.example.viewer"});
    auto snapshot = capture();
    ASSERT_EQ(describe(snapshot.strategy), frontmost ? "frontmostPaste" : "paste");
    desktop.resetCounters();
    const int queries = posting.queryCount();
    EXPECT_EQ(describe(insert("dictated", snapshot)), "(false, false)");
    EXPECT_EQ(posting.queryCount() - queries, 3) << "one preflight per check";
    EXPECT_EQ(desktop.readCount() == 0, frontmost) << "no element is re-validated";
    service.finishOutstandingCompatibilityPaste();
  }
}

TEST_F(PasteTest, AWindowWithoutAProcessIsPinnedByItsWindow) {
  desktop.focus(std::nullopt);
  desktop.setFrontmostApplication(windowWithoutProcess(7));
  struct Case {
    const char* name;
    std::optional<RunningApplication> frontAtInsertion;
    std::string expected;
  };
  const Case cases[] = {
      {"same window", windowWithoutProcess(7), "(false, false)"},
      {"another window without a process", windowWithoutProcess(8), "changed"},
      {"nothing in front", std::nullopt, "changed"},
  };
  for (const Case& c : cases) {
    desktop.setFrontmostApplication(windowWithoutProcess(7));
    auto snapshot = capture();
    ASSERT_EQ(describe(snapshot.strategy), "frontmostPaste") << c.name;
    desktop.setFrontmostApplication(c.frontAtInsertion);
    const auto posted = keyEvents.posted().size();
    EXPECT_EQ(describe(insert("dictated", snapshot)), c.expected) << c.name;
    EXPECT_EQ(keyEvents.posted().size() > posted, c.expected == "(false, false)") << c.name;
    service.finishOutstandingCompatibilityPaste();
  }
}

TEST_F(PasteTest, CopyFinishesAPendingPasteFirstAndDropsTheUndoRecord) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case refused[] = {{"empty", "", "invalidText"}, {"100001 units", std::string(100001, 'a'), "textTooLarge"}};
  for (const Case& c : refused) {
    EXPECT_EQ(describe(service.copyToClipboard(c.text)), c.expected) << c.name;
    EXPECT_EQ(pasteboard.string(), "user's copy") << c.name;
  }

  ASSERT_EQ(describe(insert("dictated", capturePaste())), "(false, false)");
  const int prepares = pasteboard.prepareCount();
  ASSERT_EQ(describe(service.copyToClipboard(std::string(100000, 'c'))), "ok");
  EXPECT_EQ(pasteboard.prepareCount() - prepares, 2) << "restored first, then copied";
  EXPECT_EQ(pasteboard.string(), std::string(100000, 'c'));
  EXPECT_FALSE(pasteboard.lastPrepareWasCurrentHostOnly());
  EXPECT_FALSE(service.hasOutstandingCompatibilityPaste());
  executor.advance(2s);
  EXPECT_EQ(pasteboard.string(), std::string(100000, 'c'));

  // A direct insertion's undo record does not survive a copy.
  desktop.focus(field);
  ASSERT_EQ(describe(insert("there", capture())), "(true, true)");
  ASSERT_EQ(describe(service.copyToClipboard("copied")), "ok");
  EXPECT_FALSE(service.canUndoLastInsertion());

  pasteboard.setWriteOutcome(SimulatedPasteboard::WriteOutcome::refused);
  EXPECT_EQ(describe(service.copyToClipboard("copied")), "clipboardWriteFailed");
}

TEST_F(PasteTest, DiscardingUndoFinishesAPendingPaste) {
  ASSERT_EQ(describe(insert("dictated", capturePaste())), "(false, false)");
  service.discardUndo();
  EXPECT_EQ(pasteboard.string(), "user's copy");
  EXPECT_FALSE(service.hasOutstandingCompatibilityPaste());
}

TEST_F(PasteTest, DiscardingUndoBeforeThePasteKeysPutsTheUsersContentsBackAndSendsNoKeys) {
  // The program ends (its shut-down discards the undo) while the paste waits to send its keys.
  for (const char* windowClass : {"gedit", "XTerm"}) {
    RunningApplication front{editorProcess, std::nullopt};
    front.windowClass = windowClass;
    desktop.addRunningApplication(front);
    desktop.setFrontmostApplication(front);
    selection.setString("user's selection");
    auto snapshot = capturePaste();
    std::optional<std::string> outcome;
    service.insert("dictated", snapshot, [&](auto result) { outcome = describe(result); });
    executor.advance(40ms);
    ASSERT_EQ(pasteboard.string(), "dictated") << windowClass;
    service.discardUndo();
    EXPECT_EQ(pasteboard.string(), "user's copy") << windowClass;
    EXPECT_EQ(selection.string(), "user's selection") << windowClass;
    executor.advance(2s);
    EXPECT_EQ(outcome, "clipboardWriteFailed") << windowClass;
    EXPECT_TRUE(keyEvents.posted().empty()) << windowClass;
    EXPECT_EQ(pasteboard.string(), "user's copy") << windowClass;
  }
}

TEST(TextInsertionServicePasteLifetime, AServiceGoneBeforeItsRestorationLeavesThePasteboardAlone) {
  SimulatedInsertionPlatform platform;
  auto& [desktop, secureInput, posting, executor, pasteboard, selection, keyEvents, layout] = platform;
  auto app = desktop.addApplication(editorProcess, "com.example.editor");
  auto field = desktop.addTextField(desktop.addWindow(app), "abc", {3, 0});
  desktop.setSettable(field, AccessibilityAttribute::selectedText, false);
  desktop.focus(field);
  pasteboard.setString("user's copy");
  auto service = std::make_unique<TextInsertionService>(platform.environment());
  auto snapshot = service->captureFocusedTarget();
  ASSERT_TRUE(snapshot);
  bool done = false;
  service->insert("dictated", *snapshot, [&](auto) { done = true; });
  executor.advance(200ms);
  ASSERT_TRUE(done);
  service.reset();
  executor.advance(2s);
  EXPECT_EQ(pasteboard.string(), "dictated");
}

}  // namespace
}  // namespace kiv::testing

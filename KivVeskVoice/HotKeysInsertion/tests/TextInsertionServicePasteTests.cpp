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

  // The editor's window in front, with the class its window says.
  void putInFront(std::optional<std::string> windowClass) {
    RunningApplication front{editorProcess, std::nullopt};
    front.windowClass = std::move(windowClass);
    desktop.addRunningApplication(front);
    desktop.setFrontmostApplication(front);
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

// The first key follows the confirmed write at once, and nothing asks the target anything in
// between: our clipboard is served by the loop the accessibility calls would block, while a
// target that fetches new contents as soon as it sees them would be waiting for us.
TEST_F(PasteTest, KeySequenceFollowsTheLayoutAndStartsRightAfterTheConfirmedWrite) {
  int callsAfterWrite = 0;
  // Whether accessibility is on is the desktop's answer, not the target's.
  desktop.onCall = [&](const SimulatedDesktop::Call& call) {
    if (call.kind != SimulatedDesktop::CallKind::trust && pasteboard.string() == "dictated" && pasted.empty()) {
      ++callsAfterWrite;
    }
  };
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
        {{55, true, command}, 0ms},
        {{c.vKey, true, command}, 12ms},
        {{c.vKey, false, command}, 37ms},
        {{55, false, 0}, 49ms},
    };
    auto events = eventsSince(start);
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(events, expected) << static_cast<int>(c.layout);
    EXPECT_FALSE(service.canUndoLastInsertion());
    EXPECT_EQ(callsAfterWrite, 0) << static_cast<int>(c.layout);
  }
}

// Without gaps between the keys they all go out at once, in the same order; a copy that gets in
// while the modifier is down (the loop runs between any two keys) still keeps the paste key back.
TEST_F(PasteTest, WithoutGapsTheKeysGoOutAtOnceAndACopyBetweenThemStillStopsThePasteKey) {
  auto environment = SimulatedInsertionPlatform::environment();
  environment.pasteTiming = {.afterModifierDown = 0ms, .afterKeyDown = 0ms, .afterKeyUp = 0ms};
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
  // Queued once the modifier is down, so it runs before the next key.
  keyEvents.onPost = [&, record = keyEvents.onPost](const KeyEvent& event) {
    record(event);
    if (event.virtualKeyCode == 55 && event.keyDown) {
      pasteboard.scheduleWriter(executor, 0ms, {SimulatedPasteboard::stringItem("copied meanwhile")});
    }
  };
  EXPECT_EQ(run(*second), "clipboardWriteFailed");
  auto events = eventsSince(start);
  events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(before));
  // Only the modifier, down and up again: the keyboard is left as it was.
  const std::vector<std::pair<KeyEvent, Executor::Duration>> modifierOnly{{{55, true, command}, 1200ms},
                                                                          {{55, false, 0}, 1200ms}};
  EXPECT_EQ(events, modifierOnly);
  EXPECT_EQ(pasted.size(), 1u);
  EXPECT_FALSE(immediate.hasOutstandingCompatibilityPaste());
  executor.advance(2s);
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
      {{55, true, command}, 0ms}, {{9, true, command}, 12ms}, {{9, false, command}, 37ms}, {{55, false, 0}, 49ms}};
  const std::vector<std::pair<KeyEvent, Executor::Duration>> commandShiftV{
      {{55, true, command}, 0ms},          {{56, true, command | shift}, 12ms},
      {{9, true, command | shift}, 24ms},  {{9, false, command | shift}, 49ms},
      {{56, false, command}, 61ms},        {{55, false, 0}, 73ms}};
  const std::vector<std::pair<KeyEvent, Executor::Duration>> shiftInsert{
      {{56, true, shift}, 0ms}, {{114, true, shift}, 12ms}, {{114, false, shift}, 37ms}, {{56, false, 0}, 49ms}};
  const Case cases[] = {
      {"XTerm", shiftInsert, true},          {"URxvt", shiftInsert, true},
      {"Gnome-terminal", commandShiftV, false}, {"konsole", commandShiftV, false},
      {"Xfce4-terminal", commandShiftV, false}, {"Gedit", commandV, false},
      {std::nullopt, commandV, false},
      // Wayland application ids, as KWin tells them.
      {"org.kde.konsole", commandShiftV, false}, {"org.gnome.Terminal", commandShiftV, false},
      {"org.kde.kwrite", commandV, false},
  };
  for (const Case& c : cases) {
    const std::string name = c.windowClass.value_or("no class");
    putInFront(c.windowClass);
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

TEST_F(PasteTest, ASelectionMadeBeforeTheInsertKeyStopsATerminalPasteAndStaysTheUsers) {
  putInFront("XTerm");
  selection.setContents({});
  auto snapshot = capturePaste();
  // Shift is down by then; Insert would go down at 12 ms.
  selection.scheduleWriter(executor, 5ms, {SimulatedPasteboard::stringItem("selected meanwhile")});
  EXPECT_EQ(describe(insert("dictated", snapshot)), "clipboardWriteFailed");
  const std::vector<KeyEvent> shiftOnly{{56, true, EventModifierFlags::shift}, {56, false, 0}};
  std::vector<KeyEvent> sent;
  for (const auto& posted : keyEvents.posted()) sent.push_back(posted.event);
  EXPECT_EQ(sent, shiftOnly);
  EXPECT_EQ(selection.string(), "selected meanwhile");
  // The clipboard was still ours, so it is the user's again at once.
  EXPECT_EQ(pasteboard.string(), "user's copy");
  EXPECT_FALSE(service.hasOutstandingCompatibilityPaste());
  executor.advance(2s);
  EXPECT_EQ(selection.string(), "selected meanwhile");
}

TEST_F(PasteTest, AnXTermGetsNoPasteWhereTheDesktopHasNoSelection) {
  auto environment = SimulatedInsertionPlatform::environment();
  environment.selection = nullptr;
  TextInsertionService withoutSelection(std::move(environment));
  putInFront("XTerm");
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

// The user's contents are read where the clipboard reads run, never by the main executor, and the
// paste goes on once they are back there. A copy made while they were read (before or after the
// worker got to them) is the user's newest and is never written over; a second paste meanwhile
// is refused; a service gone by then writes nothing.
TEST_F(PasteTest, TheSaveIsReadOffTheMainExecutorAndACopyMadeMeanwhileWins) {
  struct Case {
    const char* name;
    // What happens before the worker reads, and once it has read.
    std::function<void()> beforeRead, afterRead;
    std::string expected;
  };
  auto copy = [&] { pasteboard.setString("copied meanwhile"); };
  auto nothing = [] {};
  const Case cases[] = {
      {"undisturbed", nothing, nothing, "(false, false)"},
      {"a copy before the read", copy, nothing, "clipboardWriteFailed"},
      {"a copy after the read", nothing, copy, "clipboardWriteFailed"},
  };
  for (const Case& c : cases) {
    ManualExecutor reads;
    auto environment = SimulatedInsertionPlatform::environment();
    environment.clipboardReads = &reads;
    TextInsertionService reading(std::move(environment));
    pasteboard.setContents(userContents);
    const auto keysBefore = keyEvents.posted().size();
    const int writesBefore = pasteboard.writeCount();
    auto snapshot = reading.captureFocusedTarget();
    ASSERT_TRUE(snapshot) << c.name;
    std::optional<std::string> outcome;
    reading.insert("dictated", *snapshot, [&](auto result) { outcome = describe(result); });
    const int readsBefore = pasteboard.readCount();
    executor.advance(100ms);
    EXPECT_EQ(pasteboard.readCount(), readsBefore) << c.name << ": read by the main executor";
    EXPECT_EQ(pasteboard.writeCount(), writesBefore) << c.name;
    EXPECT_FALSE(outcome) << c.name;
    auto second = reading.captureFocusedTarget();
    ASSERT_TRUE(second);
    std::optional<std::string> secondOutcome;
    reading.insert("second", *second, [&](auto result) { secondOutcome = describe(result); });
    executor.runUntilIdle();
    EXPECT_EQ(secondOutcome, "clipboardWriteFailed") << c.name;

    c.beforeRead();
    reads.runUntilIdle();
    EXPECT_EQ(pasteboard.readCount(), readsBefore + 1) << c.name;
    c.afterRead();
    executor.advance(200ms);
    EXPECT_EQ(outcome, c.expected) << c.name;
    if (c.expected == "(false, false)") {
      EXPECT_EQ(pasted.back(), "dictated") << c.name;
      executor.advance(1200ms);
      EXPECT_EQ(pasteboard.contents().size(), 2u) << c.name;
      EXPECT_EQ(pasteboard.string(), "user's copy") << c.name;
    } else {
      EXPECT_EQ(keyEvents.posted().size(), keysBefore) << c.name;
      EXPECT_EQ(pasteboard.writeCount(), writesBefore) << c.name;
      EXPECT_EQ(pasteboard.string(), "copied meanwhile") << c.name;
    }
  }

  // Gone before the contents came back: nothing is written and no key goes out.
  ManualExecutor reads;
  auto environment = SimulatedInsertionPlatform::environment();
  environment.clipboardReads = &reads;
  auto gone = std::make_unique<TextInsertionService>(std::move(environment));
  auto snapshot = gone->captureFocusedTarget();
  ASSERT_TRUE(snapshot);
  const int writes = pasteboard.writeCount();
  const auto keys = keyEvents.posted().size();
  gone->insert("dictated", *snapshot, [](auto) {});
  gone.reset();
  reads.runUntilIdle();
  executor.advance(2s);
  EXPECT_EQ(pasteboard.writeCount(), writes);
  EXPECT_EQ(keyEvents.posted().size(), keys);
}

// For a terminal that pastes the selection both are saved, within the one bound; once the
// clipboard could not be saved the selection is not even read.
TEST_F(PasteTest, TheSelectionIsNotReadOnceTheClipboardCouldNotBeSaved) {
  putInFront("XTerm");
  selection.setString("user's selection");
  for (const bool clipboardReadable : {true, false}) {
    pasteboard.setContents(userContents);
    pasteboard.setItemsReadable(clipboardReadable);
    const int selectionReads = selection.readCount();
    auto snapshot = capturePaste();
    EXPECT_EQ(describe(insert("dictated", snapshot)), clipboardReadable ? "(false, false)" : "clipboardSaveFailed");
    EXPECT_EQ(selection.readCount(), selectionReads + (clipboardReadable ? 1 : 0)) << clipboardReadable;
    pasteboard.setItemsReadable(true);
    executor.advance(1200ms);
    EXPECT_EQ(selection.string(), "user's selection") << clipboardReadable;
    EXPECT_EQ(pasteboard.string(), "user's copy") << clipboardReadable;
  }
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

TEST_F(PasteTest, AnotherInsertDuringThePasteKeysIsRefusedAndTheUsersContentsSurvive) {
  auto first = capturePaste();
  std::optional<std::string> firstOutcome;
  service.insert("first", first, [&](auto result) { firstOutcome = describe(result); });
  executor.advance(20ms);
  // Taken now, the second paste would save the first one's text as the user's contents.
  EXPECT_EQ(describe(insert("second", capturePaste())), "clipboardWriteFailed");
  executor.advance(200ms);
  EXPECT_EQ(firstOutcome, "(false, false)");
  executor.advance(2s);
  EXPECT_EQ(pasteboard.string(), "user's copy");

  // Finished early, the paste still holds a second one back until its modifiers are up.
  auto third = capturePaste();
  service.insert("third", third, [&](auto) {});
  executor.advance(20ms);
  service.finishOutstandingCompatibilityPaste();
  EXPECT_EQ(describe(insert("fourth", capturePaste())), "clipboardWriteFailed");
  executor.advance(2s);
  EXPECT_EQ(describe(insert("fourth", capturePaste())), "(false, false)");
  EXPECT_EQ(pasted.back(), "fourth");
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

// The write's read-back: another owner as soon as the text is there (on KWin the compositor's
// clipboard moves on a thread of its own) gets no key at all, and keeps what it wrote.
TEST_F(PasteTest, AnotherOwnerRightAfterTheWriteGetsNoKeysAndNothingIsRestored) {
  struct Case {
    const char* windowClass;
    bool onSelection;
  };
  for (const Case c : {Case{"Gedit", false}, Case{"XTerm", false}, Case{"XTerm", true}}) {
    const std::string name = std::string(c.windowClass) + (c.onSelection ? " selection" : " clipboard");
    putInFront(c.windowClass);
    pasteboard.setContents(userContents);
    selection.setString("user's selection");
    SimulatedPasteboard& taken = c.onSelection ? selection : pasteboard;
    taken.afterItemsRead = [&taken, struck = false]() mutable {
      if (struck || taken.string() != "dictated") return;
      struck = true;
      taken.setString("copied meanwhile");
    };
    auto snapshot = capturePaste();
    EXPECT_EQ(describe(insert("dictated", snapshot)), "clipboardWriteFailed") << name;
    taken.afterItemsRead = nullptr;
    EXPECT_TRUE(keyEvents.posted().empty()) << name;
    EXPECT_FALSE(snapshot.permit->wasConsumed()) << name;
    executor.advance(2s);
    EXPECT_EQ(taken.string(), "copied meanwhile") << name;
    EXPECT_EQ(taken.contents().size(), 1u) << name;
    // The other one, still ours, is the user's again.
    if (c.onSelection) { EXPECT_EQ(pasteboard.string(), "user's copy") << name; }
  }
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
      {"129 items", [&] { pasteboard.setContents(itemsOf(129, 1, 1)); }, "clipboardSaveFailed"},
      {"1024 representations", [&] { pasteboard.setContents(itemsOf(128, 8, 1)); }, "(false, false)"},
      {"1025 representations",
       [&] {
         auto items = itemsOf(128, 8, 1);
         items.back().push_back({"one.more", bytes("x")});
         pasteboard.setContents(std::move(items));
       },
       "clipboardSaveFailed"},
      {"64 MiB", [&] { pasteboard.setContents(itemsOf(2, 1, mebibytes64 / 2)); }, "(false, false)"},
      {"64 MiB and one byte",
       [&] {
         auto items = itemsOf(2, 1, mebibytes64 / 2);
         items.push_back({{"one.more", bytes("x")}});
         pasteboard.setContents(std::move(items));
       },
       "clipboardSaveFailed"},
      {"unreadable representation",
       [&] { pasteboard.setContents({{{"image/png", std::nullopt}}}); }, "clipboardSaveFailed"},
      {"a copy while it is saved",
       [&] { pasteboard.afterItemsRead = [&] { pasteboard.setString("copied meanwhile"); }; }, "clipboardWriteFailed"},
      {"an owner that answers nothing",
       [&] {
         pasteboard.setItemsReadable(false);
         pasteboard.setTypesReadable(false);
       },
       "clipboardSaveFailed"},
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
    pasteboard.setItemsReadable(true);
    pasteboard.setTypesReadable(true);
    if (c.expected != "(false, false)") {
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
  // Strikes at the write's read-back, the first read that finds the text there.
  auto rightAfterWrite = [&](std::function<void()> change) {
    return [this, change] {
      pasteboard.afterItemsRead = [this, change, struck = false]() mutable {
        if (struck || pasteboard.string() != "dictated") return;
        struck = true;
        change();
      };
    };
  };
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
      // What the desktop says is asked once more after the write; the field itself is not.
      {"another application in front right after the write",
       rightAfterWrite([&] { desktop.focus(viewerField); }), "changed", true},
      {"secure input right after the write", rightAfterWrite([&] { secureInput.setEnabled(true); }), "secure", true},
      {"events may no longer be posted right after the write", rightAfterWrite([&] { posting.setAllowed(false); }),
       "permissionRequired", true},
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
    service.finishOutstandingCompatibilityPaste();
  }
}

TEST_F(PasteTest, APinnedApplicationThatShowsAPasswordFieldByThenGetsNothing) {
  // A browser shows nothing at the press and switches its accessibility on when asked; by the
  // paste its focused element is there.
  struct Case {
    const char* name;
    std::int32_t process;
    bool secure;
    std::string expected;
  };
  const Case cases[] = {{"a password field", viewerProcess, true, "secure"},
                        {"a text field", viewerProcess + 1, false, "(false, false)"}};
  for (const Case& c : cases) {
    auto browserWindow = desktop.addWindow(desktop.addApplication(c.process, "com.example.browser"));
    desktop.focus(std::nullopt);
    desktop.setFrontmostApplication(RunningApplication{c.process, "com.example.browser"});
    auto snapshot = capture();
    ASSERT_EQ(describe(snapshot.strategy), "frontmostPaste") << c.name;
    auto shown = desktop.addTextField(browserWindow, "", {0, 0});
    if (c.secure) desktop.setStoredAttribute(shown, AccessibilityAttribute::subrole,
                                             std::string(AccessibilityRole::secureTextFieldSubrole));
    desktop.focus(shown);
    const auto writes = pasteboard.writeCount();
    const auto posted = keyEvents.posted().size();
    EXPECT_EQ(describe(insert("dictated", snapshot)), c.expected) << c.name;
    EXPECT_EQ(pasteboard.writeCount() > writes, !c.secure) << c.name;
    EXPECT_EQ(keyEvents.posted().size() > posted, !c.secure) << c.name;
    service.finishOutstandingCompatibilityPaste();
    EXPECT_EQ(pasteboard.string(), "user's copy") << c.name;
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

TEST_F(PasteTest, DiscardingUndoBeforeThePasteKeyPutsTheUsersContentsBackAndSendsOnlyTheModifier) {
  // The program ends (its shut-down discards the undo) while the modifier is down.
  for (const char* windowClass : {"gedit", "XTerm"}) {
    putInFront(windowClass);
    selection.setString("user's selection");
    auto snapshot = capturePaste();
    std::optional<std::string> outcome;
    const std::size_t before = keyEvents.posted().size();
    service.insert("dictated", snapshot, [&](auto result) { outcome = describe(result); });
    executor.advance(5ms);
    ASSERT_EQ(pasteboard.string(), "dictated") << windowClass;
    ASSERT_EQ(keyEvents.posted().size(), before + 1) << windowClass;
    service.discardUndo();
    EXPECT_EQ(pasteboard.string(), "user's copy") << windowClass;
    EXPECT_EQ(selection.string(), "user's selection") << windowClass;
    executor.advance(2s);
    EXPECT_EQ(outcome, "clipboardWriteFailed") << windowClass;
    ASSERT_EQ(keyEvents.posted().size(), before + 2) << windowClass;
    const KeyEvent down = keyEvents.posted()[before].event, up = keyEvents.posted()[before + 1].event;
    EXPECT_TRUE(down.keyDown && !up.keyDown && down.virtualKeyCode == up.virtualKeyCode && up.flags == 0)
        << windowClass;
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

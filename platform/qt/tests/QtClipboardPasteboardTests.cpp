// The clipboard through Qt on a private X server, against the target window as the other
// program: what it copied is read as one item, its copy moves the change count, and what we
// write is what the window pastes. A browser-like owner (kiv_clipboard_owner) is read type by
// type as it offers them, without the requests it never answers; a data type it never answers
// makes the read fail, never empty data.
#include "platform/qt/QtClipboardPasteboard.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstdlib>
#include <thread>

#include "testsupport/ClipboardOwner.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/TargetWindow.h"

namespace kiv {
namespace {

std::string text(const std::optional<PasteboardData>& data) {
  return data ? std::string(data->begin(), data->end()) : "<none>";
}

class QtClipboardPasteboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    application = std::make_unique<QGuiApplication>(argc, argv);
    window->whileWaiting([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); });
  }
  void TearDown() override {
    pasteboard.reset();
    application.reset();
  }
  template <class Pred>
  bool runUntil(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  testing::DesktopSession desktop{testing::DesktopSession::Options{false}};
  std::unique_ptr<testing::TargetWindow> window = std::make_unique<testing::TargetWindow>(false);
  int argc = 1;
  char name[16] = "clipboard_tests";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QGuiApplication> application;
  std::unique_ptr<QtClipboardPasteboard> pasteboard;
};

TEST_F(QtClipboardPasteboardTest, AnotherProgramsCopyIsOneItemAndMovesTheChangeCount) {
  pasteboard = std::make_unique<QtClipboardPasteboard>();
  const auto before = pasteboard->changeCount();
  window->copy("from the window");
  ASSERT_TRUE(runUntil([&] { return pasteboard->changeCount() != before; }));
  EXPECT_EQ(pasteboard->changeCount(), before + 1);
  auto items = pasteboard->items();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(text(items->front()->data("text/plain")), "from the window");
}

TEST_F(QtClipboardPasteboardTest, WhatWeWriteIsOursUntilTheWindowCopies) {
  pasteboard = std::make_unique<QtClipboardPasteboard>();
  PasteboardWriteItem item;
  item.setString(PasteboardTypes::plainText, "ours");
  item.setString("com.kivvoice.app.compatibility-paste-token", "marker");
  const auto prepared = pasteboard->prepareForNewContents(true);
  ASSERT_TRUE(pasteboard->writeObjects({item}));
  EXPECT_EQ(pasteboard->changeCount(), prepared);
  // Our own contents answer exactly as written, and the window reads them from us.
  EXPECT_EQ(pasteboard->types(),
            (std::vector<PasteboardType>{PasteboardTypes::plainText, "com.kivvoice.app.compatibility-paste-token"}));
  // Our claim reaches the server through the event loop; the window asks only after it has.
  // The server's later notices of our own ownership are no change.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  runUntil([&] { return std::chrono::steady_clock::now() > settle; });
  EXPECT_EQ(pasteboard->changeCount(), prepared);
  EXPECT_EQ(window->clipboardText(), "ours");

  window->copy("theirs");
  ASSERT_TRUE(runUntil([&] { return pasteboard->changeCount() != prepared; }));
  EXPECT_EQ(text(pasteboard->items()->front()->data("com.kivvoice.app.compatibility-paste-token")), "<none>");
  // Two items do not fit on the clipboard.
  pasteboard->prepareForNewContents(true);
  EXPECT_FALSE(pasteboard->writeObjects({item, item}));
}

// Putting the user's contents back changes what we serve without taking the clipboard again:
// while it is ours, every program reads them (the window too, whose Qt keeps the list of types
// it read until it hears of a change); once another program took it, that program keeps it,
// even when our event loop has not run since, so Qt has not told us: the server decides.
TEST_F(QtClipboardPasteboardTest, PuttingContentsBackNeverTakesTheClipboardFromANewerOwner) {
  pasteboard = std::make_unique<QtClipboardPasteboard>();
  PasteboardWriteItem pasted;
  pasted.setString(PasteboardTypes::plainText, "pasted");
  pasted.setString("com.kivvoice.app.compatibility-paste-token", "marker");
  PasteboardWriteItem users;
  users.setString("text/plain", "the user's");
  users.setString("text/html", "<b>the user's</b>");
  pasteboard->prepareForNewContents(true);
  ASSERT_TRUE(pasteboard->writeObjects({pasted}));
  // The window hears of each change over its own connection, a moment later than it may ask.
  EXPECT_TRUE(runUntil([&] { return window->clipboardText() == "pasted"; }));
  const auto count = pasteboard->changeCount();
  ASSERT_TRUE(pasteboard->replaceOwnContents({users}));
  EXPECT_TRUE(runUntil([&] { return window->clipboardText() == "the user's"; }));
  EXPECT_EQ(pasteboard->changeCount(), count);
  // Nothing to put back leaves nothing served, still without taking the clipboard again.
  ASSERT_TRUE(pasteboard->replaceOwnContents({}));
  EXPECT_TRUE(runUntil([&] { return window->clipboardText().empty(); }));

  ASSERT_TRUE(pasteboard->writeObjects({pasted}));
  const testing::ClipboardOwner owner("x11", {{"text/plain", "newer"}}, desktop.folder());
  EXPECT_FALSE(pasteboard->replaceOwnContents({users}));
  ASSERT_TRUE(runUntil([&] { return pasteboard->changeCount() != count; }));
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  runUntil([&] { return std::chrono::steady_clock::now() > settle; });
  EXPECT_EQ(owner.lostCount(), 0) << owner.log();
  EXPECT_TRUE(runUntil([&] { return window->clipboardText() == "newer"; }));
}

TEST_F(QtClipboardPasteboardTest, ABrowsersCopyIsReadWholeAndAStuckTypeFailsTheRead) {
  pasteboard = std::make_unique<QtClipboardPasteboard>();
  auto withAStuckType = testing::browserLikeCopy();
  withAStuckType.insert(withAStuckType.begin() + 1, {"text/_moz_htmlcontext", std::nullopt});
  struct Case {
    const char* name;
    std::vector<testing::ClipboardType> copy;
    bool readable;
  };
  const Case cases[] = {
      {"a browser's copy", testing::browserLikeCopy(), true},
      {"a data type that never answers", withAStuckType, false},
  };
  for (const Case& c : cases) {
    const auto before = pasteboard->changeCount();
    testing::ClipboardOwner owner("x11", c.copy, desktop.folder());
    ASSERT_TRUE(runUntil([&] { return pasteboard->changeCount() != before; })) << c.name;
    std::vector<PasteboardType> types;
    for (const auto& [type, data] : c.copy) {
      if (type != "SAVE_TARGETS") types.push_back(type);
    }
    EXPECT_EQ(pasteboard->types(), types) << c.name << ": TARGETS, TIMESTAMP and SAVE_TARGETS left out";
    const auto items = pasteboard->items();
    EXPECT_FALSE(owner.asked("SAVE_TARGETS")) << c.name << "\n" << owner.log();
    if (!c.readable) {
      EXPECT_FALSE(items) << c.name;
      continue;
    }
    ASSERT_TRUE(items && items->size() == 1u) << c.name;
    EXPECT_EQ(items->front()->types(), types) << c.name;
    for (const auto& [type, data] : c.copy) {
      if (!data) continue;
      EXPECT_TRUE(text(items->front()->data(type)) == *data)
          << data->size() << " bytes differ: " << c.name << " " << type;
    }
  }
}

// The text targets are one type, text/plain in UTF-8, as Qt reads them: from UTF8_STRING where
// it is offered, else from STRING's Latin-1.
TEST_F(QtClipboardPasteboardTest, TheTextTargetsAreOnePlainText) {
  pasteboard = std::make_unique<QtClipboardPasteboard>();
  struct Case {
    const char* name;
    std::vector<testing::ClipboardType> copy;
    std::string plainText;
  };
  const Case cases[] = {
      {"all three", {{"STRING", "\xbd of it"}, {"UTF8_STRING", "\xc2\xbd of it"}, {"TEXT", "\xbd of it"}},
       "\xc2\xbd of it"},
      {"Latin-1 only", {{"STRING", "caf\xe9"}}, "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    const auto before = pasteboard->changeCount();
    testing::ClipboardOwner owner("x11", c.copy, desktop.folder());
    ASSERT_TRUE(runUntil([&] { return pasteboard->changeCount() != before; })) << c.name;
    EXPECT_EQ(pasteboard->types(), std::vector<PasteboardType>{"text/plain"}) << c.name;
    const auto items = pasteboard->items();
    ASSERT_TRUE(items && items->size() == 1u) << c.name;
    EXPECT_EQ(text(items->front()->data("text/plain")), c.plainText) << c.name;
  }
}

// A large copy comes in parts (INCR): xclip hands over anything past about 1 MB so.
TEST_F(QtClipboardPasteboardTest, ALargeCopyIsReadWholeInParts) {
  if (::access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed (scripts/setup.sh installs it)";
  pasteboard = std::make_unique<QtClipboardPasteboard>();
  std::string image(3 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 31 + i / 4096) & 0xff);
  const auto file = desktop.folder() / "large.png";
  std::ofstream(file, std::ios::binary) << image;
  const auto before = pasteboard->changeCount();
  const pid_t owner = testing::startLoggedProgram(
      {"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file.string()},
      desktop.folder() / "xclip.log");
  ASSERT_GT(owner, 0);
  ASSERT_TRUE(runUntil([&] { return pasteboard->changeCount() != before; }));
  const auto items = pasteboard->items();
  testing::endProcessTree(owner);
  ASSERT_TRUE(items && items->size() == 1u);
  const auto data = items->front()->data("image/png");
  ASSERT_TRUE(data);
  EXPECT_TRUE(std::string(data->begin(), data->end()) == image) << data->size() << " of " << image.size() << " bytes";
}

}  // namespace
}  // namespace kiv

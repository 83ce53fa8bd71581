// The paste route's clipboard over the data-control protocol, against a real compositor (a
// headless sway, which offers the protocol as KWin does): two connections of ours stand for
// KivVoice and for another program that copies. What one writes the other reads, a copy by the
// other is a change the first sees (and it stops serving its own), and clearing empties it.
// Fake input is KWin's alone: sway offers it to nobody, so the keys are not offered here.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/linux/KWinPasteRoute.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/SwayCompositor.h"

namespace kiv {
namespace {

using kiv::testing::DesktopSession;
using kiv::testing::SwayCompositor;
using namespace std::chrono_literals;

// No Qt pasteboard behind it: the route must not fall back here.
class RefusingPasteboard final : public Pasteboard {
 public:
  std::int64_t changeCount() const override { return -1; }
  std::optional<std::vector<PasteboardType>> types() const override { return std::nullopt; }
  std::optional<std::vector<std::shared_ptr<const PasteboardItem>>> items() const override { return std::nullopt; }
  std::int64_t prepareForNewContents(bool) override { return -1; }
  bool writeObjects(const std::vector<PasteboardWriteItem>&) override { return false; }
};

std::optional<std::string> plainTextOf(const Pasteboard& pasteboard) {
  auto items = pasteboard.items();
  if (!items || items->empty()) return std::nullopt;
  auto data = items->front()->data(PasteboardTypes::plainText);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

bool eventually(const std::function<bool()>& condition) {
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

TEST(KWinPasteRouteClipboard, TwoClientsHandTheClipboardBackAndForth) {
  if (auto reason = SwayCompositor::unavailableReason()) GTEST_SKIP() << *reason;
  DesktopSession session(DesktopSession::Options{.xServer = false});
  SwayCompositor sway(session.folder() / "sway", "");

  auto ours = std::make_shared<KWinPasteConnection>();
  auto theirs = std::make_shared<KWinPasteConnection>();
  ASSERT_TRUE(ours->waitUntilProbed(5s) && theirs->waitUntilProbed(5s));
  ASSERT_TRUE(ours->clipboardAvailable()) << "sway offers data-control";
  EXPECT_FALSE(ours->fakeInputGranted());
  KWinFakeInputEventPostingAccess posting(ours);
  EXPECT_FALSE(posting.mayPostEvents());
  // KWin shows a copy it did not grant no fake input at all, as sway shows nobody: an insertion
  // then says that an installed copy would be granted it.
  EXPECT_TRUE(posting.awaitsDesktopEntryGrant());
  KWinClipboardPasteboard mine(ours, std::make_unique<RefusingPasteboard>());
  KWinClipboardPasteboard other(theirs, std::make_unique<RefusingPasteboard>());

  // Written with a private type beside the text, as the paste's transaction writes it.
  PasteboardWriteItem item;
  item.setString(PasteboardTypes::plainText, "dictated text");
  item.setString("application/x-kivvoice-marker", "m1");
  const std::int64_t prepared = mine.prepareForNewContents(true);
  ASSERT_TRUE(mine.writeObjects({item}));
  EXPECT_EQ(mine.changeCount(), prepared) << "its own write is no change by someone else";
  EXPECT_EQ(plainTextOf(mine), "dictated text");
  ASSERT_TRUE(eventually([&] { return plainTextOf(other) == "dictated text"; }));
  const auto types = other.types();
  ASSERT_TRUE(types);
  EXPECT_NE(std::find(types->begin(), types->end(), "application/x-kivvoice-marker"), types->end());
  EXPECT_NE(std::find(types->begin(), types->end(), "text/plain"), types->end()) << "for older programs";
  EXPECT_EQ(mine.changeCount(), prepared) << "being read is no change either";

  // The other program copies: ours sees a change and reads theirs, not its own.
  PasteboardWriteItem copied;
  copied.setString(PasteboardTypes::plainText, "the user's copy");
  other.prepareForNewContents(true);
  ASSERT_TRUE(other.writeObjects({copied}));
  ASSERT_TRUE(eventually([&] { return mine.changeCount() != prepared; }));
  EXPECT_EQ(plainTextOf(mine), "the user's copy");

  // Ours takes it back and then clears it: the other sees it empty.
  ASSERT_TRUE(mine.writeObjects({item}));
  ASSERT_TRUE(eventually([&] { return plainTextOf(other) == "dictated text"; }));
  mine.prepareForNewContents(true);
  ASSERT_TRUE(eventually([&] {
    auto items = other.items();
    return items && items->empty();
  }));
}

}  // namespace
}  // namespace kiv

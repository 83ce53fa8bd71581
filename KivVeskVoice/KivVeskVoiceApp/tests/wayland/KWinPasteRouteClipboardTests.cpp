// The paste route's clipboard over the data-control protocol, against a real compositor (a
// headless sway, which offers the protocol as KWin does): two connections of ours stand for
// KivVoice and for another program that copies. What one writes the other reads, a copy by the
// other is a change the first sees (and it stops serving its own), and clearing empties it.
// Fake input is KWin's alone: sway offers it to nobody, so the keys are not offered here.
// A browser-like owner's copy (kiv_clipboard_owner) is saved whole, byte for byte, without its
// SAVE_TARGETS, which it never answers; a data type it never answers refuses the save. On KWin
// itself, owners that would hold the save up refuse it within its one bound, and one that takes
// the selection again around the restore keeps it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "KivVeskVoice/HotKeysInsertion/CompatibilityPasteboardTransaction.h"
#include "platform/linux/KWinPasteRoute.h"
#include "testsupport/ClipboardOwner.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/KWinCompositor.h"
#include "testsupport/SwayCompositor.h"

namespace kiv {
namespace {

using kiv::testing::ClipboardOwner;
using kiv::testing::ClipboardOwnerOptions;
using kiv::testing::ClipboardType;
using kiv::testing::KWinCompositor;
using kiv::testing::DesktopSession;
using Transaction = CompatibilityPasteboardTransaction;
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

TEST(KWinPasteRouteClipboard, ABrowsersCopyIsSavedWholeAndPutBackByteForByte) {
  if (auto reason = SwayCompositor::unavailableReason()) GTEST_SKIP() << *reason;
  DesktopSession session(DesktopSession::Options{.xServer = false});
  SwayCompositor sway(session.folder() / "sway", "");
  auto ours = std::make_shared<KWinPasteConnection>();
  ASSERT_TRUE(ours->waitUntilProbed(5s) && ours->clipboardAvailable());
  KWinClipboardPasteboard pasteboard(ours, std::make_unique<RefusingPasteboard>());

  struct Case {
    const char* name;
    std::vector<ClipboardType> copy;
    bool saved;
  };
  auto withAStuckType = kiv::testing::browserLikeCopy();
  withAStuckType.insert(withAStuckType.begin() + 1, {"text/_moz_htmlcontext", std::nullopt});
  const Case cases[] = {
      {"a browser's copy", kiv::testing::browserLikeCopy(), true},
      {"a data type that never answers", withAStuckType, false},
  };
  for (const Case& c : cases) {
    const auto before = pasteboard.changeCount();
    ClipboardOwner owner("wayland", c.copy, session.folder());
    ASSERT_TRUE(eventually([&] { return pasteboard.changeCount() != before; })) << c.name;
    std::vector<PasteboardType> dataTypes;
    std::vector<Transaction::Representation> expected;
    for (const auto& [type, data] : c.copy) {
      if (type == "SAVE_TARGETS") continue;
      dataTypes.push_back(type);
      if (data) expected.push_back({type, PasteboardData(data->begin(), data->end())});
    }
    EXPECT_EQ(pasteboard.types(), dataTypes) << c.name << ": the owner's names, the request left out";

    auto snapshot = Transaction::capture(pasteboard, Transaction::serviceLimits);
    EXPECT_FALSE(owner.asked("SAVE_TARGETS")) << c.name << "\n" << owner.log();
    if (!c.saved) {
      EXPECT_EQ(snapshot.error(), Transaction::TransactionError::snapshotUnavailable) << c.name;
      EXPECT_EQ(owner.log().find("lost"), std::string::npos) << c.name << ": nothing was written";
      continue;
    }
    ASSERT_TRUE(snapshot) << c.name;
    ASSERT_EQ(snapshot->items.size(), 1u);
    EXPECT_EQ(snapshot->items.front().representations, expected) << c.name;

    // The paste's write and the restore: another program then reads every type as it was.
    auto transaction = Transaction::begin("dictated text", *snapshot, pasteboard);
    ASSERT_TRUE(transaction) << c.name;
    ASSERT_TRUE(eventually([&] { return owner.log().find("lost") != std::string::npos; })) << c.name;
    ASSERT_TRUE(Transaction::restore(transaction->snapshot, pasteboard)) << c.name;
    for (const auto& [type, data] : c.copy) {
      if (!data) continue;
      EXPECT_TRUE(kiv::testing::readClipboard("wayland", type) == *data)
          << data->size() << " bytes differ: " << c.name << " " << type;
    }
  }
}

// The save's read is made at once and read on the caller's thread (the paste's own thread), and
// an owner that sends data in parts that never end, or answers each of ten types after 480 ms,
// refuses it within the one bound of the whole save, writing nothing. An owner that takes the
// selection again around the restore (50 runs a millisecond apart around the moment the restore
// comes, about 1.25 s after the paste took it) keeps it every time, but where it asks within the
// restore's own exchange with KWin: data-control has no time stamps, so a selection set after
// KWin answered our round trip and before it reads our request loses to ours. Those runs (and
// those whose request was sent in the 5 ms before the restore, still on its way) are counted
// and shown, with the exchange's length.
TEST(KWinPasteRouteClipboard, OnKWinOwnersHoldTheSaveUpNoLongerThanItsBoundAndANewerCopyStays) {
  if (auto reason = KWinCompositor::unavailableReason()) GTEST_SKIP() << *reason;
  DesktopSession session(DesktopSession::Options{.xServer = false});
  KWinCompositor kwin(session.folder() / "kwin");
  auto ours = std::make_shared<KWinPasteConnection>();
  ASSERT_TRUE(ours->waitUntilProbed(5s) && ours->clipboardAvailable());
  KWinClipboardPasteboard pasteboard(ours, std::make_unique<RefusingPasteboard>());
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };

  std::vector<ClipboardType> tenTypes;
  for (int i = 0; i < 10; ++i) tenTypes.push_back({"application/x-slow-" + std::to_string(i), "slow"});
  ClipboardOwnerOptions endless;
  endless.endless = {"application/x-endless"};
  ClipboardOwnerOptions slow;
  slow.answerAfter = 480ms;
  struct Case {
    const char* name;
    std::vector<ClipboardType> types;
    ClipboardOwnerOptions options;
  };
  const Case cases[] = {
      {"data in parts that never end", {{"text/plain", "owner's"}, {"application/x-endless", std::nullopt}}, endless},
      {"10 types answered after 480 ms each", tenTypes, slow},
  };
  for (const Case& c : cases) {
    const auto before = pasteboard.changeCount();
    ClipboardOwner owner("wayland", c.types, session.folder(), c.options);
    ASSERT_TRUE(eventually([&] { return pasteboard.changeCount() != before; })) << c.name;
    const auto start = Clock::now();
    const PasteboardRead read = pasteboard.detachedRead();
    EXPECT_LT(Clock::now() - start, 100ms) << c.name << ": the read is only made here";
    const auto items = read(Transaction::readBounds(Transaction::serviceLimits, start + 2s));
    const auto took = Clock::now() - start;
    std::printf("%s: %s after %lld ms\n", c.name, items ? "read" : "refused", static_cast<long long>(ms(took)));
    EXPECT_FALSE(items) << c.name;
    EXPECT_LT(took, 2500ms) << c.name;
    EXPECT_EQ(owner.lostCount(), 0) << c.name << ": nothing was written\n" << owner.log();
  }

  int withinTheRestore = 0;
  int lostWithinTheRestore = 0;
  Clock::duration longestRestore{};
  for (int run = 0; run < 50; ++run) {
    const auto retakeAfter = std::chrono::milliseconds(1225 + run);
    SCOPED_TRACE("taken again after " + std::to_string(retakeAfter.count()) + " ms");
    ClipboardOwnerOptions options;
    options.retakeAfter = retakeAfter;
    const auto before = pasteboard.changeCount();
    ClipboardOwner owner("wayland", {{"text/plain", "taken again"}}, session.folder(), options);
    ASSERT_TRUE(eventually([&] { return pasteboard.changeCount() != before; }));
    auto snapshot = Transaction::capture(pasteboard, Transaction::serviceLimits);
    ASSERT_TRUE(snapshot);
    const auto pasted = Clock::now();
    auto transaction = Transaction::begin("dictated text", *snapshot, pasteboard);
    ASSERT_TRUE(transaction);
    // As the paste does: 1.2 s after its keys, which take about 50 ms.
    std::this_thread::sleep_until(pasted + 1250ms);
    const auto restoring = Clock::now();
    if (Transaction::isOwned(*transaction, pasteboard)) (void)Transaction::restore(transaction->snapshot, pasteboard);
    const auto restored = Clock::now();
    ASSERT_TRUE(eventually([&] { return owner.ownedCount() == 2; })) << owner.log();
    std::this_thread::sleep_for(100ms);
    const auto retaken = owner.retakenAt();
    ASSERT_TRUE(retaken) << owner.log();
    longestRestore = std::max(longestRestore, restored - restoring);
    // The owner notes the time just before it sends its request, which may still be on its way.
    if (*retaken >= restoring - 5ms && *retaken <= restored) {
      ++withinTheRestore;
      if (owner.lostCount() > 1) ++lostWithinTheRestore;
      continue;
    }
    EXPECT_EQ(owner.lostCount(), 1) << "retaken " << ms(*retaken - restoring) << " ms after the restore began\n"
                                    << owner.log();
  }
  std::printf("retaken within the restore's exchange (%lld ms at most): %d of 50 runs, lost to it %d\n",
              static_cast<long long>(ms(longestRestore)), withinTheRestore, lostWithinTheRestore);
}

}  // namespace
}  // namespace kiv

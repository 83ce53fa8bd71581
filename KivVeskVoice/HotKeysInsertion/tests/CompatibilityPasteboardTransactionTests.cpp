#include "KivVeskVoice/HotKeysInsertion/CompatibilityPasteboardTransaction.h"

#include "platform/sim/SimulatedPasteboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kiv {
namespace {

using Transaction = CompatibilityPasteboardTransaction;
using PasteboardError = Transaction::TransactionError;
using Item = SimulatedPasteboard::Item;

PasteboardData bytes(std::string_view text) { return PasteboardData(text.begin(), text.end()); }

// An item offering `count` types of `size` bytes each.
Item itemWith(int count, std::size_t size = 1) {
  Item item;
  for (int i = 0; i < count; ++i) item.push_back({"type." + std::to_string(i), PasteboardData(size, 'x')});
  return item;
}

std::string describe(const std::expected<Transaction::Snapshot, PasteboardError>& result) {
  if (result) return "ok";
  switch (result.error()) {
    case PasteboardError::invalidLimits: return "invalidLimits";
    case PasteboardError::snapshotUnavailable: return "unavailable";
    case PasteboardError::snapshotChanged: return "changed";
    case PasteboardError::snapshotLimitExceeded: return "limitExceeded";
    case PasteboardError::writeFailed: return "writeFailed";
  }
  return "?";
}

TEST(PasteboardCapture, LimitsAndUnreadableContents) {
  struct Case {
    const char* name;
    Transaction::Limits limits;
    std::function<void(SimulatedPasteboard&)> arrange;
    std::string expected;
  };
  const Transaction::Limits small{2, 3, 10};
  const Case cases[] = {
      {"empty", small, [](auto& p) { p.setContents({}); }, "ok"},
      {"negative limit", {-1, 3, 10}, [](auto&) {}, "invalidLimits"},
      {"all limits zero on an empty pasteboard", {0, 0, 0}, [](auto& p) { p.setContents({}); }, "ok"},
      {"two items at the item limit", small, [](auto& p) { p.setContents({itemWith(1), itemWith(1)}); }, "ok"},
      {"three items", small, [](auto& p) { p.setContents({itemWith(1), itemWith(1), itemWith(1)}); }, "limitExceeded"},
      {"three representations in all", small, [](auto& p) { p.setContents({itemWith(2), itemWith(1)}); }, "ok"},
      {"four representations in all", small, [](auto& p) { p.setContents({itemWith(2), itemWith(2)}); },
       "limitExceeded"},
      {"ten bytes in all", small, [](auto& p) { p.setContents({itemWith(1, 4), itemWith(2, 3)}); }, "ok"},
      {"eleven bytes in all", small, [](auto& p) { p.setContents({itemWith(1, 5), itemWith(2, 3)}); },
       "limitExceeded"},
      {"an item without types", small, [](auto& p) { p.setContents({Item{}}); }, "unavailable"},
      {"a representation without data", small,
       [](auto& p) { p.setContents({Item{{"public.png", std::nullopt}}}); }, "unavailable"},
      {"items unreadable while types are listed", small,
       [](auto& p) {
         p.setString("x");
         p.setItemsReadable(false);
       },
       "unavailable"},
      {"items unreadable on an empty pasteboard", small,
       [](auto& p) {
         p.setContents({});
         p.setItemsReadable(false);
       },
       "ok"},
      {"neither types nor items readable (an owner that does not answer)", small,
       [](auto& p) {
         p.setString("x");
         p.setItemsReadable(false);
         p.setTypesReadable(false);
       },
       "unavailable"},
      {"an item offering only the selection conventions' requests", small,
       [](auto& p) { p.setContents({Item{{"TARGETS", bytes("....")}, {"SAVE_TARGETS", std::nullopt}}}); },
       "unavailable"},
      {"another copy while reading", small,
       [](auto& p) {
         p.setString("x");
         p.afterItemsRead = [&p] { p.setString("y"); };
       },
       "changed"},
  };
  for (const Case& c : cases) {
    SimulatedPasteboard pasteboard;
    c.arrange(pasteboard);
    const auto before = pasteboard.changeCount();
    EXPECT_EQ(describe(Transaction::capture(pasteboard, c.limits)), c.expected) << c.name;
    EXPECT_EQ(pasteboard.prepareCount(), 0) << c.name;
    if (c.expected != "changed") {
      EXPECT_EQ(pasteboard.changeCount(), before) << c.name;
    }
  }
}

TEST(PasteboardCapture, CopiesEveryRepresentationInOrder) {
  SimulatedPasteboard pasteboard;
  pasteboard.setContents({{{"text/plain;charset=utf-8", bytes("hi")}, {"text/html", bytes("<b>hi</b>")}},
                          {{"image/png", bytes("\x89PNG")}}});
  auto snapshot = Transaction::capture(pasteboard, Transaction::serviceLimits);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->sourceChangeCount, pasteboard.changeCount());
  const Transaction::Snapshot expected{
      pasteboard.changeCount(),
      {{{{"text/plain;charset=utf-8", bytes("hi")}, {"text/html", bytes("<b>hi</b>")}}},
       {{{"image/png", bytes("\x89PNG")}}}}};
  EXPECT_EQ(*snapshot, expected);
}

// A browser's copy lists the clipboard manager's request beside its data, and never answers it;
// KWin's bridge from Xwayland names some types twice.
TEST(PasteboardCapture, LeavesOutTheSelectionConventionsRequestsAndTypesNamedAgain) {
  SimulatedPasteboard pasteboard;
  pasteboard.setContents({{{"TIMESTAMP", bytes("\x01\x02\x03\x04")},
                           {"text/html", bytes("<b>hi</b>")},
                           {"SAVE_TARGETS", std::nullopt},
                           {"TARGETS", bytes("........")},
                           {"MULTIPLE", std::nullopt},
                           {"DELETE", std::nullopt},
                           {"INSERT_SELECTION", std::nullopt},
                           {"text/plain;charset=utf-8", bytes("hi")},
                           {"text/html", bytes("<b>hi</b>")}}});
  auto snapshot = Transaction::capture(pasteboard, Transaction::serviceLimits);
  ASSERT_TRUE(snapshot) << describe(snapshot);
  const Transaction::Snapshot expected{
      pasteboard.changeCount(), {{{{"text/html", bytes("<b>hi</b>")}, {"text/plain;charset=utf-8", bytes("hi")}}}}};
  EXPECT_EQ(*snapshot, expected);
  // What was saved can be put back.
  EXPECT_TRUE(Transaction::restore(*snapshot, pasteboard));
  EXPECT_EQ(pasteboard.contents().front().size(), 2u);
}

TEST(PasteboardTransaction, BeginWritesTheTextWithAMarkerOwnedUntilSomeoneElseWrites) {
  SimulatedPasteboard pasteboard;
  pasteboard.setString("user's copy");
  auto snapshot = Transaction::capture(pasteboard, Transaction::serviceLimits);
  ASSERT_TRUE(snapshot);
  auto transaction = Transaction::begin("dictated", *snapshot, pasteboard);
  ASSERT_TRUE(transaction);
  EXPECT_EQ(pasteboard.string(), "dictated");
  EXPECT_EQ(pasteboard.string(Transaction::markerType), transaction->identifier.string());
  EXPECT_EQ(transaction->identifier.string().size(), 36u);
  EXPECT_TRUE(pasteboard.lastPrepareWasCurrentHostOnly());
  EXPECT_TRUE(Transaction::isOwned(*transaction, pasteboard));

  // A second begin over the same snapshot sees the pasteboard moved on.
  EXPECT_EQ(Transaction::begin("again", *snapshot, pasteboard).error(), PasteboardError::snapshotChanged);

  pasteboard.setContents({{{Transaction::markerType, bytes(transaction->identifier.string())}}});
  EXPECT_FALSE(Transaction::isOwned(*transaction, pasteboard)) << "same marker, new change count";
}

TEST(PasteboardTransaction, FailedWritesRestoreOnlyWhatTheTransactionLeft) {
  struct Case {
    const char* name;
    SimulatedPasteboard::WriteOutcome outcome;
    std::optional<std::string> expected;  // plain text afterwards
  };
  using Outcome = SimulatedPasteboard::WriteOutcome;
  const Case cases[] = {
      {"refused, pasteboard left empty", Outcome::refused, "user's copy"},
      {"written but reported as failed", Outcome::refusedAfterWriting, "user's copy"},
  };
  for (const Case& c : cases) {
    SimulatedPasteboard pasteboard;
    pasteboard.setString("user's copy");
    auto snapshot = Transaction::capture(pasteboard, Transaction::serviceLimits);
    pasteboard.setWriteOutcome(c.outcome, 1);
    EXPECT_EQ(Transaction::begin("dictated", *snapshot, pasteboard).error(), PasteboardError::writeFailed) << c.name;
    EXPECT_EQ(pasteboard.string(), c.expected) << c.name;
  }
}

TEST(PasteboardTransaction, RestoreOfNothingClearsThePasteboard) {
  SimulatedPasteboard pasteboard;
  pasteboard.setString("dictated");
  const int writes = pasteboard.writeCount();
  ASSERT_TRUE(Transaction::restore(Transaction::Snapshot{}, pasteboard));
  EXPECT_TRUE(pasteboard.contents().empty());
  EXPECT_EQ(pasteboard.writeCount(), writes) << "nothing is written for no items";

  pasteboard.setWriteOutcome(SimulatedPasteboard::WriteOutcome::refused);
  Transaction::Snapshot one{0, {{{{"text/plain;charset=utf-8", bytes("x")}}}}};
  EXPECT_EQ(Transaction::restore(one, pasteboard).error(), PasteboardError::writeFailed);
}

}  // namespace
}  // namespace kiv

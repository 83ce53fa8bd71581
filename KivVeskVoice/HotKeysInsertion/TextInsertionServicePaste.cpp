// The guarded paste: the user's contents are read off the main executor (within one bound for the
// whole save), then the text goes on the pasteboard with a private marker, the paste keystroke
// goes to the verified target, and the user's own pasteboard comes back 1.2 s later, but only
// while the pasteboard still holds exactly what the paste wrote. The keys follow the confirmed
// write at once, and the waits between them run on the main executor, so nothing blocks while a
// paste is under way. A terminal gets the keystroke it takes as paste (see PasteKeystroke); for
// the xterm family the text also goes on the selection, which is put back the same way.
#include "KivVeskVoice/HotKeysInsertion/PasteKeystroke.h"
#include "KivVeskVoice/HotKeysInsertion/TISKeyboardLayoutTranslator.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceSteps.h"

#include "platform/EventModifierFlags.h"

#include <vector>

namespace kiv {

using namespace insertion_steps;
using Snapshot = TextInsertionService::FocusedTargetSnapshot;
using Strategy = TextInsertionService::TextInsertionStrategy;
using Transaction = CompatibilityPasteboardTransaction;
using KeyEvent = KeyEventPoster::KeyEvent;

namespace {

constexpr std::uint16_t commandKeyCode = 55;
constexpr std::uint16_t shiftKeyCode = 56;
// Insert sits where the Help key is.
constexpr std::uint16_t insertKeyCode = 114;
// Where "v" sits on a US keyboard, for a layout that has no key typing it.
constexpr std::uint16_t fallbackVKeyCode = 9;

std::unexpected<Error> clipboardFailed() { return fail(Error::ClipboardWriteFailed{}); }

const char* keystrokeName(PasteKeystroke keystroke) {
  switch (keystroke) {
    case PasteKeystroke::commandV: return "command_v";
    case PasteKeystroke::commandShiftV: return "command_shift_v";
    case PasteKeystroke::shiftInsertFromSelection: return "shift_insert";
  }
  return "unknown";
}

// The whole save of one paste, both selections with their lists and data: a browser hands over
// a type in about 15 ms, and a program that takes longer holds up the dictation.
constexpr auto pasteSaveBound = std::chrono::seconds(2);

struct PlannedKey {
  KeyEvent event;
  // The wait after this event, before the next one.
  std::chrono::milliseconds then{0};
};

// Modifiers go down in order, the key goes down and up, the modifiers come up in reverse.
std::vector<PlannedKey> keySequence(PasteKeystroke keystroke, std::uint16_t vKeyCode,
                                    const TextInsertionService::PasteTiming& timing) {
  using namespace EventModifierFlags;
  std::vector<std::pair<std::uint16_t, std::uint64_t>> modifiers;
  std::uint16_t key = vKeyCode;
  switch (keystroke) {
    case PasteKeystroke::commandV: modifiers = {{commandKeyCode, command}}; break;
    case PasteKeystroke::commandShiftV: modifiers = {{commandKeyCode, command}, {shiftKeyCode, shift}}; break;
    case PasteKeystroke::shiftInsertFromSelection:
      modifiers = {{shiftKeyCode, shift}};
      key = insertKeyCode;
      break;
  }
  std::vector<PlannedKey> keys;
  std::uint64_t flags = 0;
  for (const auto& [code, flag] : modifiers) {
    flags |= flag;
    keys.push_back({{code, true, flags}, timing.afterModifierDown});
  }
  keys.push_back({{key, true, flags}, timing.afterKeyDown});
  keys.push_back({{key, false, flags}, timing.afterKeyUp});
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
    flags &= ~it->second;
    keys.push_back({{it->first, false, flags}, timing.afterKeyUp});
  }
  keys.back().then = std::chrono::milliseconds(0);
  return keys;
}

}  // namespace

struct TextInsertionService::PasteAttempt {
  Snapshot snapshot;
  std::string text;
  // The keystroke pastes from the selection, so the text goes there too.
  bool usesSelection = false;
  Transaction::ActiveTransaction transaction;
  // The text on the selection too, when the keystroke pastes from there.
  std::optional<Transaction::ActiveTransaction> selectionTransaction;
  std::vector<KeyEvent> events;
  std::vector<std::chrono::milliseconds> waits;
  // The paste key's down; its up follows it, the modifiers come before and after.
  std::size_t pasteKeyIndex = 0;
  // The clipboard changed (or the paste was finished) before the paste key: only the modifiers
  // came up, nothing was pasted.
  bool pasteKeySkipped = false;
  InsertionCompletion completion;
};

TextInsertionService::Result<void> TextInsertionService::revalidatePasteTarget(
    const Snapshot& snapshot, const AccessibilityOperationBudget& budget) {
  // The frontmost application had no element to check; the preflight pins it by process.
  if (snapshot.strategy != Strategy::frontmostApplicationPaste) {
    KIV_STEP(validateCurrentCompatibilityTarget(snapshot, budget));
  } else {
    KIV_STEP(requireNoSecureFieldFocusedNow(snapshot, budget));
  }
  return requireCompatibilityPastePreflight(snapshot);
}

TextInsertionService::Result<void> TextInsertionService::requireNoSecureFieldFocusedNow(
    const Snapshot& snapshot, const AccessibilityOperationBudget& budget) {
  // A browser switches its accessibility on only when first asked, so one that showed nothing at
  // the press may show its focused field by now: a password field there refuses the paste. Only
  // what is seen refuses; an application that still shows nothing keeps its pinned paste.
  if (snapshot.processIdentifier < 1) return {};
  auto focused = currentFocusedTarget();
  if (!focused || focused->processIdentifier != snapshot.processIdentifier) return {};
  return accessibility_.requireNonSecureTarget(focused->element, budget);
}

void TextInsertionService::insertUsingCompatibilityPaste(const std::string& text, const Snapshot& snapshot,
                                                         const AccessibilityOperationBudget& budget,
                                                         InsertionCompletion completion) {
  auto attempt = prepareCompatibilityPaste(text, snapshot, budget);
  if (!attempt) return complete(std::move(completion), std::unexpected(attempt.error()));
  (*attempt)->completion = std::move(completion);
  saveUserContents(std::move(*attempt));
}

void TextInsertionService::pasteAfterRefusedWrite(const std::string& text, const Snapshot& directSnapshot,
                                                  ServiceError writeError, InsertionCompletion completion) {
  TextInsertionAccessibility::logger().info("Direct Accessibility write failed; trying the guarded paste once");
  // The paste's own checks decide: the same field, still focused, still not secure, and the same
  // selection. A write that got part of the way moved the selection, so nothing is pasted twice;
  // the application answers in order, so a late write shows before those checks read.
  Snapshot paste = directSnapshot;
  paste.strategy = Strategy::compatibilityPaste;
  // The direct attempt used its permit; this one paste gets its own.
  paste.permit = std::make_shared<TextInsertionPermit>();
  insertUsingCompatibilityPaste(
      text, paste, accessibility_.makeBudget(),
      [completion = std::move(completion), writeError = std::move(writeError)](Result<InsertionResult> result) mutable {
        if (!result) {
          TextInsertionAccessibility::logger().info("Refused the paste after the failed direct write");
          return completion(std::unexpected(std::move(writeError)));
        }
        result->pastedAfterRefusedWrite = true;
        completion(std::move(result));
      });
}

TextInsertionService::Result<std::shared_ptr<TextInsertionService::PasteAttempt>>
TextInsertionService::prepareCompatibilityPaste(const std::string& text, const Snapshot& snapshot,
                                                const AccessibilityOperationBudget& budget) {
  // One paste at a time: a second one would take the first one's text for the user's contents.
  if (outstandingPasteTransaction_ || pasteKeysInFlight_ || pasteSaveInFlight_) return clipboardFailed();
  KIV_STEP(budget.check());
  KIV_STEP(revalidatePasteTarget(snapshot, budget));

  auto attempt = std::make_shared<PasteAttempt>();
  attempt->snapshot = snapshot;
  attempt->text = text;
  // The preflight has just pinned the frontmost window to the target, so its class is the target's.
  const auto frontmost = env_.workspace.frontmostApplication();
  const PasteKeystroke keystroke = pasteKeystroke(frontmost ? frontmost->windowClass : std::nullopt);
  attempt->usesSelection = keystroke == PasteKeystroke::shiftInsertFromSelection;
  // Without a selection of ours the terminal would paste whatever it holds.
  if (attempt->usesSelection && !env_.selection) return fail(Error::SelectedTextInsertionUnsupported{});
  const std::uint16_t vKeyCode =
      TISKeyboardLayoutTranslator(env_.keyboardLayout).unmodifiedKeyCode("v").value_or(fallbackVKeyCode);
  for (const PlannedKey& key : keySequence(keystroke, vKeyCode, env_.pasteTiming)) {
    auto event = env_.keyEvents.makeKeyEvent(key.event.virtualKeyCode, key.event.keyDown, key.event.flags);
    if (!event) return operationFailed("create compatibility paste event", -1);
    attempt->events.push_back(*event);
    attempt->waits.push_back(key.then);
  }
  // As many modifiers go down before the key as come up after it.
  attempt->pasteKeyIndex = (attempt->events.size() - 2) / 2;
  TextInsertionAccessibility::logger().info("Compatibility paste keystroke=%s", keystrokeName(keystroke));
  return attempt;
}

struct TextInsertionService::SavedContents {
  std::int64_t clipboardChangeCount = 0;
  std::optional<PasteboardItems> clipboard;
  std::int64_t selectionChangeCount = 0;
  std::optional<PasteboardItems> selection;
};

void TextInsertionService::saveUserContents(std::shared_ptr<PasteAttempt> attempt) {
  // The reads are made here, quickly; the owners are asked on the worker. Whatever anyone copies
  // meanwhile moves the change counts taken now, and the write then refuses.
  auto saved = std::make_shared<SavedContents>();
  saved->clipboardChangeCount = env_.pasteboard.changeCount();
  PasteboardRead clipboardRead = env_.pasteboard.detachedRead();
  PasteboardRead selectionRead;
  if (attempt->usesSelection) {
    saved->selectionChangeCount = env_.selection->changeCount();
    selectionRead = env_.selection->detachedRead();
  }
  const auto bounds =
      Transaction::readBounds(Transaction::serviceLimits, std::chrono::steady_clock::now() + pasteSaveBound);
  Executor::Task resume = whileAlive([attempt, saved](TextInsertionService& service) {
    service.pasteSaveInFlight_ = false;
    if (auto written = service.writePaste(*attempt, std::move(*saved)); !written) {
      return service.complete(std::move(attempt->completion), std::unexpected(written.error()));
    }
    service.startPasteKeys(attempt);
  });
  pasteSaveInFlight_ = true;
  Executor& main = env_.mainExecutor;
  Executor& reads = env_.clipboardReads ? *env_.clipboardReads : main;
  reads.post([&main, saved, bounds, clipboardRead = std::move(clipboardRead), selectionRead = std::move(selectionRead),
              resume = std::move(resume)]() mutable {
    saved->clipboard = clipboardRead(bounds);
    // The selection is of no use once the clipboard could not be saved.
    if (selectionRead && saved->clipboard) saved->selection = selectionRead(bounds);
    main.post(std::move(resume));
  });
}

TextInsertionService::Result<void> TextInsertionService::writePaste(PasteAttempt& attempt, SavedContents saved) {
  auto userContents =
      Transaction::snapshotOf(saved.clipboardChangeCount, saved.clipboard, Transaction::serviceLimits);
  std::optional<Transaction::Snapshot> userSelection;
  if (attempt.usesSelection && userContents) {
    auto selection = Transaction::snapshotOf(saved.selectionChangeCount, saved.selection, Transaction::serviceLimits);
    if (selection) userSelection = std::move(*selection);
  }
  if (!userContents || (attempt.usesSelection && !userSelection)) {
    TextInsertionAccessibility::logger().info("Refused compatibility paste: the pasteboard could not be saved");
    return fail(Error::ClipboardSaveFailed{});
  }
  // Nothing is written yet, so a target that moved meanwhile costs nothing.
  const auto writeBudget = accessibility_.makeBudget();
  KIV_STEP(writeBudget.check());
  KIV_STEP(revalidatePasteTarget(attempt.snapshot, writeBudget));

  // A copy made while the contents were read moved the change count: begin refuses it.
  auto transaction = Transaction::begin(attempt.text, *userContents, env_.pasteboard);
  if (!transaction) return clipboardFailed();
  attempt.transaction = std::move(*transaction);
  if (attempt.usesSelection) {
    auto onSelection = Transaction::begin(attempt.text, *userSelection, *env_.selection);
    if (!onSelection) {
      if (Transaction::isOwned(attempt.transaction, env_.pasteboard)) {
        (void)Transaction::restore(attempt.transaction.snapshot, env_.pasteboard);
      }
      return clipboardFailed();
    }
    attempt.selectionTransaction = std::move(*onSelection);
  }
  return {};
}

bool TextInsertionService::pasteContentsOwned(const PasteAttempt& attempt) const {
  return Transaction::isOwned(attempt.transaction, env_.pasteboard) &&
         (!attempt.selectionTransaction || Transaction::isOwned(*attempt.selectionTransaction, *env_.selection));
}

bool TextInsertionService::pasteStillOwned(const PasteAttempt& attempt) const {
  return outstandingPasteTransaction_ && outstandingPasteTransaction_->identifier == attempt.transaction.identifier &&
         pasteContentsOwned(attempt);
}

void TextInsertionService::startPasteKeys(std::shared_ptr<PasteAttempt> attempt) {
  // Nothing here asks the target anything: our clipboard is served by this thread's event loop,
  // and a target that fetches the new contents as soon as it sees them (Kate does) would be
  // waiting for us while we waited for its answer. The field was re-checked just before the
  // write, and no turn of the loop separates that check from the first key.
  auto restoreOwned = [&] {
    if (Transaction::isOwned(attempt->transaction, env_.pasteboard)) {
      (void)Transaction::restore(attempt->transaction.snapshot, env_.pasteboard);
    }
    if (attempt->selectionTransaction && Transaction::isOwned(*attempt->selectionTransaction, *env_.selection)) {
      (void)Transaction::restore(attempt->selectionTransaction->snapshot, *env_.selection);
    }
  };
  // What the desktop itself says (the window in front, a keyboard grab, the permission to post
  // keys) is asked once more after the write, since it takes no answer from the target.
  if (auto ready = requireCompatibilityPastePreflight(attempt->snapshot); !ready) {
    restoreOwned();
    return complete(std::move(attempt->completion), std::unexpected(ready.error()));
  }
  // The write's read-back, last: another owner since then (a copy, or the compositor's clipboard
  // moving on another thread) is theirs now, and not ours to restore.
  if (!pasteContentsOwned(*attempt)) {
    restoreOwned();
    return complete(std::move(attempt->completion), clipboardFailed());
  }

  // From here the key sequence always runs to its end: a modifier left down would leave the
  // user's keyboard in a modified state.
  attempt->snapshot.permit->consume();
  outstandingPasteTransaction_ = attempt->transaction;
  outstandingSelectionTransaction_ = attempt->selectionTransaction;
  pasteKeysInFlight_ = true;
  postPasteKeys(std::move(attempt), 0);
}

void TextInsertionService::postPasteKeys(std::shared_ptr<PasteAttempt> attempt, std::size_t next) {
  // The loop ran during the modifiers' waits: a copy made then, or the paste finished early (a
  // new dictation, the program ending), would have the key paste what is not the dictated text.
  if (next == attempt->pasteKeyIndex && !pasteStillOwned(*attempt)) {
    attempt->pasteKeySkipped = true;
    next += 2;
  }
  env_.keyEvents.post(attempt->events[next]);
  if (next + 1 < attempt->events.size()) {
    const auto wait = attempt->waits[next];
    env_.mainExecutor.postAfter(wait, whileAlive([attempt = std::move(attempt), next](TextInsertionService& service) {
                          service.postPasteKeys(attempt, next + 1);
                        }));
    return;
  }
  pasteKeysInFlight_ = false;
  if (attempt->pasteKeySkipped) {
    TextInsertionAccessibility::logger().info("Paste key not sent: the clipboard changed before it");
    // Puts back what is still ours, if the paste was not finished already.
    finishOutstandingCompatibilityPaste(attempt->transaction.identifier);
    return complete(std::move(attempt->completion), clipboardFailed());
  }
  scheduleCompatibilityPasteRestore(attempt->transaction);
  TextInsertionAccessibility::logger().info("Submitted one frontmost-target-verified compatibility insertion event");
  // A paste cannot be read back, so it is never reported as verified.
  complete(std::move(attempt->completion), InsertionResult{false, false});
}

void TextInsertionService::scheduleCompatibilityPasteRestore(const Transaction::ActiveTransaction& transaction) {
  pasteRestoreTask_.cancel();
  pasteRestoreTask_ =
      env_.mainExecutor.postAfter(pasteRestoreDelay, whileAlive([identifier = transaction.identifier](TextInsertionService& service) {
                            service.finishOutstandingCompatibilityPaste(identifier);
                          }));
}

void TextInsertionService::finishOutstandingCompatibilityPaste(std::optional<Uuid> expectedIdentifier) {
  if (expectedIdentifier) {
    if (!outstandingPasteTransaction_ || outstandingPasteTransaction_->identifier != *expectedIdentifier) return;
  } else {
    // Keys still going out then leave out the paste key (see postPasteKeys).
    pasteRestoreTask_.cancel();
  }
  pasteRestoreTask_ = {};
  auto transaction = std::move(outstandingPasteTransaction_);
  outstandingPasteTransaction_.reset();
  auto selection = std::move(outstandingSelectionTransaction_);
  outstandingSelectionTransaction_.reset();
  // Contents someone else wrote since the paste stay as they are.
  if (transaction && Transaction::isOwned(*transaction, env_.pasteboard)) {
    (void)Transaction::restore(transaction->snapshot, env_.pasteboard);
  }
  if (selection && env_.selection && Transaction::isOwned(*selection, *env_.selection)) {
    (void)Transaction::restore(selection->snapshot, *env_.selection);
  }
}

}  // namespace kiv

// The guarded paste: the text goes on the pasteboard with a private marker, Command-V goes to
// the verified target, and the user's own pasteboard comes back 1.2 s later, but only while the
// pasteboard still holds exactly what the paste wrote. Every wait runs on the main executor, so
// nothing blocks while a paste is under way.
#include "KivVeskVoice/HotKeysInsertion/TISKeyboardLayoutTranslator.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceSteps.h"

#include "platform/EventModifierFlags.h"

#include <array>

namespace kiv {

using namespace insertion_steps;
using Snapshot = TextInsertionService::FocusedTargetSnapshot;
using Strategy = TextInsertionService::TextInsertionStrategy;
using Transaction = CompatibilityPasteboardTransaction;
using KeyEvent = KeyEventPoster::KeyEvent;

namespace {

constexpr std::uint16_t commandKeyCode = 55;
// Where "v" sits on a US keyboard, for a layout that has no key typing it.
constexpr std::uint16_t fallbackVKeyCode = 9;

std::unexpected<Error> clipboardFailed() { return fail(Error::ClipboardWriteFailed{}); }

}  // namespace

struct TextInsertionService::PasteAttempt {
  Snapshot snapshot;
  Transaction::ActiveTransaction transaction;
  // Command down, V down, V up, Command up.
  std::array<KeyEvent, 4> events;
  InsertionCompletion completion;
};

TextInsertionService::Result<void> TextInsertionService::revalidatePasteTarget(
    const Snapshot& snapshot, const AccessibilityOperationBudget& budget) {
  // The frontmost application has no element to check; the preflight pins it by process.
  if (snapshot.strategy != Strategy::frontmostApplicationPaste) {
    KIV_STEP(validateCurrentCompatibilityTarget(snapshot, budget));
  }
  return requireCompatibilityPastePreflight(snapshot);
}

void TextInsertionService::insertUsingCompatibilityPaste(const std::string& text, const Snapshot& snapshot,
                                                         const AccessibilityOperationBudget& budget,
                                                         InsertionCompletion completion) {
  auto attempt = beginCompatibilityPaste(text, snapshot, budget);
  if (!attempt) return complete(std::move(completion), std::unexpected(attempt.error()));
  (*attempt)->completion = std::move(completion);
  pasteInFlight_ = true;
  // The pasteboard's new owner needs a moment before the target asks it for the text.
  env_.mainExecutor.postAfter(pasteWriteSettle, whileAlive([attempt = *attempt](TextInsertionService& service) {
                        service.continueCompatibilityPaste(attempt);
                      }));
}

TextInsertionService::Result<std::shared_ptr<TextInsertionService::PasteAttempt>>
TextInsertionService::beginCompatibilityPaste(const std::string& text, const Snapshot& snapshot,
                                              const AccessibilityOperationBudget& budget) {
  // One paste at a time: a second one would take the first one's text for the user's contents.
  if (outstandingPasteTransaction_ || pasteInFlight_) return clipboardFailed();
  KIV_STEP(budget.check());
  KIV_STEP(revalidatePasteTarget(snapshot, budget));

  auto attempt = std::make_shared<PasteAttempt>();
  attempt->snapshot = snapshot;
  const std::uint16_t vKeyCode =
      TISKeyboardLayoutTranslator(env_.keyboardLayout).unmodifiedKeyCode("v").value_or(fallbackVKeyCode);
  const std::array<KeyEvent, 4> keys{{{commandKeyCode, true, EventModifierFlags::command},
                                      {vKeyCode, true, EventModifierFlags::command},
                                      {vKeyCode, false, EventModifierFlags::command},
                                      {commandKeyCode, false, 0}}};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto event = env_.keyEvents.makeKeyEvent(keys[i].virtualKeyCode, keys[i].keyDown, keys[i].flags);
    if (!event) return operationFailed("create compatibility paste event", -1);
    attempt->events[i] = *event;
  }

  auto userContents = Transaction::capture(env_.pasteboard, Transaction::serviceLimits);
  if (!userContents) {
    TextInsertionAccessibility::logger().info("Refused compatibility paste: the pasteboard could not be saved");
    return clipboardFailed();
  }
  // Nothing is written yet, so a target that moved meanwhile costs nothing.
  const auto writeBudget = accessibility_.makeBudget();
  KIV_STEP(writeBudget.check());
  KIV_STEP(revalidatePasteTarget(snapshot, writeBudget));

  auto transaction = Transaction::begin(text, *userContents, env_.pasteboard);
  if (!transaction) return clipboardFailed();
  attempt->transaction = std::move(*transaction);
  return attempt;
}

void TextInsertionService::continueCompatibilityPaste(std::shared_ptr<PasteAttempt> attempt) {
  auto finish = [&](Result<InsertionResult> result) {
    pasteInFlight_ = false;
    complete(std::move(attempt->completion), std::move(result));
  };
  // Someone copied during the wait: the pasteboard is theirs now, and not ours to restore.
  if (!Transaction::isOwned(attempt->transaction, env_.pasteboard)) return finish(clipboardFailed());

  const auto keyBudget = accessibility_.makeBudget();
  auto ready = [&]() -> Result<void> {
    KIV_STEP(keyBudget.check());
    return revalidatePasteTarget(attempt->snapshot, keyBudget);
  }();
  if (!ready) {
    if (Transaction::isOwned(attempt->transaction, env_.pasteboard)) {
      (void)Transaction::restore(attempt->transaction.snapshot, env_.pasteboard);
    }
    return finish(std::unexpected(ready.error()));
  }

  // From here the key sequence always runs to its end: a Command key left down would leave
  // the user's keyboard in a modified state.
  attempt->snapshot.permit->consume();
  outstandingPasteTransaction_ = attempt->transaction;
  pasteInFlight_ = false;
  postPasteKeys(std::move(attempt), 0);
}

void TextInsertionService::postPasteKeys(std::shared_ptr<PasteAttempt> attempt, std::size_t next) {
  static constexpr std::array<std::chrono::milliseconds, 3> delays{pasteAfterCommandDown, pasteAfterVDown,
                                                                   pasteAfterVUp};
  env_.keyEvents.post(attempt->events[next]);
  if (next + 1 < attempt->events.size()) {
    env_.mainExecutor.postAfter(delays[next], whileAlive([attempt = std::move(attempt), next](TextInsertionService& service) {
                          service.postPasteKeys(attempt, next + 1);
                        }));
    return;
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
    pasteRestoreTask_.cancel();
  }
  pasteRestoreTask_ = {};
  auto transaction = std::move(outstandingPasteTransaction_);
  outstandingPasteTransaction_.reset();
  // Contents someone else wrote since the paste stay as they are.
  if (transaction && Transaction::isOwned(*transaction, env_.pasteboard)) {
    (void)Transaction::restore(transaction->snapshot, env_.pasteboard);
  }
}

}  // namespace kiv

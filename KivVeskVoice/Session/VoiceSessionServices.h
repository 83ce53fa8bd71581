#pragma once
// The services the session controller makes and owns, each behind a small interface so that
// tests drive scriptable fakes and the application hands in thin adapters over the real ones.
// Each interface holds only what the controller calls; the flows add their members as they
// come. When the application gives no factory, the controller makes the "unavailable" stand-in
// below, which refuses honestly and never pretends to succeed.
#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionServiceError.h"
#include "textcore/VoiceL10n.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kiv {

// The insertion service: captures the field that has focus when a session starts, and later
// inserts into exactly that field, copies a ready result and undoes the last insertion.
class VoiceTextInsertion {
 public:
  using InsertionResult = TextInsertionService::InsertionResult;
  using InsertionCompletion = std::function<void(std::expected<InsertionResult, TextInsertionServiceError>)>;

  // A captured field. Only the insertion service that made it looks inside.
  class Target {
   public:
    virtual ~Target() = default;
  };
  using TargetHandle = std::shared_ptr<const Target>;

  using Answer = std::expected<void, TextInsertionServiceError>;
  using CaptureCompletion = std::function<void(std::expected<TargetHandle, TextInsertionServiceError>)>;
  using AnswerCompletion = std::function<void(Answer)>;

  virtual ~VoiceTextInsertion() = default;
  // Asking another application can take as long as it takes to answer, so every question below
  // answers through a completion: it runs exactly once, on the main executor, possibly before
  // the call returns.
  virtual void captureFocusedTarget(CaptureCompletion completion) = 0;
  // Re-validates a captured field: it must still have focus and still be safe to type into.
  virtual void verifyFocusedTarget(const TargetHandle& target, AnswerCompletion completion) = 0;
  // The same, answered before it returns, for the one check that must hold up the caller (audio
  // may not leave the machine before it); the caller waits for the other application.
  virtual Answer verifyFocusedTargetNow(const TargetHandle& target) = 0;
  // Inserts into a field this service captured. Returns at once; `completion` runs exactly
  // once, later, on the main executor: every insertion finishes.
  virtual void insert(std::string text, const TargetHandle& target, InsertionCompletion completion) = 0;
  // The explicit copy of a ready result.
  virtual void copyToClipboard(const std::string& text, AnswerCompletion completion) = 0;
  // Puts back what the last verified insertion replaced; the record is used up either way,
  // except with `keepWhileNothingHasFocus` while nothing has the keyboard focus: that answers
  // noFocusedElement and keeps the record for another try.
  virtual void undoLastInsertion(bool keepWhileNothingHasFocus, AnswerCompletion completion) = 0;
  // Forgets the undo record and finishes any outstanding compatibility paste.
  virtual void discardUndo() = 0;
};

// The rewrite and translation service over the local language model. A failure reaches the
// controller as its user-facing description, the only thing the controller shows or records.
class VoicePolishing {
 public:
  struct Rewrite {
    std::string text;
    // False when the system's language model wrote it.
    bool byLocalModel = true;
    // Only when the system model stood in for a failed local model: the local model's error.
    std::optional<std::string> localModelFailureNote;
    friend bool operator==(const Rewrite&, const Rewrite&) = default;
  };
  using RewriteReply = std::function<void(std::expected<Rewrite, std::string>)>;
  using TranslationReply = std::function<void(std::expected<std::string, std::string>)>;
  using PrewarmReply = std::function<void(std::expected<void, std::string>)>;

  virtual ~VoicePolishing() = default;
  // Whether a rewrite can run for the locale, with the local model file when one is installed.
  virtual bool isAvailable(const std::string& localeIdentifier,
                           const std::optional<std::filesystem::path>& gemmaModelURL) const = 0;
  // Each reply runs at most once, on the main executor, and not after a stop on `cancel`.
  virtual void polish(std::string text, std::string localeIdentifier, std::vector<std::string> protectedTokens,
                      std::string customInstructions, std::optional<std::filesystem::path> gemmaModelURL,
                      RewriteReply reply, std::stop_token cancel) = 0;
  virtual void translate(std::string text, std::string sourceLocaleIdentifier, std::string targetLocaleIdentifier,
                         std::vector<std::string> protectedTokens, std::optional<std::filesystem::path> gemmaModelURL,
                         TranslationReply reply, std::stop_token cancel) = 0;
  // Loads the local model file with a context ready for a rewrite, one request at a time with
  // the others; the reply follows the same rule as above.
  virtual void prewarmGemma(std::filesystem::path modelURL, PrewarmReply reply, std::stop_token cancel) = 0;
  // Frees the loaded local model, after the requests before it; returns at once.
  virtual void unloadGemma() = 0;
};

// Returns the user to the application they were in after the Action Review window closes.
class ActionReviewFocusCoordinating {
 public:
  virtual ~ActionReviewFocusCoordinating() = default;
  // Remembers the frontmost application unless it is this one.
  virtual void prepareForPresentation() = 0;
  // Activates the remembered application if it still runs as the same process; whether it did.
  virtual bool restoreAfterDismissal() = 0;
  // Forgets the remembered application (shut-down).
  virtual void forgetReturnApplication() = 0;
};

// Stand-ins for an application that has no such service yet.
class UnavailableTextInsertion final : public VoiceTextInsertion {
 public:
  void captureFocusedTarget(CaptureCompletion completion) override {
    completion(std::unexpected(TextInsertionServiceError::NoFocusedElement{}));
  }
  void verifyFocusedTarget(const TargetHandle&, AnswerCompletion completion) override {
    completion(std::unexpected(TextInsertionServiceError::NoFocusedElement{}));
  }
  Answer verifyFocusedTargetNow(const TargetHandle&) override {
    return std::unexpected(TextInsertionServiceError::NoFocusedElement{});
  }
  // Never reached with a target of its own, since it captures none.
  void insert(std::string, const TargetHandle&, InsertionCompletion completion) override {
    completion(std::unexpected(TextInsertionServiceError::NoFocusedElement{}));
  }
  void copyToClipboard(const std::string&, AnswerCompletion completion) override {
    completion(std::unexpected(TextInsertionServiceError::ClipboardWriteFailed{}));
  }
  void undoLastInsertion(bool, AnswerCompletion completion) override {
    completion(std::unexpected(TextInsertionServiceError::NoSafeUndoAvailable{}));
  }
  void discardUndo() override {}
};

// Refuses at once, in the caller's turn, with the service's own sentences.
class UnavailablePolishing final : public VoicePolishing {
 public:
  bool isAvailable(const std::string&, const std::optional<std::filesystem::path>&) const override { return false; }
  void polish(std::string, std::string, std::vector<std::string>, std::string, std::optional<std::filesystem::path>,
              RewriteReply reply, std::stop_token) override {
    reply(std::unexpected(VoiceL10n::format("On-device AI polishing is unavailable.")));
  }
  void translate(std::string, std::string, std::string, std::vector<std::string>, std::optional<std::filesystem::path>,
                 TranslationReply reply, std::stop_token) override {
    reply(std::unexpected(VoiceL10n::format("Download Gemma 4 before using local translation.")));
  }
  void prewarmGemma(std::filesystem::path, PrewarmReply reply, std::stop_token) override {
    reply(std::unexpected(VoiceL10n::format("On-device AI polishing is unavailable.")));
  }
  void unloadGemma() override {}
};

class UnavailableActionReviewFocusCoordinator final : public ActionReviewFocusCoordinating {
 public:
  void prepareForPresentation() override {}
  bool restoreAfterDismissal() override { return false; }
  void forgetReturnApplication() override {}
};

}  // namespace kiv

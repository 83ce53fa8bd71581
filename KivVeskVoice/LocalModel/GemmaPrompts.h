#pragma once
// The four prompts every use of the local model goes through: a dictation rewrite, a
// translation, the choice of one spoken action, and a chat answer. Building a prompt is pure:
// it bounds and defuses every input, and refuses over-long ones before any model work.
#include "KivVeskVoice/LocalModel/Gemma4InferenceError.h"
#include "KivVeskVoice/LocalModel/GemmaConductorActionSelecting.h"
#include "KivVeskVoice/LocalModel/VoiceConversation.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// One request to the generation step: the two turn texts and the response token budget.
struct GemmaPrompt {
  std::string system;
  std::string user;
  std::int64_t maximumResponseTokens = 0;

  friend bool operator==(const GemmaPrompt&, const GemmaPrompt&) = default;
};

namespace GemmaPrompts {

using Built = std::expected<GemmaPrompt, Gemma4InferenceError>;
using Answer = std::expected<std::string, Gemma4InferenceError>;

inline constexpr std::size_t maximumDictationScalars = 4000;
inline constexpr std::size_t maximumTranscriptScalars = 512;
inline constexpr std::size_t maximumAllowedActions = 64;
inline constexpr std::size_t maximumProtectedTokens = 64;
// The same bounds the stored history keeps.
inline constexpr std::size_t maximumQuestionScalars = VoiceConversationArchive::maximumQuestionScalars;
inline constexpr std::size_t maximumNotesScalars = VoiceConversationArchive::maximumNotesScalars;
inline constexpr std::int64_t chatResponseTokens = 1024;
// Excerpt budgets in UTF-8 bytes, tried in turn until the chat prompt fits.
inline constexpr std::array<std::int64_t, 4> chatExcerptBudgets = {12000, 6000, 2000, 0};

// `inputTooLong` above 4000 scalars of dictation.
Built polish(std::string_view dictation, std::string_view localeIdentifier,
             const std::vector<std::string>& protectedTokens, std::string_view customInstructions);
Built translate(std::string_view dictation, std::string_view sourceLocaleIdentifier,
                std::string_view targetLocaleIdentifier, const std::vector<std::string>& protectedTokens);
// `inputTooLong` above 512 scalars of transcript, or for an action list outside 1...64.
Built conductorActionChoice(std::string_view transcript, std::string_view localeIdentifier,
                            const std::vector<GemmaConductorAllowedAction>& allowedActions);

// `inputTooLong` for a question above 4000 scalars or notes above 2000.
std::expected<void, Gemma4InferenceError> checkChatInputs(std::string_view question,
                                                          const VoiceConversation& conversation);
// The chat prompt with past excerpts selected within `excerptByteBudget`.
Built chat(std::string_view question, const VoiceConversation& conversation, std::string_view localeIdentifier,
           std::int64_t excerptByteBudget);

// Answers a chat question through `generate`, retrying with smaller excerpt budgets while the
// prompt is too long. Inputs are checked before the first attempt, `isCancelled` before each.
using Generation = std::function<Answer(const GemmaPrompt&)>;
Answer respond(std::string_view question, const VoiceConversation& conversation, std::string_view localeIdentifier,
               const Generation& generate, const std::function<bool()>& isCancelled);

}  // namespace GemmaPrompts
}  // namespace kiv

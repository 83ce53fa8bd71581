#pragma once
// The AI Chat history as values: answered turns, conversations, and the archive that is the
// plaintext of the encrypted history file, with its storage limits and its JSON form.
#include "KivVeskVoice/LocalModel/VoiceConversationError.h"
#include "common/Uuid.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Dates of the history: seconds since 2001-01-01 00:00:00 UTC held as a double, the very number
// the file stores, so that every stored date reads back bit for bit.
struct VoiceConversationClock {
  using rep = double;
  using period = std::ratio<1>;
  using duration = std::chrono::duration<double>;
  using time_point = std::chrono::time_point<VoiceConversationClock>;
  static constexpr bool is_steady = false;

  // Seconds from 1970-01-01 to 2001-01-01.
  static constexpr double referenceOffsetSeconds = 978307200;

  static time_point now();
  static time_point fromSecondsSinceReferenceDate(double seconds) { return time_point(duration(seconds)); }
  static time_point fromUnixSeconds(double seconds) {
    return fromSecondsSinceReferenceDate(seconds - referenceOffsetSeconds);
  }
  static double secondsSinceReferenceDate(time_point date) { return date.time_since_epoch().count(); }
};
using VoiceConversationDate = VoiceConversationClock::time_point;

struct VoiceConversationTurn {
  Uuid id = Uuid::random();
  VoiceConversationDate date = VoiceConversationClock::now();
  std::string question;
  std::string answer;

  friend bool operator==(const VoiceConversationTurn&, const VoiceConversationTurn&) = default;
};

struct VoiceConversation {
  Uuid id = Uuid::random();
  VoiceConversationDate createdAt = VoiceConversationClock::now();
  std::string notes;
  std::vector<VoiceConversationTurn> turns;  // oldest first

  // "New conversation" while there are no turns; otherwise the first 48 grapheme clusters of
  // the first question, exactly as asked.
  std::string title() const;

  friend bool operator==(const VoiceConversation&, const VoiceConversation&) = default;
};

struct VoiceConversationArchive {
  static constexpr std::int64_t currentVersion = 1;
  static constexpr std::size_t maximumConversations = 100;
  static constexpr std::size_t maximumTurns = 2000;
  static constexpr std::size_t maximumNotesScalars = 2000;
  static constexpr std::size_t maximumQuestionScalars = 4000;
  static constexpr std::size_t maximumAnswerScalars = 16000;

  std::int64_t version = currentVersion;
  std::vector<VoiceConversation> conversations;
  std::optional<Uuid> selectedID;  // may name no conversation; the store repairs that

  // The first broken limit, in a fixed order, as `storageLimit`. The selection is not checked.
  std::expected<void, VoiceConversationError> validate() const;

  // Compact JSON with the field names as keys; dates as seconds since 2001, UUIDs in upper
  // case, "selectedID" left out when nothing is selected. Fails with `storageUnavailable` for a
  // date that has no JSON number (not finite), which could never be read back.
  std::expected<std::string, VoiceConversationError> encoded() const;
  // Every key but "selectedID" is required and must have its type; other keys are ignored.
  // Limits are not checked here (see validate()). Any failure is `storageUnavailable`.
  static std::expected<VoiceConversationArchive, VoiceConversationError> decoded(std::string_view json);

  friend bool operator==(const VoiceConversationArchive&, const VoiceConversationArchive&) = default;
};

}  // namespace kiv

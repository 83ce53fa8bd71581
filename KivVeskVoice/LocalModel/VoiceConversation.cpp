#include "KivVeskVoice/LocalModel/VoiceConversation.h"

#include "common/CanonicalJson.h"
#include "common/TextUnits.h"
#include "textcore/VoiceL10n.h"

#include <cmath>
#include <unordered_set>

namespace kiv {
namespace {

constexpr std::size_t kTitleGraphemes = 48;

template <class T>
using Decoded = std::optional<T>;

// Each reader gives nothing for a missing key or a value of another type.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Decoded<std::string> readString(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

Decoded<Uuid> readUuid(const Json& object, const char* key) {
  auto text = readString(object, key);
  if (!text) return std::nullopt;
  return Uuid::parse(*text);
}

Decoded<VoiceConversationDate> readDate(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  return VoiceConversationClock::fromSecondsSinceReferenceDate(v->get<double>());
}

const Json* readArray(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && v->is_array() ? v : nullptr;
}

Decoded<VoiceConversationTurn> decodeTurn(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto id = readUuid(json, "id");
  auto date = readDate(json, "date");
  auto question = readString(json, "question");
  auto answer = readString(json, "answer");
  if (!id || !date || !question || !answer) return std::nullopt;
  return VoiceConversationTurn{*id, *date, std::move(*question), std::move(*answer)};
}

Decoded<VoiceConversation> decodeConversation(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto id = readUuid(json, "id");
  auto createdAt = readDate(json, "createdAt");
  auto notes = readString(json, "notes");
  const Json* turns = readArray(json, "turns");
  if (!id || !createdAt || !notes || !turns) return std::nullopt;
  VoiceConversation conversation{*id, *createdAt, std::move(*notes), {}};
  conversation.turns.reserve(turns->size());
  for (const Json& t : *turns) {
    auto turn = decodeTurn(t);
    if (!turn) return std::nullopt;
    conversation.turns.push_back(std::move(*turn));
  }
  return conversation;
}

// A JSON number for a date, or nothing when the date has none.
std::optional<Json> dateJson(VoiceConversationDate date) {
  double seconds = VoiceConversationClock::secondsSinceReferenceDate(date);
  if (!std::isfinite(seconds)) return std::nullopt;
  return Json(seconds);
}

// Records hold checked UTF-8; repairing here keeps a stray byte from making the whole
// history unreadable.
Json textJson(const std::string& text) { return Json(sanitizeUtf8(text)); }

template <class Id>
bool hasDuplicateIDs(const std::vector<Id>& items) {
  std::unordered_set<Uuid> seen;
  seen.reserve(items.size());
  for (const auto& item : items)
    if (!seen.insert(item.id).second) return true;
  return false;
}

}  // namespace

VoiceConversationClock::time_point VoiceConversationClock::now() {
  auto unix = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return fromUnixSeconds(unix);
}

std::string VoiceConversation::title() const {
  if (turns.empty()) return VoiceL10n::format("New conversation");
  return std::string(prefixGraphemes(turns.front().question, kTitleGraphemes));
}

std::expected<void, VoiceConversationError> VoiceConversationArchive::validate() const {
  const auto limit = std::unexpected(VoiceConversationError::storageLimit);
  if (version != currentVersion) return limit;
  if (conversations.size() > maximumConversations) return limit;
  if (hasDuplicateIDs(conversations)) return limit;
  for (const auto& conversation : conversations) {
    if (scalarCount(conversation.notes) > maximumNotesScalars) return limit;
    if (conversation.turns.size() > maximumTurns) return limit;
    if (hasDuplicateIDs(conversation.turns)) return limit;
    for (const auto& turn : conversation.turns) {
      if (scalarCount(turn.question) > maximumQuestionScalars) return limit;
      if (scalarCount(turn.answer) > maximumAnswerScalars) return limit;
    }
  }
  return {};
}

std::expected<std::string, VoiceConversationError> VoiceConversationArchive::encoded() const {
  const auto unavailable = std::unexpected(VoiceConversationError::storageUnavailable);
  Json list = Json::array();
  for (const auto& conversation : conversations) {
    Json turns = Json::array();
    for (const auto& turn : conversation.turns) {
      auto date = dateJson(turn.date);
      if (!date) return unavailable;
      // Members are moved in: an initializer list would copy every text once more.
      Json entry = Json::object();
      entry["id"] = turn.id.string();
      entry["date"] = std::move(*date);
      entry["question"] = textJson(turn.question);
      entry["answer"] = textJson(turn.answer);
      turns.push_back(std::move(entry));
    }
    auto createdAt = dateJson(conversation.createdAt);
    if (!createdAt) return unavailable;
    Json entry = Json::object();
    entry["id"] = conversation.id.string();
    entry["createdAt"] = std::move(*createdAt);
    entry["notes"] = textJson(conversation.notes);
    entry["turns"] = std::move(turns);
    list.push_back(std::move(entry));
  }
  Json archive = {{"version", version}, {"conversations", std::move(list)}};
  if (selectedID) archive["selectedID"] = selectedID->string();
  return canonicalJson(archive);
}

std::expected<VoiceConversationArchive, VoiceConversationError> VoiceConversationArchive::decoded(
    std::string_view text) {
  const auto unavailable = std::unexpected(VoiceConversationError::storageUnavailable);
  auto json = parseJson(text);
  if (!json || !json->is_object()) return unavailable;
  const Json* version = member(*json, "version");
  if (!version || !version->is_number_integer()) return unavailable;
  if (version->is_number_unsigned() && version->get<std::uint64_t>() > INT64_MAX) return unavailable;
  const Json* conversations = readArray(*json, "conversations");
  if (!conversations) return unavailable;

  VoiceConversationArchive archive;
  archive.version = version->get<std::int64_t>();
  archive.conversations.reserve(conversations->size());
  for (const Json& c : *conversations) {
    auto conversation = decodeConversation(c);
    if (!conversation) return unavailable;
    archive.conversations.push_back(std::move(*conversation));
  }
  // An explicit null reads as no selection, as an absent key does.
  if (const Json* selected = member(*json, "selectedID"); selected && !selected->is_null()) {
    auto id = readUuid(*json, "selectedID");
    if (!id) return unavailable;
    archive.selectedID = *id;
  }
  return archive;
}

}  // namespace kiv

#include "inputbridge/KivVoiceInputMethodInsertRequest.h"

#include "common/TextUnits.h"

#include <cmath>
#include <limits>

namespace kiv {
namespace {

template <class Int>
std::optional<Int> integerField(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
    return static_cast<Int>(v);
  }
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
      return std::nullopt;
    return static_cast<Int>(v);
  }
  return std::nullopt;
}

const std::string* stringField(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

std::optional<BridgeDate> dateField(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return bridgeDateFromMilliseconds(it->get<double>());
}

}  // namespace

BridgeDate bridgeDateNow() {
  return std::chrono::time_point_cast<BridgeDate::duration>(std::chrono::system_clock::now());
}

std::optional<Json> KivVoiceBridgeJson<KivVoiceInputMethodInsertRequest>::encode(
    const KivVoiceInputMethodInsertRequest& r) {
  double issued = millisecondsSince1970(r.issuedAt), expires = millisecondsSince1970(r.expiresAt);
  if (!std::isfinite(issued) || !std::isfinite(expires)) return std::nullopt;
  if (!isValidUtf8(r.targetBundleIdentifier) || !isValidUtf8(r.finalizedText)) return std::nullopt;
  Json j = Json::object();
  j["expiresAt"] = expires;
  j["finalizedText"] = r.finalizedText;
  j["issuedAt"] = issued;
  j["protocolVersion"] = r.protocolVersion;
  j["requestID"] = r.requestID.string();
  j["targetBundleIdentifier"] = r.targetBundleIdentifier;
  j["targetProcessIdentifier"] = r.targetProcessIdentifier;
  return j;
}

std::optional<KivVoiceInputMethodInsertRequest> KivVoiceBridgeJson<KivVoiceInputMethodInsertRequest>::decode(
    const Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto version = integerField<std::uint16_t>(j, "protocolVersion");
  auto pid = integerField<std::int32_t>(j, "targetProcessIdentifier");
  const std::string* id = stringField(j, "requestID");
  const std::string* bundle = stringField(j, "targetBundleIdentifier");
  const std::string* text = stringField(j, "finalizedText");
  auto issued = dateField(j, "issuedAt");
  auto expires = dateField(j, "expiresAt");
  if (!version || !pid || !id || !bundle || !text || !issued || !expires) return std::nullopt;
  auto uuid = Uuid::parse(*id);
  if (!uuid) return std::nullopt;
  return KivVoiceInputMethodInsertRequest{*version, *uuid, *pid, *bundle, *issued, *expires, *text};
}

}  // namespace kiv

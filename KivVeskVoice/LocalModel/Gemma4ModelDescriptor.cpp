#include "KivVeskVoice/LocalModel/Gemma4ModelDescriptor.h"

#include "common/Logger.h"
#include "common/PrivateFiles.h"
#include "platform/URLComponents.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kiv {

namespace {

const Logger& descriptorLog() {
  static const Logger logger("GemmaModel");
  return logger;
}

// The resource never needs more than this.
constexpr std::size_t kMaximumResourceBytes = 64 * 1024;

bool isLowercaseHex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string stringField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A bare host name: "https://<host>/" must parse back to exactly that host, with nothing else.
bool isBareHost(const std::string& host) {
  if (host.empty()) return false;
  auto url = URLComponents::parse("https://" + host + "/");
  return url && url->host == host && !url->port && !url->user && !url->password && url->path == "/";
}

}  // namespace

std::optional<Gemma4ModelPin> Gemma4ModelPin::fromJSON(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) {
    descriptorLog().error("descriptor_unreadable reason=not_json_object");
    return std::nullopt;
  }
  Gemma4ModelPin pin;
  pin.host = stringField(json, "host");
  pin.revision = stringField(json, "revision");
  pin.sha256 = stringField(json, "sha256");
  pin.licenseURL = stringField(json, "licenseURL");
  if (auto size = json.find("byteCount"); size != json.end() && size->is_number_integer())
    pin.byteCount = size->get<std::int64_t>();
  if (!isBareHost(pin.host) || !isLowercaseHex(pin.revision, 40) || pin.byteCount < 1 ||
      !isLowercaseHex(pin.sha256, 64)) {
    descriptorLog().notice("descriptor_unset reason=incomplete_pin");
    return std::nullopt;
  }
  if (auto license = URLComponents::parse(pin.licenseURL); !license || license->scheme != "https" || !license->host)
    pin.licenseURL.clear();
  return pin;
}

std::optional<Gemma4ModelPin> Gemma4ModelPin::load(const std::filesystem::path& resourceDirectory) {
  auto text = readFile(resourceDirectory / kResourceName, kMaximumResourceBytes);
  if (!text) {
    descriptorLog().error("descriptor_unreadable reason=%s", text.error().description().c_str());
    return std::nullopt;
  }
  return fromJSON(*text);
}

Gemma4ModelDescriptor Gemma4ModelDescriptor::kivVoiceDefault(const std::optional<Gemma4ModelPin>& pin) {
  Gemma4ModelDescriptor d;
  d.displayName = "Gemma 4 E2B";
  d.fileName = "gemma-4-E2B_q4_0-it.gguf";
  if (pin) {
    const std::string repository = "https://" + pin->host + std::string(kRepositoryPath);
    d.downloadURL = repository + "/resolve/" + pin->revision + "/" + d.fileName;
    d.expectedByteCount = pin->byteCount;
    d.sha256 = pin->sha256;
    d.sourceURL = repository;
    d.licenseURL = pin->licenseURL;
  }
  return d;
}

bool Gemma4ModelDescriptor::isPinned() const { return expectedByteCount > 0 && isLowercaseHex(sha256, 64); }

}  // namespace kiv

#include "KivVeskVoice/Whisper/WhisperModelCatalog.h"

#include "common/Logger.h"
#include "common/PrivateFiles.h"

#include <nlohmann/json.hpp>

namespace kiv {

namespace {

const Logger& catalogLog() {
  static const Logger logger("WhisperModels");
  return logger;
}

struct Entry {
  const char* displayKey;
  const char* fileName;
  bool isRecommended;
};

Entry entryFor(WhisperModelID id) {
  switch (id) {
    case WhisperModelID::fast: return {"Fast \u00B7 Whisper Base Q5", "ggml-base-q5_1.bin", false};
    case WhisperModelID::recommended: return {"Recommended \u00B7 Whisper Small Q5", "ggml-small-q5_1.bin", true};
    case WhisperModelID::highAccuracy:
      return {"High Accuracy \u00B7 Whisper Large v3 Turbo Q5", "ggml-large-v3-turbo-q5_0.bin", false};
  }
  return {"", "", false};
}

std::string stringField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A catalog resource never needs more than this.
constexpr std::size_t kMaximumResourceBytes = 64 * 1024;

}  // namespace

WhisperModelDescriptor WhisperModelCatalog::descriptor(WhisperModelID id, const std::optional<WhisperModelSource>& source,
                                                       const std::string& licenseHost, const Pin& pin) {
  const Entry entry = entryFor(id);
  WhisperModelDescriptor d;
  d.id = id;
  d.displayKey = entry.displayKey;
  d.fileName = entry.fileName;
  d.revision = pin.revision;
  d.expectedByteCount = pin.byteCount;
  d.sha256 = pin.sha256;
  if (source) {
    const std::string repository = "https://" + source->host + "/" + source->owner + "/whisper.cpp/";
    d.downloadURL = repository + "resolve/" + pin.revision + "/" + d.fileName;
    d.sourceURL = repository + "blob/" + pin.revision + "/" + d.fileName;
  }
  if (!licenseHost.empty()) d.licenseURL = "https://" + licenseHost + "/openai/whisper/blob/main/LICENSE";
  d.isRecommended = entry.isRecommended;
  return d;
}

WhisperModelCatalog::WhisperModelCatalog() {
  for (auto id : WhisperModelIDs::allCases) all_.push_back(descriptor(id, std::nullopt, "", Pin{}));
}

WhisperModelCatalog WhisperModelCatalog::fromJSON(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) {
    catalogLog().error("catalog_unreadable reason=not_json_object");
    return WhisperModelCatalog();
  }
  std::optional<WhisperModelSource> source;
  WhisperModelSource candidate{stringField(json, "host"), stringField(json, "owner")};
  if (!candidate.host.empty() && !candidate.owner.empty()) source = candidate;
  const std::string licenseHost = stringField(json, "licenseHost");

  nlohmann::json models = json.contains("models") && json["models"].is_object() ? json["models"] : nlohmann::json::object();
  std::vector<WhisperModelDescriptor> all;
  for (auto id : WhisperModelIDs::allCases) {
    Pin pin;
    auto it = models.find(std::string(rawValue(id)));
    if (it != models.end() && it->is_object()) {
      pin.revision = stringField(*it, "revision");
      pin.sha256 = stringField(*it, "sha256");
      auto size = it->find("byteCount");
      if (size != it->end() && size->is_number_integer()) pin.byteCount = size->get<std::int64_t>();
    }
    all.push_back(descriptor(id, source, licenseHost, pin));
  }
  if (!source) catalogLog().notice("catalog_unset reason=no_trusted_source");
  return WhisperModelCatalog(source, std::move(all));
}

WhisperModelCatalog WhisperModelCatalog::load(const std::filesystem::path& resourceDirectory) {
  auto text = readFile(resourceDirectory / kResourceName, kMaximumResourceBytes);
  if (!text) {
    catalogLog().error("catalog_unreadable reason=%s", text.error().description().c_str());
    return WhisperModelCatalog();
  }
  return fromJSON(*text);
}

}  // namespace kiv

#pragma once
// The three downloadable Whisper models. Their names and files are fixed here; the pins (the
// hosting service's host, the repository owner, and each file's revision, size and SHA-256)
// come from the resource "WhisperModelCatalog.json" in the application's resource folder:
//
//   { "host": "…", "owner": "…", "licenseHost": "…",
//     "models": { "<raw model id>": { "revision": "…", "byteCount": 123, "sha256": "…" }, … } }
//
// A missing, unreadable or incomplete resource leaves the source unset, and with no trusted
// source every descriptor fails isValidPinnedArtifact: nothing is checked or downloaded.
#include "KivVeskVoice/Whisper/WhisperModelDescriptor.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv {

class WhisperModelCatalog {
 public:
  static constexpr std::string_view kResourceName = "WhisperModelCatalog.json";

  // No pins: the three models with their names and files, trusted by nothing.
  WhisperModelCatalog();
  // The pins of the resource in `resourceDirectory`.
  static WhisperModelCatalog load(const std::filesystem::path& resourceDirectory);
  // The pins of a resource's text; anything malformed leaves what it concerns unset.
  static WhisperModelCatalog fromJSON(std::string_view text);
  // Built from known values (tests, tools).
  WhisperModelCatalog(std::optional<WhisperModelSource> source, std::vector<WhisperModelDescriptor> all)
      : source_(std::move(source)), all_(std::move(all)) {}

  const std::optional<WhisperModelSource>& source() const { return source_; }
  const std::vector<WhisperModelDescriptor>& all() const { return all_; }  // fast, recommended, highAccuracy
  const WhisperModelDescriptor& fast() const { return all_[0]; }
  const WhisperModelDescriptor& recommended() const { return all_[1]; }
  const WhisperModelDescriptor& highAccuracy() const { return all_[2]; }

  bool isValidPinnedArtifact(const WhisperModelDescriptor& descriptor) const {
    return descriptor.isValidPinnedArtifact(source_);
  }

  struct Pin {
    std::string revision;
    std::int64_t byteCount = 0;
    std::string sha256;
  };
  // A descriptor of one of the three models with the given pins; the URLs are built from
  // `source` (left empty without one).
  static WhisperModelDescriptor descriptor(WhisperModelID id, const std::optional<WhisperModelSource>& source,
                                           const std::string& licenseHost, const Pin& pin);

 private:
  std::optional<WhisperModelSource> source_;
  std::vector<WhisperModelDescriptor> all_;
};

}  // namespace kiv

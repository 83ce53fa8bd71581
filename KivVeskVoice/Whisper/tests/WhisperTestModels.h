#pragma once
// Small pinned models for tests: a descriptor whose pins match the given content, served from
// "https://localhost/kivtest/whisper.cpp/resolve/<revision>/<file>".
#include "KivVeskVoice/Whisper/WhisperModelCatalog.h"
#include "common/Sha256.h"

#include <string>
#include <vector>

namespace kiv::testing {

inline const WhisperModelSource kTestSource{"localhost", "kivtest"};
inline const std::string kTestRevision = "0123456789abcdef0123456789abcdef01234567";

inline std::string testModelContent(std::size_t size, char seed = 'a') {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(seed + i * 31 % 251);
  return content;
}

inline WhisperModelDescriptor testDescriptor(WhisperModelID id, const std::string& content) {
  return WhisperModelCatalog::descriptor(id, kTestSource, "source.example",
                                         {kTestRevision, static_cast<std::int64_t>(content.size()), sha256Hex(content)});
}

inline std::string testPath(const WhisperModelDescriptor& d) {
  return "/kivtest/whisper.cpp/resolve/" + d.revision + "/" + d.fileName;
}

// The catalog of the three models with the given contents.
inline WhisperModelCatalog testCatalog(const std::string& fast, const std::string& recommended,
                                       const std::string& highAccuracy) {
  return WhisperModelCatalog(kTestSource, {testDescriptor(WhisperModelID::fast, fast),
                                           testDescriptor(WhisperModelID::recommended, recommended),
                                           testDescriptor(WhisperModelID::highAccuracy, highAccuracy)});
}

}  // namespace kiv::testing

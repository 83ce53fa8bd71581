#include "KivVeskVoice/Whisper/WhisperModelDescriptor.h"

#include "platform/URLComponents.h"

#include <algorithm>
#include <filesystem>

namespace kiv {

namespace {

bool isLowercaseHex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A file URL made from the name has the name, unchanged, as its last component.
bool isSinglePathComponent(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  return std::filesystem::path(name).filename().string() == name && name != "." && name != "..";
}

}  // namespace

// The rules apply in order; the first that fails decides.
bool WhisperModelDescriptor::isValidPinnedArtifact(const std::optional<WhisperModelSource>& trusted) const {
  if (!trusted || trusted->host.empty() || trusted->owner.empty()) return false;
  if (expectedByteCount < 1) return false;
  if (!isSinglePathComponent(fileName)) return false;
  if (fileName.starts_with(".")) return false;
  if (!isLowercaseHex(revision, 40)) return false;
  if (!isLowercaseHex(sha256, 64)) return false;
  auto url = URLComponents::parse(downloadURL);
  if (!url) return false;
  if (url->scheme != "https") return false;
  if (url->host != trusted->host) return false;
  if (url->port || url->user || url->password || url->query || url->fragment) return false;
  return url->path == "/" + trusted->owner + "/whisper.cpp/resolve/" + revision + "/" + fileName;
}

}  // namespace kiv

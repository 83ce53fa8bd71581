#pragma once
// The one downloadable local language model file. Its names are fixed here; the pins (the
// hosting service's host, the file's revision, exact size and SHA-256, and the licence page)
// come from the resource "Gemma4ModelDescriptor.json" in the application's resource folder:
//
//   { "host": "…", "revision": "<40 lower-case hex>", "byteCount": 123,
//     "sha256": "<64 lower-case hex>", "licenseURL": "https://…" }
//
// The resource is taken whole or not at all: while anything but the licence page is missing or
// malformed the descriptor stays unset (no URLs, no size, no digest), and an unset descriptor
// is trusted by nothing, so nothing is downloaded and no installed file can be judged.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct Gemma4ModelPin {
  std::string host;
  std::string revision;
  std::int64_t byteCount = 0;
  std::string sha256;
  std::string licenseURL;  // may be empty
  bool operator==(const Gemma4ModelPin&) const = default;

  static constexpr std::string_view kResourceName = "Gemma4ModelDescriptor.json";
  // The pin of the resource in `resourceDirectory`; none while it is unset or malformed.
  static std::optional<Gemma4ModelPin> load(const std::filesystem::path& resourceDirectory);
  static std::optional<Gemma4ModelPin> fromJSON(std::string_view text);
};

struct Gemma4ModelDescriptor {
  std::string displayName;
  std::string fileName;
  std::string downloadURL;
  std::int64_t expectedByteCount = 0;
  std::string sha256;
  std::string sourceURL;
  std::string licenseURL;
  bool operator==(const Gemma4ModelDescriptor&) const = default;

  static constexpr std::string_view kRepositoryPath = "/google/gemma-4-E2B-it-qat-q4_0-gguf";

  // The application's model: the fixed names with `pin`'s values (unset without one).
  static Gemma4ModelDescriptor kivVoiceDefault(const std::optional<Gemma4ModelPin>& pin);
  // Whether a file can be judged against it: a positive size and a well-formed digest.
  bool isPinned() const;
};

}  // namespace kiv

#pragma once
// One pinned model of the native speech engine: the engine it serves, the repository revision
// and every file with its download location, exact size and SHA-256. Artifacts come from the
// resource "NativeASRCatalog.json", a JSON array of
//
//   { "id": "parakeet", "revision": "<40 hex>",
//     "files": [ { "path": "a/b.bin", "url": "https://…", "bytes": 123, "sha256": "<64 hex>" } ] }
//
// Every key is required and other keys are ignored; a catalog with any entry that does not
// decode is empty as a whole. An entry that decodes but breaks a pinning rule stays, and is
// refused by validate() before anything is downloaded or used.
#include "KivVeskVoice/Speech/NativeASRError.h"
#include "common/FileError.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv {

// Why one installed file was not accepted: the model itself (invalidModel), or the file system,
// whose error (cancellation included, see FileError::isCancelled) is passed on unchanged.
using NativeASRVerificationFailure = std::variant<NativeASRError, FileError>;
std::string errorDescription(const NativeASRVerificationFailure& failure);

struct NativeASRArtifact {
  struct File {
    std::string path;  // relative, "/"-separated, inside the model directory
    std::string url;   // an absolute URL
    std::int64_t bytes = 0;
    std::string sha256;
    bool operator==(const File&) const = default;
  };

  std::string id;  // the raw value of the engine it serves
  std::string revision;
  std::vector<File> files;  // in the order of download and verification

  bool operator==(const NativeASRArtifact&) const = default;

  static constexpr std::string_view catalogResourceName = "NativeASRCatalog.json";

  // The decoded catalog; empty when anything in it fails to decode.
  static std::vector<NativeASRArtifact> decodeCatalog(std::string_view json);
  // The catalog resource in `resourceDirectory`; empty when it is missing or unreadable.
  static std::vector<NativeASRArtifact> loadCatalog(const std::filesystem::path& resourceDirectory);

  // The name of the artifact's model directory: id + "-" + revision.
  std::string directoryName() const { return id + "-" + revision; }
  // The sum of the files' sizes; nothing when it does not fit in 64 bits.
  static std::optional<std::int64_t> totalBytes(std::span<const File> files);

  // Checks the pinning rules in order and stops at the first broken one with invalidModel.
  // `modelHost` is the one host that may serve model files.
  std::expected<void, NativeASRError> validate(std::string_view modelHost) const;

  // Proves that `file` lies under `directory` with no symbolic link on the way (the directory
  // itself included), is a regular file of exactly the pinned size, and has the pinned
  // SHA-256 (compared in lower case, exactly). Blocking: run it off the main executor.
  // `isCancelled` is asked before each 4 MiB read.
  static std::expected<void, NativeASRVerificationFailure> verify(const File& file,
                                                                  const std::filesystem::path& directory,
                                                                  const std::function<bool()>& isCancelled = {});
};

}  // namespace kiv

#pragma once
// The stand-in for a code signature on this system: a small JSON file beside an executable,
// "<executable>.signature.v1.json", naming the program (bundle, signing and team identifier)
// and recording the SHA-256 of the executable file. The recorded hash plays the role of the
// code-directory hash; the signature holds when the executable's bytes still have that hash.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct CodeSignatureManifest {
  static constexpr std::string_view fileSuffix = ".signature.v1.json";
  static constexpr std::size_t maximumFileBytes = 65536;

  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> signingIdentifier;
  std::optional<std::string> teamIdentifier;
  std::vector<std::uint8_t> executableSHA256;  // 32 bytes

  static std::filesystem::path pathBeside(const std::filesystem::path& executable);

  // Keys "bundleIdentifier", "signingIdentifier", "teamIdentifier" and "executableSHA256"
  // (64 hexadecimal digits). An identifier that is missing or not a string is none and the
  // other fields stand, as with a signature's information; the decisions over an identity
  // refuse one without its identifiers. None when the file is not a JSON object or the hash
  // is missing or malformed: without it the manifest vouches for nothing.
  static std::optional<CodeSignatureManifest> parse(std::string_view text);
  std::string render() const;

  friend bool operator==(const CodeSignatureManifest&, const CodeSignatureManifest&) = default;
};

// SHA-256 of everything readable from `fd`, from its current offset; none on a read error.
std::optional<std::vector<std::uint8_t>> sha256OfDescriptor(int fd);

}  // namespace kiv

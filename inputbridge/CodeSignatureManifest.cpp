#include "inputbridge/CodeSignatureManifest.h"

#include "common/CanonicalJson.h"
#include "common/Sha256.h"

#include <cerrno>

#include <unistd.h>

namespace kiv {
namespace {

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

}  // namespace

std::filesystem::path CodeSignatureManifest::pathBeside(const std::filesystem::path& executable) {
  auto p = executable;
  p += fileSuffix;
  return p;
}

std::optional<CodeSignatureManifest> CodeSignatureManifest::parse(std::string_view text) {
  auto json = parseJson(text);
  if (!json || !json->is_object()) return std::nullopt;
  CodeSignatureManifest m;
  auto identifier = [&](const char* key) -> std::optional<std::string> {
    auto it = json->find(key);
    if (it == json->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  m.bundleIdentifier = identifier("bundleIdentifier");
  m.signingIdentifier = identifier("signingIdentifier");
  m.teamIdentifier = identifier("teamIdentifier");
  auto hash = json->find("executableSHA256");
  if (hash == json->end() || !hash->is_string()) return std::nullopt;
  auto digest = fromHex(hash->get_ref<const std::string&>());
  if (!digest || digest->size() != 32) return std::nullopt;
  m.executableSHA256 = std::move(*digest);
  return m;
}

std::string CodeSignatureManifest::render() const {
  Json j = Json::object();
  if (bundleIdentifier) j["bundleIdentifier"] = *bundleIdentifier;
  if (signingIdentifier) j["signingIdentifier"] = *signingIdentifier;
  if (teamIdentifier) j["teamIdentifier"] = *teamIdentifier;
  j["executableSHA256"] = hexLowercase(executableSHA256);
  return canonicalJson(j);
}

std::optional<std::vector<std::uint8_t>> sha256OfDescriptor(int fd) {
  Sha256 hash;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    hash.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
  }
  auto digest = hash.finish();
  return std::vector<std::uint8_t>(digest.begin(), digest.end());
}

}  // namespace kiv

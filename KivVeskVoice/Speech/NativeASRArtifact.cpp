#include "KivVeskVoice/Speech/NativeASRArtifact.h"

#include "common/CanonicalJson.h"
#include "common/Overloaded.h"
#include "common/PrivateFiles.h"
#include "common/Sha256.h"
#include "common/TextUnits.h"
#include "platform/URLComponents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <set>

namespace kiv {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaximumCatalogBytes = 1 << 20;

// ASCII and full-width digits and letters a–f, each one scalar.
bool isHexDigit(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F') ||
         (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

// Exactly `length` characters, all hexadecimal digits. No digit combines with its neighbour, so
// when every scalar is a digit every character is one scalar and the counts agree.
bool isHexText(std::string_view text, std::size_t length) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!isHexDigit(decodeScalar(text, pos))) return false;
    if (++count > length) return false;
  }
  return count == length;
}

bool isPlainRelativePath(std::string_view path) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view piece = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<std::string> stringMember(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<NativeASRArtifact::File> decodeFile(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto path = stringMember(object, "path");
  auto url = stringMember(object, "url");
  auto sha256 = stringMember(object, "sha256");
  auto bytes = object.find("bytes");
  if (!path || !url || !sha256 || bytes == object.end()) return std::nullopt;
  if (bytes->is_number_unsigned()) {
    if (bytes->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
  } else if (!bytes->is_number_integer()) {
    return std::nullopt;
  }
  auto parsed = URLComponents::parse(*url);
  if (!parsed || !parsed->scheme) return std::nullopt;  // an absolute URL
  return NativeASRArtifact::File{*path, *url, bytes->get<std::int64_t>(), *sha256};
}

std::optional<NativeASRArtifact> decodeArtifact(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto id = stringMember(object, "id");
  auto revision = stringMember(object, "revision");
  auto files = object.find("files");
  if (!id || !revision || files == object.end() || !files->is_array()) return std::nullopt;
  NativeASRArtifact artifact{*id, *revision, {}};
  for (const auto& entry : *files) {
    auto file = decodeFile(entry);
    if (!file) return std::nullopt;
    artifact.files.push_back(std::move(*file));
  }
  return artifact;
}

struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string errorDescription(const NativeASRVerificationFailure& failure) {
  return std::visit(Overloaded{
                        [](NativeASRError e) { return errorDescription(e); },
                        [](const FileError& e) { return e.description(); },
                    },
                    failure);
}

std::vector<NativeASRArtifact> NativeASRArtifact::decodeCatalog(std::string_view json) {
  auto root = parseJson(json);
  if (!root || !root->is_array()) return {};
  std::vector<NativeASRArtifact> artifacts;
  for (const auto& entry : *root) {
    auto artifact = decodeArtifact(entry);
    if (!artifact) return {};
    artifacts.push_back(std::move(*artifact));
  }
  return artifacts;
}

std::vector<NativeASRArtifact> NativeASRArtifact::loadCatalog(const fs::path& resourceDirectory) {
  auto text = readFile(resourceDirectory / catalogResourceName, kMaximumCatalogBytes);
  if (!text) return {};
  return decodeCatalog(*text);
}

std::optional<std::int64_t> NativeASRArtifact::totalBytes(std::span<const File> files) {
  std::int64_t total = 0;
  for (const auto& file : files)
    if (__builtin_add_overflow(total, file.bytes, &total)) return std::nullopt;
  return total;
}

std::expected<void, NativeASRError> NativeASRArtifact::validate(std::string_view modelHost) const {
  const auto refuse = std::unexpected(NativeASRError::invalidModel);
  if (id != "parakeet") return refuse;
  if (!isHexText(revision, 40)) return refuse;
  if (files.empty()) return refuse;
  std::set<std::string_view> paths;
  for (const auto& file : files)
    if (!paths.insert(file.path).second) return refuse;
  for (const auto& file : files) {
    if (!isPlainRelativePath(file.path)) return refuse;
    if (file.path.find('\\') != std::string::npos) return refuse;
    auto url = URLComponents::parse(file.url);
    if (!url || url->scheme != "https") return refuse;
    if (!url->host || modelHost.empty() || *url->host != modelHost) return refuse;
    if (url->user || url->password) return refuse;
    auto path = url->percentDecodedPath();
    if (!path || path->find("/resolve/" + revision + "/") == std::string::npos) return refuse;
    if (!path->ends_with("/" + file.path)) return refuse;
    if (file.bytes < 1) return refuse;
    if (!isHexText(file.sha256, 64)) return refuse;
  }
  return {};
}

std::expected<void, NativeASRVerificationFailure> NativeASRArtifact::verify(const File& file, const fs::path& directory,
                                                                            const std::function<bool()>& isCancelled) {
  const auto invalid = std::unexpected(NativeASRVerificationFailure(NativeASRError::invalidModel));
  // Every step from the model directory down to the file, each checked for a link.
  fs::path item = directory;
  struct stat attributes {};
  auto step = [&]() -> std::expected<bool, FileError> {
    if (::lstat(item.c_str(), &attributes) != 0) return std::unexpected(FileError::fromErrno("lstat"));
    return S_ISLNK(attributes.st_mode);
  };
  auto isLink = step();
  if (!isLink) return std::unexpected(isLink.error());
  if (*isLink) return invalid;
  std::size_t start = 0;
  const std::string_view path = file.path;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) {
      item /= std::string(path.substr(start, slash - start));
      isLink = step();
      if (!isLink) return std::unexpected(isLink.error());
      if (*isLink) return invalid;
    }
    start = slash + 1;
  }
  if (!S_ISREG(attributes.st_mode) || attributes.st_size != file.bytes) return invalid;

  // No link may be swapped in between the check and the read.
  FileDescriptor handle{::open(item.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (handle.fd < 0) {
    if (errno == ELOOP) return invalid;
    return std::unexpected(FileError::fromErrno("open"));
  }
  struct stat opened {};
  if (::fstat(handle.fd, &opened) != 0) return std::unexpected(FileError::fromErrno("fstat"));
  if (opened.st_dev != attributes.st_dev || opened.st_ino != attributes.st_ino || !S_ISREG(opened.st_mode) ||
      opened.st_size != file.bytes)
    return invalid;

  auto digest = sha256HexOfDescriptor(handle.fd, isCancelled);
  if (!digest) return std::unexpected(digest.error());
  if (*digest != file.sha256) return invalid;
  return {};
}

}  // namespace kiv

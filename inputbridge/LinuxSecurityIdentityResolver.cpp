#include "inputbridge/CodeSignatureManifest.h"
#include "inputbridge/KivVoiceSecurityIdentityResolver.h"
#include "inputbridge/UniqueFd.h"
#include "platform/Bundle.h"
#include "platform/linux/ReadLink.h"

#include <cerrno>
#include <climits>
#include <string_view>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace {

// Opens a file for reading without blocking on a FIFO or device placed where a file belongs;
// only regular files are kept.
UniqueFd openRegularFile(int dirFd, const char* path) {
  UniqueFd fd(::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  return fd;
}

std::optional<CodeSignatureManifest> readManifest(const std::filesystem::path& path) {
  UniqueFd fd = openRegularFile(AT_FDCWD, path.c_str());
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > CodeSignatureManifest::maximumFileBytes) return std::nullopt;
  }
  return CodeSignatureManifest::parse(text);
}

// What the kernel appends to the link of a process whose executable is no longer in its folder.
constexpr std::string_view deletedSuffix = " (deleted)";

template <class T>
bool socketOption(int fd, int option, T& value) {
  socklen_t length = sizeof value;
  return ::getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 && length == sizeof value;
}

}  // namespace

LinuxSecurityIdentityResolver::LinuxSecurityIdentityResolver()
    : LinuxSecurityIdentityResolver(&LinuxSecurityIdentityResolver::onlyRootCanChange) {}

LinuxSecurityIdentityResolver::LinuxSecurityIdentityResolver(ProtectionCheck isProtected)
    : isProtected_(std::move(isProtected)) {}

bool LinuxSecurityIdentityResolver::onlyRootCanChange(const std::filesystem::path& path) {
  if (!path.is_absolute()) return false;
  for (auto p = path;; p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    if (p == p.root_path()) return true;
  }
}

bool LinuxSecurityIdentityResolver::onlyOwnerCanChange(const std::filesystem::path& path, std::uint32_t user) {
  struct stat st {};
  if (!path.is_absolute() || ::lstat(path.c_str(), &st) != 0) return false;
  // Root's file counts only where root alone can change everything above it too.
  if (st.st_uid == 0) return onlyRootCanChange(path);
  if (st.st_uid != user) return false;
  for (auto p = path;; p = p.parent_path()) {
    if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    if ((st.st_uid != 0 && st.st_uid != user) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    if (p == p.root_path()) return true;
  }
}

std::filesystem::path LinuxSecurityIdentityResolver::mainExecutable(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return path;
  auto name = path.has_filename() ? path.filename() : path.parent_path().filename();
  if (name.extension() == ".app") return path / "Contents" / "MacOS" / name.stem();
  // A bundle folder under a passing name (a copy being installed) names its executable.
  const auto bundle = Bundle::atPath(path);
  const Json* executable = bundle.objectForInfoDictionaryKey("CFBundleExecutable");
  if (executable && executable->is_string()) {
    std::filesystem::path file = executable->get<std::string>();
    if (file.has_filename() && file == file.filename() && file != "." && file != "..")
      return path / "Contents" / "MacOS" / file;
  }
  return path / "Contents" / "MacOS" / name.stem();
}

KivVoiceCodeIdentity LinuxSecurityIdentityResolver::identity(int executableFd,
                                                             const std::filesystem::path& executablePath,
                                                             std::uint32_t euid, std::int32_t pid) const {
  KivVoiceCodeIdentity id;
  id.effectiveUserIdentifier = euid;
  id.processIdentifier = pid;
  auto manifestPath = CodeSignatureManifest::pathBeside(executablePath);
  auto manifest = readManifest(manifestPath);
  if (!manifest) return id;  // no readable signature: every optional field stays empty
  struct stat st {};
  if (::fstat(executableFd, &st) == 0)
    id.executableFile = KivVoiceFileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  auto digest = sha256OfDescriptor(executableFd);
  id.bundleIdentifier = manifest->bundleIdentifier;
  id.signingIdentifier = manifest->signingIdentifier;
  if (isProtected_(executablePath) && isProtected_(manifestPath)) id.teamIdentifier = manifest->teamIdentifier;
  id.cdHash = manifest->executableSHA256;
  id.mainExecutablePath = executablePath.string();
  id.signatureIsValid = digest && *digest == manifest->executableSHA256;
  id.installIsProtected = onlyOwnerCanChange(executablePath, euid) && onlyOwnerCanChange(manifestPath, euid);
  return id;
}

std::optional<KivVoiceCodeIdentity> LinuxSecurityIdentityResolver::processIdentity(int pid,
                                                                                   std::uint32_t euid) const {
  std::string procPath = "/proc/" + std::to_string(pid);
  UniqueFd proc(::open(procPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc) return std::nullopt;
  // The entry's owner is the process's user; a different one means the process identifier
  // now names another process.
  struct stat st {};
  if (::fstat(proc.get(), &st) != 0 || st.st_uid != euid) return std::nullopt;
  UniqueFd executable = openRegularFile(proc.get(), "exe");
  auto path = readLinkAt(proc.get(), "exe");
  if (!executable || !path) return std::nullopt;
  // A program whose file was removed or replaced since it started is no longer the file at
  // that path: it keeps only its user and process.
  if (path->ends_with(deletedSuffix)) {
    KivVoiceCodeIdentity orphan;
    orphan.effectiveUserIdentifier = euid;
    orphan.processIdentifier = pid;
    return orphan;
  }
  return identity(executable.get(), *path, euid, pid);
}

std::optional<KivVoiceCodeIdentity> LinuxSecurityIdentityResolver::currentProcessIdentity() const {
  return processIdentity(static_cast<int>(::getpid()), static_cast<std::uint32_t>(::geteuid()));
}

std::optional<KivVoiceCodeIdentity> LinuxSecurityIdentityResolver::runningProcessIdentity(
    std::int32_t processIdentifier) const {
  if (processIdentifier < 1) return std::nullopt;
  return processIdentity(processIdentifier, static_cast<std::uint32_t>(::geteuid()));
}

std::optional<KivVoiceCodeIdentity> LinuxSecurityIdentityResolver::staticIdentity(
    const std::filesystem::path& path, std::uint32_t euid) const {
  std::error_code ec;
  auto executablePath = std::filesystem::canonical(mainExecutable(path), ec);
  if (ec) return std::nullopt;
  UniqueFd executable = openRegularFile(AT_FDCWD, executablePath.c_str());
  if (!executable) return std::nullopt;
  return identity(executable.get(), executablePath, euid, 0);
}

std::optional<KivVoiceCodeIdentity> LinuxSecurityIdentityResolver::connectedPeerIdentity(int socket) const {
  int domain = 0, type = 0;
  if (!socketOption(socket, SO_DOMAIN, domain) || domain != AF_UNIX) return std::nullopt;
  if (!socketOption(socket, SO_TYPE, type) || type != SOCK_STREAM) return std::nullopt;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) return std::nullopt;
  ucred credentials{};
  if (!socketOption(socket, SO_PEERCRED, credentials) || credentials.pid <= 0) return std::nullopt;
  auto euid = static_cast<std::uint32_t>(credentials.uid);
  if (euid != static_cast<std::uint32_t>(::geteuid())) {
    // Another user's process is refused on its user alone; nothing of it is read.
    KivVoiceCodeIdentity foreign;
    foreign.effectiveUserIdentifier = euid;
    foreign.processIdentifier = credentials.pid;
    return foreign;
  }
  return processIdentity(credentials.pid, euid);
}

}  // namespace kiv

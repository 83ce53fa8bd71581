#pragma once
// The target of a symbolic link, read relative to an open folder; none when it cannot be read
// or does not fit a path.
#include <climits>
#include <optional>
#include <string>

#include <unistd.h>

namespace kiv {

inline std::optional<std::string> readLinkAt(int dirFd, const char* name) {
  std::string target(PATH_MAX, '\0');
  ssize_t n = ::readlinkat(dirFd, name, target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

}  // namespace kiv

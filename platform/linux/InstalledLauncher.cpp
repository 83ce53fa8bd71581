#include "platform/linux/InstalledLauncher.h"

#include <system_error>

namespace kiv {

namespace fs = std::filesystem;

namespace {

// `<prefix>/bin/<name>` when it leads to `real` (canonical), else `real`.
fs::path installedLinkOr(const fs::path& real, const char* name) {
  // Above MacOS, Contents, KivVoice.app, kivvoice and lib is the prefix.
  fs::path prefix = real.parent_path();
  for (int up = 0; up < 5; ++up) prefix = prefix.parent_path();
  const fs::path link = prefix / "bin" / name;
  std::error_code error;
  const fs::path target = fs::canonical(link, error);
  if (!error && target == real) return link;
  return real;
}

}  // namespace

fs::path launcherForExecutable(const fs::path& executable) {
  std::error_code error;
  const fs::path real = fs::canonical(executable, error);
  if (error) return executable;
  return installedLinkOr(real, "kivvoice");
}

fs::path keySenderForExecutable(const fs::path& executable) {
  std::error_code error;
  const fs::path real = fs::canonical(executable, error);
  if (error) return executable;
  const fs::path sender = fs::canonical(real.parent_path() / "KivVoiceKey", error);
  if (error) return installedLinkOr(real, "kivvoice");
  return installedLinkOr(sender, "kivvoice-key");
}

}  // namespace kiv

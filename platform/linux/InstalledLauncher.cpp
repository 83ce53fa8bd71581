#include "platform/linux/InstalledLauncher.h"

#include <system_error>

namespace kiv {

namespace fs = std::filesystem;

fs::path launcherForExecutable(const fs::path& executable) {
  std::error_code error;
  const fs::path real = fs::canonical(executable, error);
  if (error) return executable;
  // Above MacOS, Contents, KivVoice.app, kivvoice and lib is the prefix.
  fs::path prefix = real.parent_path();
  for (int up = 0; up < 5; ++up) prefix = prefix.parent_path();
  const fs::path launcher = prefix / "bin" / "kivvoice";
  const fs::path target = fs::canonical(launcher, error);
  if (!error && target == real) return launcher;
  return real;
}

}  // namespace kiv

#pragma once
// Puts the whole process under a German locale (decimal comma) for one test, as a GUI toolkit
// does from the environment at start, and restores the previous locale afterwards. When the
// system has no German locale, one is compiled with localedef into a private folder and found
// through LOCPATH; when that cannot be done either, the test is skipped with a message.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

namespace kiv::testing {

class GermanLocale {
 public:
  static constexpr const char* name = "de_DE.UTF-8";

  GermanLocale() {
    previous_ = std::setlocale(LC_ALL, nullptr);
    if (const char* path = std::getenv("LOCPATH")) previousPath_ = path;
    active_ = std::setlocale(LC_ALL, name) != nullptr || (compilePrivately() && std::setlocale(LC_ALL, name));
  }
  ~GermanLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
    if (previousPath_) {
      ::setenv("LOCPATH", previousPath_->c_str(), 1);
    } else {
      ::unsetenv("LOCPATH");
    }
  }
  GermanLocale(const GermanLocale&) = delete;

  // False when no German locale could be made; the test should then GTEST_SKIP().
  bool active() const { return active_; }
  static std::string unavailableMessage() {
    return std::string("no ") + name + " locale: install the locales package (localedef and its sources)";
  }

 private:
  static bool compilePrivately() {
    const auto folder = std::filesystem::temp_directory_path() / ("kivvoice-test-locales-" + std::to_string(::getuid()));
    const auto target = folder / name;
    std::error_code ec;
    if (!std::filesystem::exists(target / "LC_NUMERIC", ec)) {
      std::filesystem::create_directories(folder, ec);
      const std::string command =
          "localedef -i de_DE -f UTF-8 '" + target.string() + "' >/dev/null 2>&1";
      // localedef warns about harmless details with status 1; the compiled locale is what counts.
      (void)std::system(command.c_str());
      if (!std::filesystem::exists(target / "LC_NUMERIC", ec)) return false;
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    return true;
  }

  std::string previous_;
  std::optional<std::string> previousPath_;
  bool active_ = false;
};

}  // namespace kiv::testing

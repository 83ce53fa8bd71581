#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>

#include <sys/stat.h>

namespace kiv::testing {

namespace {

std::string display;
std::filesystem::path folder;

class XvfbQtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = "/tmp/kiv-app-xvfb-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      setenv(name, pattern.c_str(), 1);
    }
    auto runtime = folder / "runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    server_ = std::make_unique<XvfbServer>("1280x1024x24");
    ASSERT_TRUE(server_->isRunning()) << "Xvfb did not start";
    display = server_->display();
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "app_xvfb_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }

  void TearDown() override {
    app_.reset();
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

 private:
  std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new XvfbQtEnvironment);

}  // namespace

const std::string& xvfbDisplay() { return display; }
const std::filesystem::path& privateFolder() { return folder; }
std::filesystem::path screenshotFolder() { return KIV_SCREENSHOT_DIR; }

std::size_t distinctColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  return colours.size();
}

}  // namespace kiv::testing

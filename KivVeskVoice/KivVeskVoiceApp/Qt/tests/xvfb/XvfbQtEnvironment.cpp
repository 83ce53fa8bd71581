#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"

#include "testsupport/DesktopSession.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>

namespace kiv::testing {

namespace {

std::string display;
std::filesystem::path folder;

class XvfbQtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    // The settings on the desktop's own back-end, as a user has them: dconf, where it is
    // installed, talks on the session's bus, which outlives the application.
    ASSERT_NO_THROW(session_ = std::make_unique<DesktopSession>(
                        DesktopSession::Options{.accessibilityBus = false, .settingsInMemory = false}));
    folder = session_->folder();
    display = session_->display();
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "app_xvfb_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }

  void TearDown() override {
    app_.reset();
    session_.reset();
  }

 private:
  std::unique_ptr<DesktopSession> session_;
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

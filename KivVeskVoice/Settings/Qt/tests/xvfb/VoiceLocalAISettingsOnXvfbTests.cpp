// Both variants of the Local AI pane drawn on a real X server and read back from it.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/Settings/Qt/VoiceLocalAISettings.h"
#include "KivVeskVoice/Settings/Qt/tests/LocalAISettingsFixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>

namespace kiv {
namespace {

using testing::flushEvents;
using testing::processEventsUntil;

std::size_t distinctColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  return colours.size();
}

class LocalAISettingsOnXvfb : public ::testing::Test, public testing::LocalAISettingsFixture {
 protected:
  void shoot(bool onboarding, const char* file, QSize size) {
    ASSERT_FALSE(testing::xvfbDisplay().empty());
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_TRUE(gemmaReady());
    VoiceLocalAISettings view(services(), onboarding);
    view.resize(size);
    view.show();
    ASSERT_TRUE(processEventsUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
    for (int i = 0; i < 5; ++i) flushEvents();
    QImage image = view.screen()->grabWindow(view.winId()).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), size);
    // Sections, labels and buttons give many colours; a blank window one or two.
    EXPECT_GT(distinctColours(image), 8u);
    std::filesystem::create_directories(testing::screenshotFolder());
    EXPECT_TRUE(image.save(QString::fromStdString((testing::screenshotFolder() / file).string()), "PNG"));
  }
};

TEST_F(LocalAISettingsOnXvfb, ManagerVariantIsDrawn) {
  controller.runtime = GemmaRuntimeState::Verified{};
  shoot(false, "local-ai-manager.png", QSize(760, 1000));
}

TEST_F(LocalAISettingsOnXvfb, OnboardingVariantIsDrawn) { shoot(true, "local-ai-onboarding.png", QSize(760, 900)); }

}  // namespace
}  // namespace kiv

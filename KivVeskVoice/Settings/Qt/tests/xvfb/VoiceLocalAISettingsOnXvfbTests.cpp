// Both variants of the Local AI pane drawn on a real X server and read back from it, and the
// pane of a fresh profile over the model resources as they ship.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/ModelFiles/tests/ShippedModelPins.h"
#include "KivVeskVoice/Settings/Qt/VoiceLocalAISettings.h"
#include "KivVeskVoice/Settings/Qt/VoiceModelSettingsParts.h"
#include "KivVeskVoice/Settings/Qt/WhisperLocalModelSettings.h"
#include "KivVeskVoice/Settings/Qt/tests/LocalAISettingsFixture.h"
#include "common/ByteCountFormat.h"

#include <QGuiApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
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

std::string text(const QLabel* label) { return label->text().toStdString(); }
std::string text(const QAbstractButton* button) { return button->text().toStdString(); }

// A first start: nothing installed in a fresh data folder, the managers built from the resources
// exactly as the application reads them. Nothing here starts a download.
class LocalAISettingsOfAFreshProfile : public ::testing::Test {
 protected:
  QImage grab(QWidget& view) {
    for (int i = 0; i < 5; ++i) flushEvents();
    return view.screen()->grabWindow(view.winId()).toImage();
  }
  void save(const QImage& image, const std::string& file) {
    std::filesystem::create_directories(testing::screenshotFolder());
    EXPECT_TRUE(image.save(QString::fromStdString((testing::screenshotFolder() / file).string()), "PNG")) << file;
  }

  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  kiv::testing::TempFolder folder;
  SimulatedOperatingSystemVersionQuery system{{15, 0, 0}};
  testing::FakeLocalAIController controller;
  SimulatedWorkspace workspace;
  std::optional<Gemma4ModelPin> pin = Gemma4ModelPin::load(testing::shippedResources());
  GemmaModelManager gemma{main, Gemma4ModelDescriptor::kivVoiceDefault(pin),
                          GemmaModelManager::Options{.trustedHost = pin ? pin->host : std::string(),
                                                     .modelsDirectory = folder / "Models" / "Gemma4E2B"}};
  WhisperModelManager whisper{main, defaults, WhisperModelCatalog::load(testing::shippedResources()),
                              WhisperModelManager::Options{.modelsDirectory = folder / "Models" / "Whisper"}};
  NativeASRManager speech{main, defaults,
                          NativeASRManager::Options{.resourceDirectory = testing::shippedResources(),
                                                    .root = folder / "Models" / "NativeASR",
                                                    .system = &system}};
};

TEST_F(LocalAISettingsOfAFreshProfile, EveryModelOffersItsDownloadInsteadOfDistrustingItsSource) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  ASSERT_TRUE(pin) << "the shipped language model descriptor is unset";
  main.runUntilIdle();
  VoiceLocalAISettings view({controller, gemma, whisper, speech, workspace}, /*onboarding=*/false);
  view.resize(760, 1000);
  view.show();
  ASSERT_TRUE(processEventsUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));

  // The language model card.
  EXPECT_EQ(gemma.state(), GemmaModelState(GemmaModelState::NotInstalled{}));
  EXPECT_NE(text(view.gemmaState()).find("Not downloaded"), std::string::npos) << text(view.gemmaState());
  EXPECT_EQ(text(view.gemmaPrimaryButton()), "Download");
  EXPECT_TRUE(view.gemmaPrimaryButton()->isEnabled());
  EXPECT_FALSE(view.gemmaFailure()->isVisible()) << text(view.gemmaFailure());

  // Each Whisper model in turn, as the user picks it.
  auto* section = view.whisperSection();
  ASSERT_EQ(section->picker()->count(), 3);
  const auto& models = whisper.descriptors();
  for (int i = 0; i < 3; ++i) {
    const auto& model = models[static_cast<std::size_t>(i)];
    SCOPED_TRACE(model.fileName);
    section->picker()->setCurrentIndex(i);
    Q_EMIT section->picker()->activated(i);
    main.runUntilIdle();
    flushEvents();
    EXPECT_EQ(whisper.selectedModelID(), model.id);
    EXPECT_EQ(whisper.state(model.id), WhisperModelState(WhisperModelState::NotInstalled{}));
    EXPECT_EQ(text(section->title()), model.displayKey);
    EXPECT_NE(text(section->stateLabel()).find("Not downloaded"), std::string::npos) << text(section->stateLabel());
    EXPECT_EQ(text(section->primaryButton()), "Download and use model");
    EXPECT_TRUE(section->primaryButton()->isEnabled());
    EXPECT_FALSE(section->card()->failure()->isVisible()) << text(section->card()->failure());
    EXPECT_NE(text(section->downloadSize()).find(formatByteCount(model.expectedByteCount)), std::string::npos)
        << text(section->downloadSize());
    EXPECT_TRUE(section->officialModelLink()->isEnabled());
    EXPECT_TRUE(section->licenseLink()->isEnabled());
    const QImage image = grab(view);
    EXPECT_GT(distinctColours(image), 8u);
    save(image, "local-ai-fresh-profile-" + std::string(rawValue(model.id)) + ".png");
  }
  // Looking changed nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(folder / "Models"));
}

}  // namespace
}  // namespace kiv

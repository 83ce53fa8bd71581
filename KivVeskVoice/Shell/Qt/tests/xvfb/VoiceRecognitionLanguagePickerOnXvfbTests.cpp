// Both language choosers, open on a real X server and read back from it.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/Shell/Qt/VoiceRecognitionLanguagePicker.h"

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>

namespace kiv {
namespace {

using testing::flushEvents;
using testing::processEventsUntil;

bool isExposed(QWidget* window) { return window->windowHandle() && window->windowHandle()->isExposed(); }

std::size_t distinctPickerColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  return colours.size();
}

// The chooser's pixels as the X server holds them, kept as a PNG.
void expectDrawn(QWidget* chooser, const std::string& name) {
  ASSERT_TRUE(processEventsUntil([&] { return isExposed(chooser); }));
  for (int i = 0; i < 5; ++i) flushEvents();
  QImage image = chooser->screen()->grabWindow(chooser->winId()).toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(340, 450));
  // Rows of text give many colours; a blank window gives one or two.
  EXPECT_GT(distinctPickerColours(image), 8u) << name;
  std::filesystem::create_directories(testing::screenshotFolder());
  EXPECT_TRUE(image.save(QString::fromStdString((testing::screenshotFolder() / (name + ".png")).string()), "PNG"));
}

TEST(LanguagePickerOnXvfb, BothChoosersAreDrawnOpen) {
  ASSERT_FALSE(testing::xvfbDisplay().empty());
  EXPECT_EQ(QGuiApplication::platformName(), "xcb");
  SimulatedVoiceAppController model;
  model.selectedLanguage = "de-DE";
  model.languageName = "German";
  model.preferredLanguages = {"ja-JP", "en-US"};
  model.languageGuidance = "Whisper supports 99 input languages locally.";
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* picker = new VoiceRecognitionLanguagePicker(model, &window);
  layout->addWidget(picker);
  window.resize(480, 300);
  window.show();
  ASSERT_TRUE(processEventsUntil([&] { return isExposed(&window); }));

  picker->fixedLanguageButton()->click();
  auto* chooser = picker->chooser();
  ASSERT_TRUE(chooser->isVisible());
  expectDrawn(chooser, "language-chooser-fixed");
  chooser->close();
  flushEvents();

  model.languageMode = VoiceInputLanguageMode::preferred;
  model.publish();
  picker->preferencesButton()->click();
  ASSERT_TRUE(chooser->isVisible());
  chooser->searchField()->setText("");
  expectDrawn(chooser, "language-chooser-preferences");
  chooser->close();
  flushEvents();
}

}  // namespace
}  // namespace kiv

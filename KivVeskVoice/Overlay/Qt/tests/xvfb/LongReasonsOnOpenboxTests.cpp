// The overlay's longest reasons on a real X server with a window manager (openbox), in English
// and in Japanese: the panel, sized by the program's own line count in its fonts, shows each
// sentence whole on the lines it takes and stays on the screen. Screenshots of the whole
// screen are kept under build/ as overlay-long-reason-*.png.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"
#include "KivVeskVoice/Overlay/Qt/QtAccessibilityAnnouncer.h"
#include "KivVeskVoice/Overlay/Qt/QtOverlayPanel.h"
#include "KivVeskVoice/Overlay/Qt/QtScreenInfo.h"
#include "KivVeskVoice/Overlay/Qt/VoiceOverlayView.h"
#include "KivVeskVoice/Overlay/VoiceOverlayController.h"
#include "KivVeskVoice/Overlay/VoiceOverlayViewModel.h"
#include "platform/sim/SimulatedAccessibilityDisplaySettings.h"
#include "testsupport/WindowManager.h"
#include "textcore/VoiceL10n.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv {
namespace long_reasons_on_openbox {

using testing::flushEvents;
using testing::processEventsUntil;
using S = VoiceSessionState;
using P = VoiceOverlayPresentation;
using C = VoiceOverlayCaptureControl;

struct Reason {
  const char* name;
  S state;
  const char* noticeTitle;
  const char* sentence;
};

TEST(LongReasonsOnOpenbox, EachReasonShowsWholeOnTheScreenInEnglishAndJapanese) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  testing::WindowManager windowManager;
  QtScreenInfo screens;
  QtAccessibilityAnnouncer announcer;
  SimulatedAccessibilityDisplaySettings settings;
  settings.reduceMotionOn = true;  // shown at once, without an entrance
  VoiceOverlayController controller(
      {screens, announcer, settings,
       [&](const OverlayPanelConfiguration& configuration, VoiceOverlayState& model,
           std::function<void()> onClick) -> std::unique_ptr<OverlayPanel> {
         auto panel = std::make_unique<QtOverlayPanel>(configuration, model, std::move(onClick), settings);
         announcer.setElement(&panel->view());
         return panel;
       },
       [] { return VoiceOverlayController::Clock::now(); },
       // As the program measures them.
       [](const VoiceOverlayState& model) { return VoiceOverlayView::textLinesNeeded(model, QGuiApplication::font()); }});
  const std::vector<Reason> reasons = {
      // The longest sentence the overlay shows as a reason (170 and 118 characters).
      {"longest", S::Ready{}, "Text ready \u2014 not inserted",
       "Accessibility permission is required to insert dictated text."},
      {"conductor", S::failed(""), nullptr, "On-device action planning is unavailable. Nothing was run."},
      {"helper", S::Ready{}, "Text ready \u2014 not inserted",
       "Enable the input-method helper in Settings to dictate into terminals and browsers."},
      // A refused start's message alone.
      {"notice", S::Idle{}, nullptr,
       "Automatic detection requires Whisper. Choose a Whisper model in Local AI, or use Fixed language."},
  };
  const std::filesystem::path resources = std::filesystem::path(KIV_SOURCE_DIR) / "KivVeskVoice" / "Resources";
  for (const char* locale : {"en_US", "ja_JP"}) {
    ASSERT_TRUE(VoiceL10n::start(resources, locale, {locale}));
    const std::string language = std::string(locale).substr(0, 2);
    for (const auto& reason : reasons) {
      const std::string sentence = VoiceL10n::format(reason.sentence);
      SCOPED_TRACE(language + ": " + sentence);
      std::optional<std::string> title;
      if (reason.noticeTitle) title = VoiceL10n::format(reason.noticeTitle);
      const bool failure = reason.state.is(S::Case::failed);
      controller.show(failure ? S::failed(sentence) : reason.state, failure ? "" : sentence, P::standard, std::nullopt,
                      title, C::releaseShortcut);
      auto& panel = *static_cast<QtOverlayPanel*>(controller.panel());
      ASSERT_TRUE(processEventsUntil([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
      for (int i = 0; i < 5; ++i) flushEvents();
      // Nothing was cut, and a screen reader has the reason as it is shown.
      EXPECT_FALSE(panel.view().cardTexts(panel.view().cardTextWidth()).elided);
      QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&panel.view());
      ASSERT_NE(element, nullptr);
      EXPECT_EQ(element->text(QAccessible::Description).toStdString(), VoiceOverlayViewModel::cardDetail(controller.state()));
      EXPECT_GT(controller.state().textLines(), reason.noticeTitle ? 2 : 1);
      const QRect screen = panel.screen()->geometry();
      EXPECT_TRUE(screen.contains(panel.frameGeometry())) << panel.frameGeometry().height();
      std::filesystem::create_directories(testing::screenshotFolder());
      const QImage image = panel.screen()->grabWindow(0).toImage();
      EXPECT_TRUE(image.save(QString::fromStdString(
          (testing::screenshotFolder() / ("overlay-long-reason-" + std::string(reason.name) + "-" + language + ".png"))
              .string())));
      controller.hide();
      flushEvents();
    }
  }
  VoiceL10n::setTable({});
  VoiceL10n::setLocale("en_US");
}

}  // namespace long_reasons_on_openbox
}  // namespace kiv

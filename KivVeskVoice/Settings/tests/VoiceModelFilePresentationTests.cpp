// The state line and progress rule both model cards share.
#include "KivVeskVoice/Settings/VoiceModelFilePresentation.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using S = ModelFileState;
using Kind = VoiceModelFileProgress::Kind;

TEST(VoiceModelFilePresentation, StateTableGivesTitleSymbolAndColour) {
  struct Case {
    S state;
    VoiceLabelModel label;
  };
  const Case cases[] = {
      {S::NotInstalled{}, {"Not downloaded", "arrow.down.circle", VoiceColor::secondary}},
      {S::Downloading{5, 10}, {"Downloading securely\u2026", "arrow.triangle.2.circlepath", VoiceColor::secondary}},
      {S::Checking{}, {"Checking local model\u2026", "arrow.triangle.2.circlepath", VoiceColor::secondary}},
      {S::Verifying{}, {"Verifying SHA-256\u2026", "arrow.triangle.2.circlepath", VoiceColor::secondary}},
      {S::Ready{}, {"Ready \u00B7 integrity verified", "checkmark.shield.fill", VoiceColor::green}},
      {S::Failed{"disk full"}, {"Needs attention", "exclamationmark.triangle.fill", VoiceColor::orange}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.state));
    EXPECT_EQ(modelFileStateLabel(c.state), c.label);
    // Only a failure carries its message, unchanged; only a ready file can be removed.
    EXPECT_EQ(modelFileFailureMessage(c.state).has_value(), c.state.is<S::Failed>());
    EXPECT_EQ(modelFileRemoveButton(c.state, false).has_value(), c.state.is<S::Ready>());
  }
  EXPECT_EQ(modelFileFailureMessage(S::Failed{"The file is 3 bytes short."}), "The file is 3 bytes short.");
}

TEST(VoiceModelFilePresentation, ProgressBarIsMeasuredOutOfAtLeastOneButTheTextShowsTheReportedTotal) {
  struct Case {
    std::int64_t received;
    std::int64_t total;
    double barTotal;
    std::string text;
  };
  const Case cases[] = {
      {0, 0, 1, "Zero KB of Zero KB"},
      {0, 1, 1, "Zero KB of 1 byte"},
      {1, 1, 1, "1 byte of 1 byte"},
      {1, 2, 2, "1 byte of 2 bytes"},
      {57'400'000, 181'000'000, 181'000'000, "57.4 MB of 181 MB"},
      {-1, -5, 1, "-1 byte of -5 bytes"},  // a broken report draws nothing odd
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = modelFileProgress(S::Downloading{c.received, c.total});
    EXPECT_EQ(p.kind, Kind::bar);
    EXPECT_EQ(p.value, static_cast<double>(c.received));
    EXPECT_EQ(p.total, c.barTotal);
    EXPECT_EQ(p.text, c.text);
  }
  EXPECT_EQ(modelFileProgress(S::Checking{}).kind, Kind::spinner);
  EXPECT_EQ(modelFileProgress(S::Verifying{}).kind, Kind::spinner);
  for (const S& s : {S(S::NotInstalled{}), S(S::Ready{}), S(S::Failed{"x"})})
    EXPECT_EQ(modelFileProgress(s), VoiceModelFileProgress{}) << describe(s);
}

TEST(VoiceModelFilePresentation, RemoveIsDisabledWhileBusyAndTheSizeLineFormatsTheCount) {
  EXPECT_EQ(modelFileRemoveButton(S::Ready{}, false), (VoiceSettingsButton{"Remove\u2026", false, true}));
  EXPECT_EQ(modelFileRemoveButton(S::Ready{}, true), (VoiceSettingsButton{"Remove\u2026", false, false}));
  EXPECT_EQ(modelFileDownloadSizeText(3'350'000'000),
            "Download size: 3.35 GB. The model is downloaded only when you choose Download.");
  EXPECT_EQ(modelFileDownloadSizeText(0), "Download size: Zero KB. The model is downloaded only when you choose Download.");
}

}  // namespace
}  // namespace kiv

// The main window's shared pieces, offscreen: clicks on a permission row, the brand mark's
// square, the impact card following its store, the tiles' layouts and what assistive
// technologies read.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/SharedViews/Qt/AdaptiveRow.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceCardView.h"
#include "KivVeskVoice/Shell/Qt/PermissionRow.h"
#include "KivVeskVoice/Shell/Qt/VoiceBrandMark.h"
#include "KivVeskVoice/Shell/Qt/VoiceHeroCard.h"
#include "KivVeskVoice/Shell/Qt/VoiceImpactCard.h"
#include "KivVeskVoice/Shell/Qt/VoiceModelGuideView.h"
#include "KivVeskVoice/Shell/Qt/VoiceShortcutControl.h"
#include "common/Uuid.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "textcore/VoiceL10n.h"

#include <QAccessible>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using testing::flushEvents;

class CardWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::offscreenApplication();
    VoiceL10n::setLocale("en_US");
  }
  void TearDown() override {
    QApplication::setWindowIcon(QIcon());
    flushEvents();
  }
};

QString accessibleName(QWidget* widget) {
  return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

TEST_F(CardWidgets, AMissingPermissionsRowRunsItsActionOnceForAClickAnywhere) {
  for (auto state : {VoicePermissionState::denied, VoicePermissionState::notDetermined}) {
    int runs = 0;
    PermissionRow row({"Microphone", "Hear your voice while you hold the key.", state, "Allow", [&] { ++runs; }});
    row.resize(520, row.sizeHint().height());
    row.show();
    flushEvents();
    ASSERT_NE(row.findChild<QLabel*>("voice.permission.hint"), nullptr);
    // On the status icon, on the empty middle, on the hint, near the bottom edge.
    const QPoint points[] = {{10, row.height() / 2}, {row.width() / 2 + 60, row.height() / 2},
                             {row.width() - 12, row.height() / 2}, {row.width() / 2, row.height() - 2}};
    for (const auto& point : points) {
      const int before = runs;
      QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, point);
      EXPECT_EQ(runs, before + 1) << point.x() << "," << point.y();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&row)->role(), QAccessible::Button);
  }
}

TEST_F(CardWidgets, AnAuthorizedRowIsStaticAndIgnoresClicks) {
  int runs = 0;
  PermissionRow row({"Microphone", "Hear your voice.", VoicePermissionState::authorized, "Allow", [&] { ++runs; }});
  row.resize(520, row.sizeHint().height());
  row.show();
  flushEvents();
  EXPECT_TRUE(row.isStatic());
  EXPECT_EQ(row.findChild<QLabel*>("voice.permission.hint"), nullptr);
  QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, QPoint(row.width() / 2, row.height() / 2));
  QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, QPoint(10, row.height() / 2));
  QTest::keyClick(&row, Qt::Key_Space);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(row.focusPolicy(), Qt::NoFocus);
}

// The mark drawn over a white background.
QImage renderMark(int size) {
  VoiceBrandMark mark(size);
  QImage image(mark.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

TEST_F(CardWidgets, TheBrandMarkFillsAnExactSquareAndLetterboxesANonSquareIcon) {
  QPixmap square(512, 512);
  square.fill(Qt::red);
  QApplication::setWindowIcon(QIcon(square));
  VoiceBrandMark mark(34);
  EXPECT_EQ(mark.size(), QSize(34, 34));
  EXPECT_EQ(mark.minimumSize(), QSize(34, 34));
  EXPECT_EQ(mark.maximumSize(), QSize(34, 34));
  auto full = renderMark(34);
  for (QPoint p : {QPoint(0, 0), QPoint(33, 33), QPoint(17, 17), QPoint(0, 33)}) {
    EXPECT_EQ(full.pixelColor(p), QColor(Qt::red)) << p.x() << "," << p.y();
  }

  // Twice as wide as high: a band of 38 pixels in the middle of 76, white above and below.
  QPixmap wide(200, 100);
  wide.fill(Qt::blue);
  QApplication::setWindowIcon(QIcon(wide));
  auto boxed = renderMark(76);
  EXPECT_EQ(boxed.size(), QSize(76, 76));
  EXPECT_EQ(boxed.pixelColor(38, 5), QColor(Qt::white));
  EXPECT_EQ(boxed.pixelColor(38, 70), QColor(Qt::white));
  EXPECT_EQ(boxed.pixelColor(38, 38), QColor(Qt::blue));
  EXPECT_EQ(boxed.pixelColor(1, 38), QColor(Qt::blue));
  EXPECT_EQ(boxed.pixelColor(74, 38), QColor(Qt::blue));
  EXPECT_EQ(boxed.pixelColor(38, 21), QColor(Qt::blue));
  EXPECT_EQ(boxed.pixelColor(38, 16), QColor(Qt::white));

  EXPECT_TRUE(QAccessible::queryAccessibleInterface(&mark)->state().invisible);
}

TEST_F(CardWidgets, TheCardHeaderNeedsBothTitleAndSymbol) {
  VoiceCardView both(std::string("Dictation"), std::string("mic.fill"));
  ASSERT_NE(both.header(), nullptr);
  EXPECT_TRUE(both.header()->text().endsWith("Dictation"));
  EXPECT_EQ(VoiceCardView(std::string("Dictation"), std::nullopt).header(), nullptr);
  EXPECT_EQ(VoiceCardView(std::nullopt, std::string("mic.fill")).header(), nullptr);
  EXPECT_EQ(VoiceCardView(std::nullopt, std::nullopt).header(), nullptr);
  // Same padding with or without a header.
  EXPECT_EQ(VoiceCardView(std::nullopt, std::nullopt).layout()->contentsMargins(), both.layout()->contentsMargins());
}

TEST_F(CardWidgets, TheImpactCardFollowsARecordAndReadsEachTileAsOneElement) {
  InMemoryPreferencesStore defaults;
  VoiceUsageMetricsStore store(defaults);
  VoiceImpactCard card(store);
  card.resize(700, card.sizeHint().height());
  card.show();
  flushEvents();
  auto tiles = card.tiles();
  EXPECT_EQ(accessibleName(tiles[0]), "Words dictated: 0");
  EXPECT_EQ(accessibleName(tiles[1]), "Estimated time saved: \u2014");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(tiles[0])->childCount(), 0);

  store.record(VoiceUsageSample{Uuid::random(), 1234, 6000, 2200, 400});
  EXPECT_EQ(accessibleName(tiles[0]), "Words dictated: 1,234");
  EXPECT_EQ(accessibleName(tiles[1]), "Estimated time saved: 30m");
  EXPECT_TRUE(tiles[0]->findChild<QLabel*>("voice.impact.value")->text().startsWith("1,234"));
  store.record(VoiceUsageSample{Uuid::random(), 10, 50, 30, 5});
  EXPECT_EQ(accessibleName(tiles[0]), "Words dictated: 1,244");
}

TEST_F(CardWidgets, TilesSitSideBySideWhenTheyFitAndStackInANarrowPage) {
  InMemoryPreferencesStore defaults;
  VoiceUsageMetricsStore store(defaults);
  VoiceImpactCard impact(store);
  VoiceContentInputs in;
  in.pushToTalkShortcutDisplayName = "Right Ctrl";
  in.conductorShortcutDisplayName = "Menu";
  VoiceHeroCard hero(VoiceHeroCardModel::make(in), {});
  for (QWidget* card : {static_cast<QWidget*>(&impact), static_cast<QWidget*>(&hero)}) {
    AdaptiveRow* row = card == &impact ? impact.tileRow() : hero.tileRow();
    card->resize(720, 600);
    card->show();
    flushEvents();
    EXPECT_FALSE(row->isStacked());
    auto children = row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_GE(children.size(), 2);
    EXPECT_EQ(children[0]->y(), children[1]->y());
    EXPECT_LT(children[0]->x(), children[1]->x());

    card->resize(260, 900);
    flushEvents();
    EXPECT_TRUE(row->isStacked());
    // The same order, one above the other.
    EXPECT_LT(children[0]->y(), children[1]->y());
    EXPECT_EQ(children[0]->x(), children[1]->x());

    card->resize(720, 600);
    flushEvents();
    EXPECT_FALSE(row->isStacked());
    card->hide();
  }
}

TEST_F(CardWidgets, ShortcutTileShowsItsValuesAndRunsItsAction) {
  int runs = 0;
  VoiceShortcutControlValues v{"Dictation", "Start Dictation", "mic.fill", "Right Ctrl", "Release to insert",
                               "Shortcut unavailable", false, false, false};
  VoiceShortcutControl tile(v, [&] { ++runs; });
  tile.show();
  EXPECT_EQ(tile.findChild<QLabel*>("voice.shortcut.keycap")->text(), "Right Ctrl");
  EXPECT_TRUE(tile.findChild<QLabel*>("voice.shortcut.readiness")->text().endsWith("Shortcut unavailable"));
  QTest::mouseClick(tile.button(), Qt::LeftButton);
  EXPECT_EQ(runs, 1);
  v.isActive = true;
  v.isDisabled = true;
  tile.setValues(v);
  EXPECT_FALSE(tile.button()->isEnabled());
  QTest::mouseClick(tile.button(), Qt::LeftButton);
  EXPECT_EQ(runs, 1);
}

TEST_F(CardWidgets, ModelGuideFullAndCompactWithItsAccessibility) {
  VoiceModelGuideView full(false);
  EXPECT_EQ(full.objectName(), "voice.models.roles");
  auto* heading = full.findChild<QLabel*>("voice.models.heading");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(heading)->role(), QAccessible::Heading);
  EXPECT_EQ(full.findChildren<QLabel*>("voice.models.role.detail").size(), 2);
  for (auto* icon : full.findChildren<QLabel*>("voice.models.role.icon")) {
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(icon)->state().invisible);
  }
  auto models = full.findChildren<QLabel*>("voice.models.role.models");
  ASSERT_EQ(models.size(), 2);
  EXPECT_EQ(models[0]->text(), "Whisper / Parakeet");
  EXPECT_EQ(models[1]->text(), QString::fromUtf8("Gemma 4 \u00B7 Optional"));

  VoiceModelGuideView compact(true);
  EXPECT_EQ(compact.findChild<QLabel*>("voice.models.heading"), nullptr);
  EXPECT_TRUE(compact.findChildren<QLabel*>("voice.models.role.detail").isEmpty());
  EXPECT_EQ(compact.findChildren<QLabel*>("voice.models.role.title").size(), 2);
  EXPECT_NE(compact.findChild<QLabel*>("voice.models.hint"), nullptr);
}

}  // namespace
}  // namespace kiv

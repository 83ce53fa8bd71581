// The wheel over a value control in a scrolling page, delivered the way the window system
// delivers it (spontaneous, so Qt first gives the control the focus its policy allows).
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/SharedViews/Qt/WheelFocusGuard.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kiv {
namespace {

using testing::flushEvents;

// One notch down over the middle of `target`.
void wheelDown(QWidget* target) {
  const QPointF local = QRectF(target->rect()).center();
  QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  QApplication::sendEvent(target, &wheel);
  flushEvents();
}

// A page taller than its window: a field that has the focus, then the three kinds of control.
struct Page {
  std::unique_ptr<QScrollArea> area = std::make_unique<QScrollArea>();
  QLineEdit* field = nullptr;
  QComboBox* combo = nullptr;
  QSpinBox* spin = nullptr;
  QSlider* slider = nullptr;

  Page() {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    field = new QLineEdit;
    layout->addWidget(field);
    layout->addSpacing(200);
    combo = new QComboBox;
    combo->addItems({"Fixed language", "Prefer my languages", "Detect automatically"});
    spin = new QSpinBox;
    spin->setRange(0, 100);
    spin->setValue(50);
    slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(50);
    for (QWidget* w : {static_cast<QWidget*>(combo), static_cast<QWidget*>(spin), static_cast<QWidget*>(slider)})
      layout->addWidget(w);
    layout->addSpacing(1200);
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->resize(400, 400);
    area->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    area->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
    area->verticalScrollBar()->setValue(100);
    flushEvents();
    EXPECT_TRUE(field->hasFocus());
  }
};

struct Control {
  const char* name;
  std::function<QWidget*(Page&)> widget;
  std::function<int(Page&)> value;
};

const Control controls[] = {
    {"combo box", [](Page& p) { return p.combo; }, [](Page& p) { return p.combo->currentIndex(); }},
    {"spin box", [](Page& p) { return p.spin; }, [](Page& p) { return p.spin->value(); }},
    // The line edit inside the spin box is what the pointer is over.
    {"spin box's editor", [](Page& p) { return p.spin->findChild<QWidget*>(); }, [](Page& p) { return p.spin->value(); }},
    {"slider", [](Page& p) { return p.slider; }, [](Page& p) { return p.slider->value(); }},
};

TEST(WheelFocusGuard, AnUnfocusedControlLeavesItsValueAndTheWheelScrollsThePage) {
  WheelFocusGuard::install(testing::offscreenApplication());
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    Page page;
    QWidget* target = c.widget(page);
    ASSERT_NE(target, nullptr);
    const int before = c.value(page);
    const int scrolled = page.area->verticalScrollBar()->value();
    wheelDown(target);
    EXPECT_EQ(c.value(page), before);
    EXPECT_GT(page.area->verticalScrollBar()->value(), scrolled);
    // Nor did the wheel give it the focus to turn it with the next notch.
    EXPECT_FALSE(target->hasFocus());
    wheelDown(target);
    EXPECT_EQ(c.value(page), before);
  }
}

TEST(WheelFocusGuard, AFocusedControlTakesTheWheelAndThePageStays) {
  WheelFocusGuard::install(testing::offscreenApplication());
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    Page page;
    QWidget* target = c.widget(page);
    // Qt itself turns a spin box only from the box, not from its editor.
    if (qobject_cast<QLineEdit*>(target)) continue;
    target->setFocus(Qt::TabFocusReason);
    flushEvents();
    ASSERT_TRUE(target->hasFocus());
    const int before = c.value(page);
    const int scrolled = page.area->verticalScrollBar()->value();
    wheelDown(target);
    EXPECT_NE(c.value(page), before);
    EXPECT_EQ(page.area->verticalScrollBar()->value(), scrolled);
  }
}

}  // namespace
}  // namespace kiv

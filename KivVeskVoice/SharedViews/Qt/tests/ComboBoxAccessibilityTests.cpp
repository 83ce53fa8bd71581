// A combo box's items as assistive technology reads and operates them, through Qt's own
// accessibility interfaces (the AT-SPI bridge maps them; the desktop scenes press them over the
// bus): the combo box's list, its items, and Press on an item.
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/SharedViews/Qt/ComboBoxAccessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kiv {
namespace {

using testing::flushEvents;

struct Picker {
  std::unique_ptr<QComboBox> combo = (testing::offscreenApplication(), std::make_unique<QComboBox>());
  std::vector<int> activated;
  QStringList textActivated;

  explicit Picker(const QStringList& titles) {
    ComboBoxAccessibility::install();
    combo->addItems(titles);
    combo->setAccessibleName("Fidelity");
    QObject::connect(combo.get(), &QComboBox::activated, [this](int index) { activated.push_back(index); });
    QObject::connect(combo.get(), &QComboBox::textActivated, [this](const QString& text) { textActivated << text; });
    combo->show();
    flushEvents();
  }

  QAccessibleInterface* list() const {
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(combo.get());
    return box ? box->child(0) : nullptr;
  }
  QStringList itemNames() const {
    QStringList names;
    for (int i = 0; i < list()->childCount(); ++i) names << list()->child(i)->text(QAccessible::Name);
    return names;
  }
  QStringList actionsOf(int item) const {
    QAccessibleActionInterface* action = list()->child(item)->actionInterface();
    return action ? action->actionNames() : QStringList{};
  }
  void press(int item) const { list()->child(item)->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }
};

TEST(ComboBoxAccessibility, PressOnAnItemChoosesItAsAClickInTheListDoes) {
  Picker picker({"Raw", "Fast", "Polished"});
  QAccessibleInterface* list = picker.list();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), "Fidelity");
  EXPECT_EQ(list->parent(), QAccessible::queryAccessibleInterface(picker.combo.get()));
  EXPECT_EQ(picker.itemNames(), (QStringList{"Raw", "Fast", "Polished"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list->child(i)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->indexOfChild(list->child(i)), i);
    EXPECT_EQ(list->child(i)->parent(), list);
    EXPECT_EQ(picker.actionsOf(i), QStringList{QAccessibleActionInterface::pressAction()});
    EXPECT_EQ(list->child(i)->state().selected, i == 0) << i;
  }

  // With the list closed, as a screen reader finds it, and with it open.
  picker.press(2);
  EXPECT_TRUE(picker.activated.empty()) << "chosen inside the accessibility call";
  flushEvents();
  EXPECT_EQ(picker.combo->currentIndex(), 2);
  EXPECT_EQ(picker.activated, std::vector<int>{2});
  EXPECT_EQ(picker.textActivated, QStringList{"Polished"});
  EXPECT_TRUE(list->child(2)->state().selected);
  EXPECT_FALSE(list->child(0)->state().selected);

  picker.combo->showPopup();
  flushEvents();
  picker.press(1);
  flushEvents();
  EXPECT_EQ(picker.combo->currentIndex(), 1);
  EXPECT_EQ(picker.activated, (std::vector<int>{2, 1}));
  EXPECT_FALSE(picker.combo->view()->isVisible()) << "the list stays open after the choice";
}

TEST(ComboBoxAccessibility, AListIsNamedAsItsComboBoxsLabelWhenTheComboBoxHasNoName) {
  testing::offscreenApplication();
  ComboBoxAccessibility::install();
  QWidget row;
  auto* label = new QLabel("Fidelity", &row);
  auto* combo = new QComboBox(&row);
  combo->addItems({"Raw", "Fast"});
  label->setBuddy(combo);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo)->child(0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->text(QAccessible::Name), "Fidelity");
}

TEST(ComboBoxAccessibility, AnItemASightedUserCannotChooseOffersNoAction) {
  Picker picker({"Whisper", "Parakeet"});
  auto* model = qobject_cast<QStandardItemModel*>(picker.combo->model());
  ASSERT_NE(model, nullptr);
  model->item(1)->setEnabled(false);
  EXPECT_TRUE(picker.actionsOf(1).isEmpty());
  EXPECT_TRUE(picker.list()->child(1)->state().disabled);
  picker.press(1);
  flushEvents();
  EXPECT_EQ(picker.combo->currentIndex(), 0);
  EXPECT_TRUE(picker.activated.empty());

  // A disabled combo box chooses nothing either, though its list is a window of its own that
  // Qt leaves enabled.
  model->item(1)->setEnabled(true);
  picker.combo->setEnabled(false);
  picker.combo->view()->window()->setEnabled(true);
  EXPECT_TRUE(picker.actionsOf(1).isEmpty());
  EXPECT_TRUE(picker.list()->child(1)->state().disabled);
  picker.press(1);
  flushEvents();
  EXPECT_TRUE(picker.activated.empty());
}

TEST(ComboBoxAccessibility, TheItemsFollowTheViewsRefillingTheList) {
  Picker picker({"Off", "Japanese"});
  QAccessibleInterface* list = picker.list();
  // The views refill a combo box whenever what they show changes, even in answer to the choice.
  QObject::connect(picker.combo.get(), &QComboBox::activated, [&picker](int index) {
    picker.combo->clear();
    picker.combo->addItems({"Off", "Japanese", "English"});
    picker.combo->setCurrentIndex(index);
  });
  picker.press(1);
  flushEvents();
  EXPECT_EQ(picker.activated, std::vector<int>{1});
  EXPECT_EQ(picker.itemNames(), (QStringList{"Off", "Japanese", "English"}));
  EXPECT_TRUE(list->child(1)->state().selected);
  EXPECT_TRUE(list->child(0)->isValid());
  picker.press(2);
  flushEvents();
  EXPECT_EQ(picker.combo->currentIndex(), 2);
  EXPECT_EQ(picker.textActivated, (QStringList{"Japanese", "English"}));

  picker.combo->clear();
  EXPECT_EQ(list->childCount(), 0);
  EXPECT_EQ(list->child(0), nullptr);
}

}  // namespace
}  // namespace kiv

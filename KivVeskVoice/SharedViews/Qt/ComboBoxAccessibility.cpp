#include "KivVeskVoice/SharedViews/Qt/ComboBoxAccessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWindow>

#include <map>

namespace kiv {

namespace {

// The combo box whose list `view` is: Qt puts the list in a popup frame of the combo box's own.
QComboBox* comboBoxOfList(const QObject* view) {
  const QObject* frame = view ? view->parent() : nullptr;
  auto* combo = frame ? qobject_cast<QComboBox*>(frame->parent()) : nullptr;
  return combo && combo->view() == view ? combo : nullptr;
}

// One item of a combo box's list. Its Press chooses it as a click in the open list does: the
// combo box shows it and reports it activated, which is what the views act on.
class ComboItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ComboItemAccessible(QAbstractItemView* view, const QModelIndex& index) : view_(view), index_(index) {}

  const QPersistentModelIndex& index() const { return index_; }

  bool isValid() const override { return view_ && index_.isValid() && comboBoxOfList(view_); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    switch (t) {
      case QAccessible::Name: {
        const QString spoken = index_.data(Qt::AccessibleTextRole).toString();
        return spoken.isEmpty() ? index_.data(Qt::DisplayRole).toString() : spoken;
      }
      case QAccessible::Description:
        return index_.data(Qt::AccessibleDescriptionRole).toString();
      default:
        return {};
    }
  }

  QRect rect() const override {
    if (!isValid() || !view_->isVisible()) return {};
    const QRect area = view_->visualRect(index_);
    return QRect(view_->viewport()->mapToGlobal(area.topLeft()), area.size());
  }

  QAccessible::Role role() const override { return QAccessible::ListItem; }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.focusable = true;
    // Selected is the combo box's choice, which is what a screen reader announces as chosen.
    s.selected = comboBoxOfList(view_)->currentIndex() == index_.row();
    s.focused = view_->hasFocus() && view_->currentIndex() == index_;
    if (!view_->isVisible()) s.invisible = s.offscreen = true;
    if (!enabled()) s.disabled = true;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override {
    return isValid() && enabled() ? QStringList{pressAction()} : QStringList{};
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  void doAction(const QString& name) override {
    if (name != pressAction() || !isValid() || !enabled()) return;
    // On the next turn, not inside the accessibility call: the views answer a choice by
    // rebuilding what they show, this list and its items included.
    QPointer<QComboBox> combo = comboBoxOfList(view_);
    const QPersistentModelIndex chosen = index_;
    QMetaObject::invokeMethod(
        combo.data(),
        [combo, chosen] {
          if (!combo || !chosen.isValid() || chosen.model() != combo->model()) return;
          const int row = chosen.row();
          combo->hidePopup();
          combo->setCurrentIndex(row);
          Q_EMIT combo->activated(row);
          Q_EMIT combo->textActivated(combo->itemText(row));
        },
        Qt::QueuedConnection);
  }

 private:
  // The combo box's own state: its list is a window of its own, which Qt does not disable with it.
  bool enabled() const { return (index_.flags() & Qt::ItemIsEnabled) && comboBoxOfList(view_)->isEnabled(); }

  QPointer<QAbstractItemView> view_;
  QPersistentModelIndex index_;
};

// A combo box's list: its children are its items, in the order the list shows them, and its
// parent is the combo box (as Qt's own list of a combo box says).
class ComboListAccessible final : public QAccessibleWidget {
 public:
  explicit ComboListAccessible(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
  ~ComboListAccessible() override {
    for (const auto& [row, id] : items_) QAccessible::deleteAccessibleInterface(id);
  }

  QAccessibleInterface* parent() const override {
    if (QComboBox* combo = comboBoxOfList(view())) return QAccessible::queryAccessibleInterface(combo);
    return QAccessibleWidget::parent();
  }

  QString text(QAccessible::Text t) const override {
    QString said = QAccessibleWidget::text(t);
    if (!said.isEmpty() || t != QAccessible::Name) return said;
    // Named as its combo box, for the user who moves into the open list: by the combo box's own
    // name, else by its label (Qt names a combo box itself by what it shows).
    QComboBox* combo = comboBoxOfList(view());
    if (!combo) return said;
    said = combo->accessibleName();
    if (QAccessibleInterface* box = QAccessible::queryAccessibleInterface(combo); box && said.isEmpty())
      for (const auto& [label, relation] : box->relations(QAccessible::Label))
        if (said.isEmpty()) said = label->text(QAccessible::Name);
    return said;
  }

  int childCount() const override { return static_cast<int>(shownRows().size()); }

  QAccessibleInterface* child(int index) const override {
    const std::vector<int> rows = shownRows();
    if (index < 0 || index >= static_cast<int>(rows.size())) return nullptr;
    return itemFor(rows[static_cast<std::size_t>(index)]);
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& [row, id] : items_) {
      if (QAccessible::accessibleInterface(id) != child) continue;
      const std::vector<int> rows = shownRows();
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == row) return static_cast<int>(i);
    }
    return -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? itemFor(index.row()) : nullptr;
  }

  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = view()->currentIndex();
    return view()->hasFocus() && current.isValid() ? itemFor(current.row()) : nullptr;
  }

 private:
  QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

  // The rows the list shows: the list view hides none of a combo box's rows today, but the
  // child numbers must be those of the list's own focus events, which count only shown rows.
  std::vector<int> shownRows() const {
    std::vector<int> rows;
    QComboBox* combo = comboBoxOfList(view());
    if (!combo) return rows;
    for (int row = 0; row < combo->count(); ++row) {
      const auto* list = qobject_cast<const QListView*>(view());
      if (!list || !list->isRowHidden(row)) rows.push_back(row);
    }
    return rows;
  }

  // The item of `row`, made afresh when the row's item is gone or moved (the views refill
  // their combo boxes as what they show changes).
  QAccessibleInterface* itemFor(int row) const {
    QComboBox* combo = comboBoxOfList(view());
    if (!combo) return nullptr;
    const QModelIndex index = combo->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
    if (!index.isValid()) return nullptr;
    if (const auto found = items_.find(row); found != items_.end()) {
      auto* item = static_cast<ComboItemAccessible*>(QAccessible::accessibleInterface(found->second));
      if (item && item->isValid() && item->index() == index) return item;
      QAccessible::deleteAccessibleInterface(found->second);
      items_.erase(found);
    }
    auto* item = new ComboItemAccessible(view(), index);
    items_[row] = QAccessible::registerAccessibleInterface(item);
    return item;
  }

  mutable std::map<int, QAccessible::Id> items_;
};

QAccessibleInterface* comboListFactory(const QString&, QObject* object) {
  auto* view = qobject_cast<QAbstractItemView*>(object);
  return view && comboBoxOfList(view) ? new ComboListAccessible(view) : nullptr;
}

}  // namespace

void ComboBoxAccessibility::install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(comboListFactory);
}

}  // namespace kiv

#include "KivVeskVoice/Shell/Qt/QtVoiceAppWindowList.h"

#include "KivVeskVoice/Shell/VoiceAppDelegate.h"

#include <QMessageBox>
#include <QVariant>

#include <algorithm>

namespace kiv {

namespace {
constexpr const char* collectionProperty = "kivCollectionBehavior";

// A window closed for good waits hidden for its deletion; it is no longer one of the
// application's windows.
bool isGone(const QWidget& w) { return !w.isVisible() && w.testAttribute(Qt::WA_DeleteOnClose); }
}  // namespace

QtVoiceAppWindowList::QtVoiceAppWindowList(std::function<std::vector<QWidget*>()> ordered,
                                           std::function<std::string(const QWidget*)> identifierOf,
                                           std::function<void(QWidget*)> presented)
    : ordered_(std::move(ordered)), identifierOf_(std::move(identifierOf)), presented_(std::move(presented)) {}

std::vector<QWidget*> QtVoiceAppWindowList::current() const {
  std::vector<QWidget*> out;
  for (QWidget* w : ordered_()) {
    if (w && w->isWindow() && !isGone(*w) && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  }
  return out;
}

VoiceAppWindowState QtVoiceAppWindowList::stateOf(const QWidget& w, std::string identifier) {
  const Qt::WindowType type = w.windowType();
  const Qt::WindowFlags flags = w.windowFlags();
  VoiceAppWindowState s;
  s.level = flags.testFlag(Qt::WindowStaysOnTopHint) ? 3 : VoiceAppWindowState::normalLevel;
  // A message box (the notice that says where a closed window went, the one about damaged
  // settings) only tells and waits to be dismissed, as an alert panel does elsewhere: a second
  // launch while it shows must still bring the main window back.
  s.panel = (type != Qt::Window && type != Qt::Dialog) || qobject_cast<const QMessageBox*>(&w);
  s.titled = !flags.testFlag(Qt::FramelessWindowHint);
  s.identifier = std::move(identifier);
  s.title = w.windowTitle().toStdString();
  s.visible = w.isVisible();
  s.minimized = w.isMinimized();
  s.collectionBehavior = w.property(collectionProperty).toUInt();
  return s;
}

std::vector<VoiceAppWindowState> QtVoiceAppWindowList::windows() const {
  auto widgets = current();
  lastScan_.assign(widgets.begin(), widgets.end());
  std::vector<VoiceAppWindowState> out;
  out.reserve(widgets.size());
  for (QWidget* w : widgets) out.push_back(stateOf(*w, identifierOf_ ? identifierOf_(w) : std::string()));
  return out;
}

void QtVoiceAppWindowList::activateIgnoringOtherApplications() {
  // Nothing on Linux brings an application forward when it is launched again, so the
  // application does: its showing main window goes in front of other programs' windows and
  // takes the keyboard (best effort: a window manager may refuse). With no main window
  // showing there is nothing to bring forward here; the delegate presents one.
  const auto index = VoiceAppDelegate::showingMainWindow(windows());
  if (!index || !lastScan_[*index]) return;
  QWidget* w = lastScan_[*index];
  w->raise();
  w->activateWindow();
}

void QtVoiceAppWindowList::setCollectionBehavior(std::size_t index, std::uint32_t behavior) {
  if (index < lastScan_.size() && lastScan_[index]) lastScan_[index]->setProperty(collectionProperty, behavior);
}

void QtVoiceAppWindowList::present(std::size_t index) {
  if (index >= lastScan_.size() || !lastScan_[index]) return;
  QWidget* w = lastScan_[index];
  if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  w->show();
  w->raise();
  // Best effort: a window manager may refuse to let a window take the keyboard.
  w->activateWindow();
  if (presented_) presented_(w);
}

}  // namespace kiv

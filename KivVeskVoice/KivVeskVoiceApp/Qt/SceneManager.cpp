#include "KivVeskVoice/KivVeskVoiceApp/Qt/SceneManager.h"

#include "textcore/VoiceL10n.h"

#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kiv {

namespace {

// A new window opens on the screen the pointer is on, centred in what that screen shows of
// the desktop, at its content's size (at least the scene's) but never larger than the screen,
// with room for the frame the window manager adds.
void placeOnPointerScreen(QWidget* window, QSize wanted) {
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return window->resize(wanted);
  constexpr int frameSides = 16;
  constexpr int frameTop = 48;  // title bar and frame
  const QRect area = screen->availableGeometry();
  const QSize size = wanted.boundedTo(QSize(area.width() - 2 * frameSides, area.height() - frameTop - frameSides));
  window->resize(size);
  window->move(area.left() + (area.width() - size.width()) / 2,
               area.top() + (area.height() - size.height() - frameTop) / 2);
}

}  // namespace

SceneManager::~SceneManager() { deleteAll(); }

void SceneManager::deleteAll() {
  // Windows still open go with the manager; none may call back into it afterwards.
  auto records = std::move(records_);
  records_.clear();
  for (auto& r : records) {
    QObject::disconnect(r.window, &QObject::destroyed, nullptr, nullptr);
    delete r.window;
  }
}

void SceneManager::setFactory(std::string_view identifier, WindowFactory factory) {
  factories_.insert_or_assign(std::string(identifier), std::move(factory));
}

void SceneManager::bringForward(QWidget* window, bool activate) {
  // A window shown without activation must not take the focus when it maps either.
  window->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  if (activate) window->activateWindow();
}

QWidget* SceneManager::open(std::string_view identifier, bool activate) {
  auto scene = AppScenes::descriptor(identifier);
  auto factory = factories_.find(identifier);
  if (!scene || factory == factories_.end()) return nullptr;
  if (scene->singleInstance) {
    if (auto existing = windows(identifier); !existing.empty()) {
      bringForward(existing.front(), activate);
      return existing.front();
    }
  }
  int number = ++opened_[std::string(identifier)];
  auto name = AppScenes::windowName(identifier, number);
  QWidget* window = factory->second(*scene, name);
  if (!window) return nullptr;
  window->setAttribute(Qt::WA_DeleteOnClose);
  if (window->windowTitle().isEmpty()) {
    window->setWindowTitle(QString::fromStdString(VoiceL10n::format(scene->title)));
  }
  window->setWindowRole(QString::fromStdString(name));
  const QSize content = window->minimumSizeHint();
  placeOnPointerScreen(window, QSize(std::max(scene->width, content.width()), std::max(scene->height, content.height())));
  records_.push_back({std::string(identifier), name, window});
  QObject::connect(window, &QObject::destroyed, [this, window] { forget(window); });
  bringForward(window, activate);
  return window;
}

void SceneManager::dismiss(std::string_view identifier) {
  for (QWidget* w : windows(identifier)) w->close();
}

std::vector<QWidget*> SceneManager::windows(std::string_view identifier) const {
  std::vector<QWidget*> out;
  // A closed window waits for its deletion hidden; it no longer counts.
  for (const auto& r : records_) {
    if (r.identifier == identifier && r.window->isVisible()) out.push_back(r.window);
  }
  return out;
}

std::string SceneManager::windowName(const QWidget* window) const {
  auto it = std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.window == window; });
  return it == records_.end() ? std::string() : it->name;
}

std::string SceneManager::sceneIdentifier(const QWidget* window) const {
  auto it = std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.window == window; });
  return it == records_.end() ? std::string() : it->identifier;
}

std::vector<QWidget*> SceneManager::allWindows() const {
  std::vector<QWidget*> out;
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) out.push_back(it->window);
  return out;
}

void SceneManager::forget(const QWidget* window) {
  std::erase_if(records_, [&](const Record& r) { return r.window == window; });
}

}  // namespace kiv

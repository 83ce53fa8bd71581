#pragma once
// Opens and closes the application's top-level windows by scene identifier. A scene of the
// "main" group gets a new window on every opening, named "main-AppWindow-<n>"; every other
// scene has at most one window, and opening it again brings that window forward. Windows are
// sized in device-independent pixels and deleted when closed.
#include "KivVeskVoice/ControllerSurface/AppScenes.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace kiv {

class SceneManager {
 public:
  // Makes the top-level window of a scene; `windowName` is its name in the manager.
  using WindowFactory = std::function<QWidget*(const AppSceneDescriptor& scene, const std::string& windowName)>;

  SceneManager() = default;
  ~SceneManager();
  // Deletes every window at once; none calls back into the manager on the way.
  void deleteAll();
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  // Scenes without a factory of their own cannot be opened.
  void setFactory(std::string_view identifier, WindowFactory factory);

  // Shows the scene's window and, unless `activate` is false, activates it; null for an
  // unknown scene.
  QWidget* open(std::string_view identifier, bool activate = true);
  // Closes every window of the scene.
  void dismiss(std::string_view identifier);

  // Open (shown, not closed) windows of a scene, oldest first.
  std::vector<QWidget*> windows(std::string_view identifier) const;
  // The name under which a window was opened ("main-AppWindow-2"); empty when unknown.
  std::string windowName(const QWidget* window) const;
  // The scene a window belongs to ("main", "settings"); empty when unknown.
  std::string sceneIdentifier(const QWidget* window) const;
  // Every window the manager made and has not yet deleted, newest first.
  std::vector<QWidget*> allWindows() const;

  // Shows, restores, raises and (unless `activate` is false) activates a window.
  static void bringForward(QWidget* window, bool activate = true);

 private:
  struct Record {
    std::string identifier;
    std::string name;
    QWidget* window = nullptr;
  };
  void forget(const QWidget* window);

  std::map<std::string, WindowFactory, std::less<>> factories_;
  std::map<std::string, int, std::less<>> opened_;  // windows made so far, per scene
  std::vector<Record> records_;
};

}  // namespace kiv

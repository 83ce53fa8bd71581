#pragma once
// The input-method route set up for a dictation scene, as a user has it after choosing Enable
// for browsers and Electron: the program's bundle in the local QA mode and signed, carrying the
// test build of the helper (whose QA application path lies in the build's qa-tree, linked to the
// bundle), enabled through the user's IBus daemon, which starts it from the bundle. Needs KIV_HELPER_TEST_BUILD and KIV_QA_TREE. The helper is stopped (its watchdog
// with it) when the object goes.
#include "KivVeskVoice/HotKeysInsertion/InputMethodCompatibilityService.h"
#include "inputbridge/CodeSignatureManifest.h"
#include "inputbridge/KivVoiceInputMethodClient.h"
#include "inputbridge/KivVoiceSecurityIdentityResolver.h"
#include "platform/linux/IBusInputSourceRegistry.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/linux/XdgOpenWorkspace.h"
#include "testsupport/IBusDaemon.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TargetWindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kiv::testing::desktop {

class InputMethodRouteSetUp {
 public:
  static constexpr const char* engine = "com.kivvoice.inputmethod";

  // `bundle` is the program's bundle (see makeBundle), `home` the user's home folder.
  InputMethodRouteSetUp(const std::filesystem::path& bundle, const std::filesystem::path& home)
      : bundle_(bundle), home_(home) {
    namespace fs = std::filesystem;
    clearQATree();
    const fs::path program = bundle / "Contents/MacOS/KivVoice";
    sign(program, "com.kivvoice.app");
    std::ofstream(bundle / "Contents/Info.json")
        << R"({"CFBundleIdentifier":"com.kivvoice.app","CFBundleName":"KivVoice","CFBundleDisplayName":"KivVoice",)"
           R"("CFBundleExecutable":"KivVoice","CFBundleShortVersionString":"0.1","KivVoiceAdHocQAMode":true})";
    const fs::path helper = KivVoiceInputMethodClient::shippedCompanionURL(bundle);
    const fs::path executable = helper / "Contents/MacOS/KivVoiceInputMethod";
    fs::create_directories(executable.parent_path());
    fs::copy_file(KIV_HELPER_TEST_BUILD, executable, fs::copy_options::overwrite_existing);
    sign(executable, engine);
    // The test build's own information, in the QA mode.
    std::ifstream built(fs::path(KIV_HELPER_TEST_BUILD).parent_path().parent_path() / "Info.json");
    nlohmann::json info = nlohmann::json::parse(built, nullptr, false);
    if (!info.is_object()) throw std::runtime_error("the helper's test build has no information");
    info["KivVoiceAdHocQAMode"] = true;
    std::ofstream(helper / "Contents/Info.json") << info.dump();
    fs::create_directories(fs::path(KIV_QA_TREE) / "Applications");
    fs::create_directory_symlink(bundle, fs::path(KIV_QA_TREE) / "Applications/KivVoice.app");
    fs::create_directories(home);
  }

  ~InputMethodRouteSetUp() {
    for (const auto& running : LinuxRunningApplications::withBundleIdentifier(engine)) {
      if (running.bundleURL && running.bundleURL->string().starts_with(bundle_.string()))
        LinuxRunningApplications::terminate(running);
    }
    clearQATree();
  }

  // Enables the helper as the program's Enable does; the state the service ends in.
  InputMethodCompatibilityService::State enable() {
    LinuxSecurityIdentityResolver resolver;
    XdgOpenWorkspace running(nullptr);
    IBusInputSourceRegistry::Environment environment;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    environment.autostartFolder = std::filesystem::path(config ? config : "") / "autostart";
    // A loaded machine starts the helper slowly.
    environment.registrationWait = std::chrono::seconds(10);
    IBusInputSourceRegistry registry(engine, environment);
    HelperFileManager files;
    InputMethodCompatibilityService service(
        {resolver, running, registry, files, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
         static_cast<std::uint32_t>(::getuid()), [] { return true; }},
        bundle_, home_);
    service.installAndEnable();
    detail_ = service.detailMessage();
    return service.state();
  }
  const std::string& detail() const { return detail_; }

 private:
  // Its contents only: as nobody on Wayland the folder itself belongs to root's build tree.
  static void clearQATree() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(KIV_QA_TREE, ignored))
      std::filesystem::remove_all(entry.path(), ignored);
  }
  static void sign(const std::filesystem::path& executable, const std::string& identifier) {
    CodeSignatureManifest manifest;
    manifest.bundleIdentifier = identifier;
    manifest.signingIdentifier = identifier;
    const int fd = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
    auto hash = fd >= 0 ? sha256OfDescriptor(fd) : std::nullopt;
    if (fd >= 0) ::close(fd);
    if (!hash) throw std::runtime_error("cannot read " + executable.string());
    manifest.executableSHA256 = *hash;
    std::ofstream(CodeSignatureManifest::pathBeside(executable)) << manifest.render();
  }

  std::filesystem::path bundle_;
  std::filesystem::path home_;
  std::string detail_;
};

// A dictation scene (the X11 or the Wayland one) whose target window uses IBus's module, with a
// private IBus daemon started before it and the route set up in a home beside the scene's XDG
// folders. Everything goes in the order it must: the program, the helper, the window, the
// daemon, the scene.
template <class Scene>
struct InputMethodRouteScene {
  using WindowMaker = std::function<std::unique_ptr<TargetWindow>()>;

  // `makeScene` makes the scene with the window maker it is given. Throws std::runtime_error
  // when a part cannot be had.
  void make(const std::function<std::unique_ptr<Scene>(const WindowMaker&)>& makeScene, TargetWindow::Toolkit toolkit,
            const std::vector<std::string>& windowArguments) {
    scene = makeScene([&] {
      home = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")).parent_path() / "home";
      environment.set("HOME", home.string());
      environment.set("GTK_IM_MODULE", "ibus");
      ibus = std::make_unique<IBusDaemon>();
      return std::make_unique<TargetWindow>(true, toolkit, windowArguments);
    });
    route = std::make_unique<InputMethodRouteSetUp>(scene->bundle, home);
  }
  ~InputMethodRouteScene() {
    if (scene) scene->app.reset();
    route.reset();
    if (scene) scene->window.reset();
    ibus.reset();
    scene.reset();
    environment.restore();
  }

  ScopedEnvironment environment;
  std::filesystem::path home;
  std::unique_ptr<IBusDaemon> ibus;
  std::unique_ptr<Scene> scene;
  std::unique_ptr<InputMethodRouteSetUp> route;
};

}  // namespace kiv::testing::desktop

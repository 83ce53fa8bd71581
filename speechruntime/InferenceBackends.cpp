#include "speechruntime/InferenceBackends.h"

#include "common/LibraryLog.h"
#include "common/Logger.h"

#include <dlfcn.h>
#include <ggml-backend.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <system_error>

namespace kiv {

namespace {

constexpr std::string_view kModulePrefix = "libggml-cpu-";

const Logger& logger() {
  static const Logger log("InferenceBackends");
  return log;
}

bool holdsCpuModule(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return false;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kModulePrefix) && entry.path().extension() == ".so" && entry.is_regular_file(error)) {
      return true;
    }
  }
  return false;
}

// Whether `path` lies inside `root`, both taken as they are on disk (links resolved).
bool isInside(const std::filesystem::path& path, const std::filesystem::path& root) {
  std::error_code error;
  const std::filesystem::path inner = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  const std::filesystem::path outer = std::filesystem::weakly_canonical(root, error);
  if (error || outer.empty()) return false;
  auto [rootEnd, innerAt] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  // A trailing separator leaves an empty last element.
  return rootEnd == outer.end() || (std::next(rootEnd) == outer.end() && rootEnd->empty());
}

// The variant is the loaded module's file name: libggml-cpu-<variant>.so.
std::string loadedVariant() {
  ggml_backend_reg_t cpu = ggml_backend_reg_by_name("CPU");
  if (cpu == nullptr) return {};
  void* inModule = ggml_backend_reg_get_proc_address(cpu, "ggml_backend_get_features");
  Dl_info info{};
  if (inModule == nullptr || dladdr(inModule, &info) == 0 || info.dli_fname == nullptr) return "unknown";
  std::string stem = std::filesystem::path(info.dli_fname).stem().string();
  return stem.starts_with(kModulePrefix) ? stem.substr(kModulePrefix.size()) : stem;
}

InferenceBackends load(const std::filesystem::path& folder) {
  InferenceBackends result;
  result.folder = folder;
  if (folder.empty()) {
    logger().error("event=cpu_modules_missing reason=no_lib_kivvoice_beside_program");
    return result;
  }
  // ggml says which module it loaded on standard error unless told otherwise; during the load its
  // lines go to the log as the library's (the line below names the module), and whatever routing
  // was set before is put back.
  ggml_log_callback previous = nullptr;
  void* previousData = nullptr;
  ggml_log_get(&previous, &previousData);
  static const LibraryLog* const ggml = new LibraryLog("ggml");  // never destroyed: callbacks may outlive us
  ggml_log_set(writeGgmlLibraryLine, const_cast<LibraryLog*>(ggml));
  ggml_backend_load_all_from_path(folder.c_str());
  ggml_log_set(previous, previousData);
  result.ready = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) != nullptr;
  if (!result.ready) {
    logger().error("event=cpu_modules_unusable folder=%s", folder.c_str());
    return result;
  }
  result.variant = loadedVariant();
  logger().notice("event=cpu_module_loaded variant=%s folder=%s", result.variant.c_str(), folder.c_str());
  return result;
}

std::once_flag& loadOnce() {
  static std::once_flag once;
  return once;
}

InferenceBackends& loaded() {
  static InferenceBackends backends;
  return backends;
}

}  // namespace

InferenceBackendInstall InferenceBackendInstall::builtIn() {
  return {KIV_BUILD_TREE, KIV_INSTALL_PREFIX};
}

std::optional<std::filesystem::path> inferenceBackendFolderFor(const std::filesystem::path& program,
                                                               const InferenceBackendInstall& own) {
  const std::filesystem::path folder = program.parent_path();
  if (holdsCpuModule(folder)) return folder;
  // Name.app/Contents/MacOS/program: the modules lie beside the bundle.
  if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents" &&
      folder.parent_path().parent_path().extension() == ".app") {
    const std::filesystem::path besideBundle = folder.parent_path().parent_path().parent_path();
    if (holdsCpuModule(besideBundle)) return besideBundle;
  }
  for (const std::filesystem::path& root : {own.buildTree, own.installPrefix}) {
    if (root.empty() || !isInside(program, root)) continue;
    const std::filesystem::path candidate = root / "lib" / "kivvoice";
    if (holdsCpuModule(candidate)) return candidate;
  }
  return std::nullopt;
}

const InferenceBackends& loadInferenceBackends() {
  std::call_once(loadOnce(), [] {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::optional<std::filesystem::path> folder;
    if (!error) folder = inferenceBackendFolderFor(program);
    loaded() = load(folder.value_or(std::filesystem::path()));
  });
  return loaded();
}

const InferenceBackends& loadInferenceBackendsFrom(const std::filesystem::path& folder) {
  std::call_once(loadOnce(), [&] { loaded() = load(folder); });
  return loaded();
}

void writeGgmlLibraryLine(ggml_log_level level, const char* text, void* libraryLog) {
  if (!text) return;
  const LibraryLogLevel ours = level == GGML_LOG_LEVEL_ERROR  ? LibraryLogLevel::error
                               : level == GGML_LOG_LEVEL_WARN ? LibraryLogLevel::warning
                               : level == GGML_LOG_LEVEL_CONT ? LibraryLogLevel::continuation
                               : level == GGML_LOG_LEVEL_INFO ? LibraryLogLevel::info
                                                              : LibraryLogLevel::debug;
  static_cast<const LibraryLog*>(libraryLog)->write(ours, text);
}

}  // namespace kiv

extern "C" int kiv_inference_backends_load(void) { return kiv::loadInferenceBackends().ready ? 1 : 0; }

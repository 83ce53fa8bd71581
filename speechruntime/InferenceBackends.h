#pragma once
// ggml's CPU code ships as one module per instruction-set level (libggml-cpu-<variant>.so);
// ggml scores the modules it finds and loads the best one this processor can run, so one build
// runs on any x86-64 processor and still uses AVX-512 where there is some. The modules are
// looked up beside the program's own files, never in the working folder: whatever lies there
// would otherwise be loaded into the process. Both inference libraries share the one load.
#ifdef __cplusplus
#include <ggml.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kiv {

struct InferenceBackends {
  bool ready = false;            // a CPU module is loaded
  std::filesystem::path folder;  // where the modules were looked for; empty when none was found
  std::string variant;           // the loaded CPU module's variant ("haswell"); empty when none
};

// The install a program belongs to besides its own folder and bundle: the build tree it was
// built in and the prefix it was built to be installed under. Empty: none.
struct InferenceBackendInstall {
  std::filesystem::path buildTree;
  std::filesystem::path installPrefix;
  // This build's own (its CMake build folder and install prefix).
  static InferenceBackendInstall builtIn();
};

// Where the CPU modules of the program at `program` are, looked for only in the program's own
// install, the first of these that holds a module: the program's folder; the folder holding its
// bundle (lib/kivvoice/KivVoice.app/Contents/MacOS/KivVoice: lib/kivvoice/, where its libraries
// are too); the build tree's lib/kivvoice/ for a program inside that tree; the prefix's
// lib/kivvoice/ for a program installed under it. Never a folder above the program that another
// copy may have installed (/usr/lib/kivvoice above a build tree or a user's own install).
std::optional<std::filesystem::path> inferenceBackendFolderFor(
    const std::filesystem::path& program, const InferenceBackendInstall& own = InferenceBackendInstall::builtIn());

// Loads the modules once per process from the folder inferenceBackendFolderFor names for this
// program (/proc/self/exe), and logs the variant chosen. Call it before any model is loaded:
// llama.cpp would otherwise search the working folder itself. Safe from any thread; every
// later call, of either function, returns the first result.
const InferenceBackends& loadInferenceBackends();
// The same from the given folder.
const InferenceBackends& loadInferenceBackendsFrom(const std::filesystem::path& folder);

// A ggml log callback (also llama.cpp's): writes the line into the LibraryLog given as user data,
// which must outlive every later line.
void writeGgmlLibraryLine(ggml_log_level level, const char* text, void* libraryLog);

}  // namespace kiv

extern "C" {
#endif

// loadInferenceBackends() for C callers: 1 when a CPU module is loaded, 0 otherwise.
int kiv_inference_backends_load(void);

#ifdef __cplusplus
}
#endif

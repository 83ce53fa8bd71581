#pragma once
// Model files for the tests, written once per test program into a private temporary folder.
#include <whisper.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "speechruntime/WhisperEngine.h"
#include "speechruntime/tests/WhisperTestModel.h"

namespace kiv::test {

class WhisperTestFiles {
 public:
  static WhisperTestFiles& shared() {
    static WhisperTestFiles files;
    return files;
  }

  // Each file is written when first asked for.
  const std::filesystem::path& multilingualModel() { return file(multilingual_, "multilingual.bin", [](auto& p) {
      writeWhisperTestModel(p);
    }); }
  // Same shape, other weights, another file.
  const std::filesystem::path& otherMultilingualModel() { return file(other_, "other.bin", [](auto& p) {
      writeWhisperTestModel(p, {.seed = 11});
    }); }
  const std::filesystem::path& englishModel() { return file(english_, "english.bin", [](auto& p) {
      writeWhisperTestModel(p, {.multilingual = false});
    }); }
  // Not a model at all.
  const std::filesystem::path& garbage() { return file(garbage_, "garbage.bin", [](auto& p) {
      std::ofstream(p) << "this is not a whisper model";
    }); }
  // A model cut off in the middle of its tensors.
  const std::filesystem::path& truncated() { return file(truncated_, "truncated.bin", [this](auto& p) {
      std::filesystem::copy_file(multilingualModel(), p);
      std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
    }); }
  std::filesystem::path missing() const { return folder_ / "missing.bin"; }
  // A small readable file for runtimes whose engine is scripted and never reads it.
  std::filesystem::path placeholder(const std::string& name) {
    std::filesystem::path path = folder_ / name;
    if (!std::filesystem::exists(path)) std::ofstream(path) << name;
    return path;
  }

  WhisperTestFiles(const WhisperTestFiles&) = delete;
  WhisperTestFiles& operator=(const WhisperTestFiles&) = delete;

 private:
  WhisperTestFiles() {
    // As the application does: the loader's lines go to the logger, not to standard error.
    routeWhisperLogs();
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-whisper-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
  }
  ~WhisperTestFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  template <class Write>
  const std::filesystem::path& file(std::filesystem::path& slot, const char* name, Write write) {
    if (slot.empty()) {
      std::filesystem::path path = folder_ / name;
      write(path);
      slot = std::move(path);
    }
    return slot;
  }

  std::filesystem::path folder_;
  std::filesystem::path multilingual_, other_, english_, garbage_, truncated_;
};

}  // namespace kiv::test

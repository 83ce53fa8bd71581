#pragma once
// Generated Whisper models of the real "base" and "small" shapes (f16, and q5_1 through
// whisper.cpp's own quantizer), for the benchmarks that time real-sized work without a download.
//
//   KIV_BENCH_WHISPER_MODELS   folder of the generated models, kept between runs (default: a
//                              temporary one, removed at the end)
//   KIV_WHISPER_QUANTIZE       whisper.cpp's quantizer (default: the one of the build's libraries)
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "speechruntime/tests/WhisperTestModel.h"

namespace kiv::bench {

struct WhisperShape {
  const char* name;
  kiv::test::WhisperTestModelOptions options;
};
// The published sizes of the two models: width, heads, encoder and decoder layers. "base" is the
// fast model's shape, "small" the recommended one's.
inline const WhisperShape kWhisperBase{"base", {.state = 512, .heads = 8, .audioLayers = 6, .textLayers = 6}};
inline const WhisperShape kWhisperSmall{"small", {.state = 768, .heads = 12, .audioLayers = 12, .textLayers = 12}};

class WhisperShapeModels {
 public:
  static WhisperShapeModels& shared() {
    static WhisperShapeModels models;
    return models;
  }
  // The model file, written when first asked for; empty when it cannot be made.
  std::filesystem::path file(const WhisperShape& shape, bool quantized) {
    namespace fs = std::filesystem;
    const fs::path f16 = folder_ / (std::string(shape.name) + "-f16.bin");
    if (!fs::exists(f16)) kiv::test::writeWhisperTestModel(f16, shape.options);
    if (!quantized) return f16;
    const fs::path q51 = folder_ / (std::string(shape.name) + "-q5_1.bin");
    if (!fs::exists(q51)) {
      const std::string command =
          "'" + quantizer() + "' '" + f16.string() + "' '" + q51.string() + "' q5_1 >/dev/null 2>&1";
      if (quantizer().empty() || std::system(command.c_str()) != 0) return {};
    }
    return q51;
  }

 private:
  WhisperShapeModels() {
    namespace fs = std::filesystem;
    if (const char* kept = std::getenv("KIV_BENCH_WHISPER_MODELS"); kept && *kept) {
      folder_ = kept;
      fs::create_directories(folder_);
    } else {
      folder_ = fs::temp_directory_path() / ("kiv-bench-whisper-shapes-" + std::to_string(::getpid()));
      fs::create_directories(folder_);
      temporary_ = true;
    }
  }
  ~WhisperShapeModels() {
    std::error_code ignored;
    if (temporary_) std::filesystem::remove_all(folder_, ignored);
  }
  static std::string quantizer() {
    if (const char* given = std::getenv("KIV_WHISPER_QUANTIZE"); given && *given) return given;
#ifdef KIV_WHISPER_QUANTIZE
    return KIV_WHISPER_QUANTIZE;
#else
    return {};
#endif
  }
  std::filesystem::path folder_;
  bool temporary_ = false;
};

}  // namespace kiv::bench

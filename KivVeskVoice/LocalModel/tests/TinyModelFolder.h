#pragma once
// A fresh folder for the running test, named after the process and the test, holding the tiny
// model as "tiny.gguf". The caller removes the folder.
#include "TinyLlamaModel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace kiv::testing {

inline std::filesystem::path makeFolderWithTinyModel(const std::string& prefix) {
  auto dir = std::filesystem::temp_directory_path() /
             (prefix + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  writeTinyLlamaModel(dir / "tiny.gguf");
  return dir;
}

}  // namespace kiv::testing

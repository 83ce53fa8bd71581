#pragma once
// A file of pseudo-random bytes in a private temporary folder, written once per benchmark
// program and removed at its end, with its SHA-256 computed once.
#include "common/PrivateFiles.h"
#include "common/Sha256.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kiv::bench {

struct LargeTestFile {
  std::filesystem::path folder;
  std::filesystem::path file;
  std::string digest;

  LargeTestFile(const std::string& label, const std::string& name, std::int64_t bytes) {
    folder = std::filesystem::temp_directory_path() / ("kiv-bench-" + label + "-" + std::to_string(::getpid()));
    (void)createPrivateDirectory(folder);
    file = folder / name;
    auto writer = AtomicFileWriter::open(file);
    std::string chunk(1 << 20, '\0');
    for (std::int64_t written = 0; written < bytes; written += static_cast<std::int64_t>(chunk.size())) {
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((written + i) * 2654435761u >> 13);
      if (!writer || !writer->write(chunk)) std::abort();
    }
    if (!writer->commit()) std::abort();
    digest = *sha256HexOfFile(file);
  }
  ~LargeTestFile() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

}  // namespace kiv::bench

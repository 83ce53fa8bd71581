#pragma once
// A write of a file through AtomicFileWriter, in a child process that ends before the rename,
// as a kill leaves it: the old file stays and a temporary file is left beside it.
#include "common/PrivateFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

namespace kiv::testing {

inline void interruptWrite(const std::filesystem::path& file, std::string_view bytes = "never committed") {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto writer = AtomicFileWriter::open(file);
    if (writer) (void)writer->write(bytes);
    ::_exit(0);  // no destructors, no commit
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace kiv::testing
